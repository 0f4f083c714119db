/*
 * Draws a frame, reads the presented image back, encodes it as PNG or BMP in memory and writes the
 * bytes to disk. A frame must have been presented before EncodePicture runs, since the pixels come
 * from the front buffer. WritePicture then chooses between overwriting a regular file through its
 * descriptor and filling a temporary that is renamed into place. Both paths share the chunked
 * writer and carry one cause value, 0 for a stop and otherwise an errno, which Failed turns into
 * the caller's message.
 */
#include "viewer/picture.h"

#include "app/globals.h"
#include "platform/ascii.h"
#include "viewer/viewer_scene.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Small enough to notice a stop request soon on a slow disk.
constexpr std::size_t kWriteChunk = 1 << 20;

bool Stopped(StopRequested stopRequested) {
    return stopRequested != nullptr && stopRequested();
}

// Writes everything at the file's start, in chunks. The cause of a
// failure comes back in `cause`: an errno value, or 0 for a stop request.
bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t size, StopRequested stopRequested,
              int* cause) {
    std::size_t done = 0;
    while (done < size) {
        if (Stopped(stopRequested)) {
            *cause = 0;
            return false;
        }
        // The explicit offset makes a short write harmless: the next round resumes at `done`. With
        // full writes, 2.5 MiB goes out as 1 MiB, 1 MiB and 0.5 MiB, with a stop check before
        // each.
        const ssize_t n =
            pwrite(fd, bytes + done, std::min(size - done, kWriteChunk), static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno and would loop forever, so it is reported as a full
        // disk.
        if (n <= 0) {
            *cause = n == 0 ? ENOSPC : errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Runs one system call of the write; its errno on failure.
bool Check(int result, int* cause) {
    // Calls are chained with &&, so the first failure ends the chain and its errno is the one
    // kept.
    if (result == 0)
        return true;
    *cause = errno;
    return false;
}

// The mode a file made by open() would get: mkstemp's is 0600.
mode_t NewFileMode() {
    // umask() has no read-only form: the mask is set to 0 to learn it, then put back at once. A
    // mask of 022 gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string Folder(const std::string& path) {
    // Without a slash, npos + 1 wraps to 0 and the folder is empty, meaning the working directory;
    // "a/b.png" gives "a/".
    return path.substr(0, path.find_last_of('/') + 1);
}

// Returns false in both cases, so callers can report and return in one expression.
bool Failed(const std::string& path, int cause, std::string* error) {
    if (cause != 0)
        *error = "cannot write " + path + ": " + std::strerror(cause);
    else
        error->clear(); // stopped: nothing to say
    return false;
}

bool WriteInPlace(int fd, const std::string& path, const std::uint8_t* bytes, std::size_t size,
                  std::string* error, StopRequested stopRequested) {
    int cause = 0;
    // The old content is overwritten from the start, so the truncation afterwards cuts off the
    // tail of a longer old file.
    bool written = WriteAll(fd, bytes, size, stopRequested, &cause) &&
                   Check(ftruncate(fd, static_cast<off_t>(size)), &cause) &&
                   Check(fsync(fd), &cause);
    // Catches a stop that arrived during the last chunk or the sync, after WriteAll's final check.
    if (written && Stopped(stopRequested)) {
        written = false;
        cause = 0;
    }
    if (!written)
        (void)!ftruncate(fd, 0); // no partial picture, ever
    int closeCause = 0;
    // A close error counts only when the write had succeeded; otherwise the earlier cause stays.
    if (!Check(close(fd), &closeCause) && written) {
        written = false;
        cause = closeCause;
    }
    return written || Failed(path, cause, error);
}

bool WriteBeside(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                 std::string* error, StopRequested stopRequested) {
    // The temporary shares the target's folder so that the rename stays within one file system.
    // The 5 passed below is the length of ".part", which follows the six replaced characters.
    std::string temporary = Folder(path) + ".quarzel-XXXXXX.part";
    const int fd = mkostemps(temporary.data(), 5, O_CLOEXEC);
    if (fd < 0)
        return Failed(path, errno, error);
    int cause = 0;
    // The data is synced before the rename, so the final name is not given to bytes still waiting
    // to reach the disk.
    bool written = Check(fchmod(fd, NewFileMode()), &cause) &&
                   WriteAll(fd, bytes, size, stopRequested, &cause) && Check(fsync(fd), &cause);
    int closeCause = 0;
    if (!Check(close(fd), &closeCause) && written) {
        written = false;
        cause = closeCause;
    }
    if (written && Stopped(stopRequested)) {
        written = false;
        cause = 0;
    }
    // The rename replaces the directory entry itself, so a link at `path` is swapped out and its
    // target stays untouched.
    if (written && Check(rename(temporary.c_str(), path.c_str()), &cause))
        return true;
    unlink(temporary.c_str());
    return Failed(path, cause, error);
}

} // namespace

std::optional<PictureFormat> PictureFormatOf(const std::string& path) {
    if (platform::EndsWithNoCase(path, ".png"))
        return PictureFormat::Png;
    if (platform::EndsWithNoCase(path, ".bmp"))
        return PictureFormat::Bmp;
    return std::nullopt;
}

void ViewerScene::RenderPicture() {
    RenderPicture(0xFF000000);
}

void ViewerScene::RenderPicture(D3DCOLOR background) {
    if (!g_device)
        return;
    // The depth buffer is cleared to the far value 1.0, which the less-than depth test needs.
    // Neither the camera update nor text belongs to a picture.
    g_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
    g_device->BeginScene();
    DrawModel();
    g_device->EndScene();
    g_device->Present(nullptr, nullptr, nullptr, nullptr);
}

bool EncodePicture(IDirect3DDevice8* device, PictureFormat format, bool transparent,
                   EncodedPicture* picture, std::string* error) {
    IDirect3DSurface8* surface = CaptureFrontBuffer(device);
    if (!surface) {
        *error = "no image to read back";
        return false;
    }
    bool encoded = false;
    if (format == PictureFormat::Bmp) {
        picture->bmp = EncodeBmp(surface);
        encoded = picture->bmp.bytes != nullptr;
    } else {
        D3DSURFACE_DESC desc = {};
        D3DLOCKED_RECT locked = {};
        if (surface->GetDesc(&desc) == D3D_OK &&
            surface->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            picture->png = gfx::EncodePng(
                locked.pBits, desc.Width, desc.Height, static_cast<std::size_t>(locked.Pitch),
                transparent ? gfx::PngAlpha::Premultiplied : gfx::PngAlpha::None);
            surface->UnlockRect();
        }
        encoded = picture->png.bytes != nullptr;
    }
    // Reached whether or not encoding worked, so the captured surface is released on both
    // outcomes.
    surface->Release();
    if (!encoded)
        *error = "the image could not be encoded (out of memory)";
    return encoded;
}

bool WritePicture(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                  std::string* error, StopRequested stopRequested) {
    // Checked before the file is opened, so a stop this early leaves an existing picture as it
    // was.
    if (Stopped(stopRequested))
        return Failed(path, 0, error);
    // A regular file is opened as the one it was looked at, never through
    // a link; O_NONBLOCK keeps a FIFO swapped in meanwhile from blocking.
    struct stat seen = {};
    if (lstat(path.c_str(), &seen) != 0) {
        // A missing file is the normal case and goes on to WriteBeside; other lookup errors end
        // the write.
        if (errno != ENOENT)
            return Failed(path, errno, error);
    } else if (S_ISREG(seen.st_mode)) {
        // O_TRUNC is left out on purpose: nothing may be lost until the device and inode below
        // prove this is the file that was looked at.
        const int fd =
            open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return Failed(path, errno, error);
        struct stat opened = {};
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == seen.st_dev &&
            opened.st_ino == seen.st_ino)
            return WriteInPlace(fd, path, bytes, size, error, stopRequested);
        close(fd);
        return Failed(path, EAGAIN, error); // replaced while it was opened
    }
    return WriteBeside(path, bytes, size, error, stopRequested);
}

bool SavePicture(IDirect3DDevice8* device, const std::string& path, bool transparent,
                 std::string* error) {
    EncodedPicture picture;
    const std::optional<PictureFormat> format = PictureFormatOf(path);
    // A name with neither ending still gets a picture: "shot.jpg" is written as BMP data.
    if (!EncodePicture(device, format.value_or(PictureFormat::Bmp), transparent, &picture, error)) {
        *error = "cannot write " + path + ": " + *error;
        return false;
    }
    return WritePicture(path, picture.Bytes(), picture.Size(), error);
}
