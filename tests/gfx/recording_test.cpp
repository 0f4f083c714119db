// The recording device: Direct3D 8's defaults, reference counts, locks,
// the call log and the switches that other tests rely on.
#include "gfx/recording.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class RecordingTest : public ::testing::Test {
  protected:
    // A failed ASSERT here makes GoogleTest skip the test body but still run TearDown, which is
    // why both pointers start as null and are checked before release.
    void SetUp() override {
        // Has to come before Direct3DCreate8: object ids are counted from here, and the call log
        // test expects the Direct3D object to be 1 and the device 2.
        recording::Reset();
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        params.BackBufferWidth = 640;
        params.BackBufferHeight = 480;
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.BackBufferCount = 1;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.Windowed = TRUE;
        // The automatic depth buffer is what makes D3DRS_ZENABLE start as D3DZB_TRUE; the defaults
        // test depends on it.
        params.EnableAutoDepthStencil = TRUE;
        params.AutoDepthStencilFormat = D3DFMT_D16;
        ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device),
                  D3D_OK);
    }
    void TearDown() override {
        // Null if SetUp stopped early, or if the test gave up the device itself and cleared the
        // pointer.
        if (device != nullptr) {
            device->Release();
        }
        if (d3d != nullptr) {
            d3d->Release();
        }
        EXPECT_EQ(recording::LiveObjects(), 0);
    }

    // The caller owns the returned reference and must release it. A failed creation is reported
    // but does not stop the test, since ASSERT cannot be used in a function that returns a value.
    IDirect3DVertexBuffer8* MakeBuffer(UINT length, DWORD usage = 0) {
        IDirect3DVertexBuffer8* buffer = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(length, usage, 0x142, D3DPOOL_DEFAULT, &buffer),
                  D3D_OK);
        return buffer;
    }

    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;
    // Zeroed first, so fields that SetUp leaves alone, such as MultiSampleType, are 0. Tests
    // change single fields to create a second device; the first one is already built by then.
    D3DPRESENT_PARAMETERS params{};
};

TEST_F(RecordingTest, StatesNeverSetHaveDirect3DDefaults) {
    struct Case {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    const Case cases[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE},    {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_CULLMODE, D3DCULL_CCW},  {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_LIGHTING, TRUE},         {D3DRS_AMBIENT, 0},
        {D3DRS_DITHERENABLE, FALSE},    {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_ZWRITEENABLE, TRUE},     {D3DRS_SPECULARENABLE, FALSE},
    };
    for (const Case& c : cases) {
        // A value no case expects, so a getter that reports success without writing is caught even
        // where the default is 0.
        DWORD value = 0xDEAD;
        EXPECT_EQ(device->GetRenderState(c.state, &value), D3D_OK);
        EXPECT_EQ(value, c.value) << "state " << c.state;
        EXPECT_EQ(recording::RenderState(c.state), c.value) << "state " << c.state;
    }
    // Stage 0 starts out modulating while stage 1 is disabled, and each stage's coordinate index
    // defaults to its own number, so both stages are looked at.
    EXPECT_EQ(recording::TextureStageState(0, D3DTSS_COLOROP), D3DTOP_MODULATE);
    EXPECT_EQ(recording::TextureStageState(1, D3DTSS_COLOROP), D3DTOP_DISABLE);
    EXPECT_EQ(recording::TextureStageState(0, D3DTSS_ALPHAOP), D3DTOP_SELECTARG1);
    EXPECT_EQ(recording::TextureStageState(0, D3DTSS_MINFILTER), D3DTEXF_POINT);
    EXPECT_EQ(recording::TextureStageState(0, D3DTSS_MIPFILTER), D3DTEXF_NONE);
    EXPECT_EQ(recording::TextureStageState(1, D3DTSS_TEXCOORDINDEX), 1u);
    // One diagonal and one translation element stand for the identity matrix.
    EXPECT_EQ(recording::Transform(D3DTS_WORLD)._11, 1.0f);
    EXPECT_EQ(recording::Transform(D3DTS_WORLD)._41, 0.0f);
}

TEST_F(RecordingTest, DepthIsOffByDefaultWithoutAutomaticDepthBuffer) {
    IDirect3DDevice8* second = nullptr;
    params.EnableAutoDepthStencil = FALSE;
    // The first device is still alive here. The recording queries follow the newest device, so the
    // depth state read below is the second one's, not the D3DZB_TRUE of the fixture's device.
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                &params, &second),
              D3D_OK);
    EXPECT_EQ(recording::CurrentDevice(), second);
    EXPECT_EQ(recording::RenderState(D3DRS_ZENABLE), D3DZB_FALSE);
    EXPECT_EQ(recording::LastBehaviorFlags(), D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    second->Release();
}

TEST_F(RecordingTest, SettingsStayAndTransformsComeBack) {
    D3DMATRIX m{};
    m._11 = 2;
    m._43 = -0.5f;
    device->SetTransform(D3DTS_PROJECTION, &m);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(1, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    // Presenting a frame must not put any state back to its default; the checks below read what
    // was set before it.
    device->Present(nullptr, nullptr, nullptr, nullptr);
    D3DMATRIX back{};
    EXPECT_EQ(device->GetTransform(D3DTS_PROJECTION, &back), D3D_OK);
    EXPECT_EQ(std::memcmp(&back, &m, sizeof m), 0);
    EXPECT_EQ(recording::RenderState(D3DRS_CULLMODE), D3DCULL_NONE);
    EXPECT_EQ(recording::TextureStageState(1, D3DTSS_MAGFILTER), D3DTEXF_LINEAR);

    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Direction = {0, 0, 1};
    // Has to run before SetLight: asking for a light that was never set is an error. The failed
    // call must also leave the structure alone, because the same one is set next and its direction
    // is read back.
    EXPECT_EQ(device->GetLight(0, &light), D3DERR_INVALIDCALL);
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    EXPECT_TRUE(recording::LightEnabled(0));
    EXPECT_EQ(recording::Light(0).Direction.z, 1.0f);
    EXPECT_FALSE(recording::LightEnabled(1));
}

TEST_F(RecordingTest, CallLogKeepsNumericArgumentsAndObjectIds) {
    // Drops the calls made by SetUp, so that calls[0] is the buffer's creation.
    recording::ClearCalls();
    IDirect3DVertexBuffer8* buffer = MakeBuffer(96);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetStreamSource(0, buffer, 24);
    buffer->Release();

    const auto& calls = recording::Calls();
    ASSERT_EQ(calls.size(), 5u);
    // The text holds numbers in decimal, so 0x142 reads 322, and the pointer that receives the
    // buffer is left out. In Clear below, the null rectangle pointer is left out too, the flags 1
    // | 2 give 3 and 0xFF000000 gives 4278190080.
    EXPECT_EQ(calls[0].Text(), "CreateVertexBuffer(96, 0, 322, 0)");
    EXPECT_EQ(calls[1].Text(), "SetRenderState(22, 1)");
    EXPECT_EQ(calls[2].Text(), "Clear(0, 3, 4278190080, 1, 0)");
    const int deviceId = recording::ObjectId(device);
    EXPECT_EQ(deviceId, 2); // after the Direct3D object
    EXPECT_EQ(calls[1].object, deviceId);
    // An object passed as an argument appears as its id: the buffer is 3, created after the
    // device.
    EXPECT_EQ(calls[3].Text(), "SetStreamSource(0, 3, 24)");
    EXPECT_EQ(calls[4].name, "Release");
    EXPECT_EQ(calls[4].object, 3);
    EXPECT_EQ(recording::CallsNamed("SetRenderState").size(), 1u);
    EXPECT_EQ(recording::ObjectId(nullptr), 0);
    EXPECT_EQ(recording::ObjectId(buffer), -1); // freed
    // Binding holds no reference: the single Release freed the buffer while it was the stream
    // source, and freeing it cleared the binding. From there on the pointer may only be compared,
    // not followed.
    EXPECT_EQ(recording::StreamSource(), nullptr);
}

TEST_F(RecordingTest, FailSwitchesCountAndSkip) {
    // Fail twice after letting one call through, which gives the sequence success, failure,
    // failure, success.
    recording::FailCall(recording::Fail::CreateVertexBuffer, 2, 1);
    const HRESULT expected[] = {D3D_OK, D3DERR_OUTOFVIDEOMEMORY, D3DERR_OUTOFVIDEOMEMORY, D3D_OK};
    for (HRESULT want : expected) {
        IDirect3DVertexBuffer8* buffer = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(32, 0, 0x112, 0, &buffer), want);
        EXPECT_EQ(buffer != nullptr, SUCCEEDED(want));
        if (buffer != nullptr) {
            buffer->Release();
        }
    }

    // Without counts the very next call fails and only that one, so the same creation succeeds
    // when repeated.
    recording::FailCall(recording::Fail::CreateDeviceHardware);
    IDirect3DDevice8* other = nullptr;
    EXPECT_LT(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                &params, &other),
              0);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                &params, &other),
              D3D_OK);
    other->Release();

    // The switch accounts for the first null. It is used up by then, so the second null comes from
    // 219 not being the SDK version.
    recording::FailCall(recording::Fail::Direct3DCreate8);
    EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION), nullptr);
    EXPECT_EQ(Direct3DCreate8(219), nullptr);
}

TEST_F(RecordingTest, MultisampleBeyondTheDeviceFailsCreateDevice) {
    // The limit is inclusive: 8 samples are refused, exactly 4 are accepted.
    recording::SetMaxMultiSampleType(4);
    IDirect3DDevice8* other = nullptr;
    params.MultiSampleType = 8;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                &params, &other),
              D3DERR_NOTAVAILABLE);
    params.MultiSampleType = 4;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                &params, &other),
              D3D_OK);
    EXPECT_EQ(recording::LastPresentParameters().MultiSampleType, 4u);
    other->Release();
}

TEST_F(RecordingTest, DiscardLockKeepsAddressAndContentsOrRenames) {
    IDirect3DVertexBuffer8* buffer = MakeBuffer(48, D3DUSAGE_DYNAMIC);
    BYTE* first = nullptr;
    ASSERT_EQ(buffer->Lock(0, 48, &first, 0), D3D_OK);
    std::memset(first, 0x5A, 48);
    buffer->Unlock();

    BYTE* same = nullptr;
    // By default a discarding lock hands back the same memory with its old bytes. Real drivers may
    // do this or supply new memory, so callers can rely on neither; the switch below selects the
    // other behaviour.
    ASSERT_EQ(buffer->Lock(0, 48, &same, D3DLOCK_DISCARD), D3D_OK);
    EXPECT_EQ(same, first);
    EXPECT_EQ(same[47], 0x5A);
    buffer->Unlock();

    recording::SetDiscardKeepsAddress(false);
    BYTE* renamed = nullptr;
    ASSERT_EQ(buffer->Lock(0, 48, &renamed, D3DLOCK_DISCARD), D3D_OK);
    EXPECT_NE(renamed, first);
    buffer->Unlock();
    // Length and usage belong to the buffer and survive the move to new memory.
    EXPECT_EQ(recording::BufferLength(buffer), 48u);
    EXPECT_EQ(recording::BufferUsage(buffer), D3DUSAGE_DYNAMIC);
    buffer->Release();
}

TEST_F(RecordingTest, LockRangesAndUnlocksAreChecked) {
    IDirect3DVertexBuffer8* buffer = MakeBuffer(64);
    BYTE* data = nullptr;
    // 32 + 33 is 65, one byte past the end of 64. The refused lock leaves the pointer null and the
    // buffer unlocked, so the Unlock below is refused as well. An offset of 65 fails even with
    // size 0.
    EXPECT_EQ(buffer->Lock(32, 33, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(buffer->Lock(65, 0, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL);
    ASSERT_EQ(buffer->Lock(16, 0, &data, 0), D3D_OK); // 0: to the end
    // 64 - 16 leaves 48 bytes. Byte 15 staying 0 and byte 16 becoming 1 shows that the pointer
    // starts at the offset, and that a new buffer is zero-filled.
    std::memset(data, 1, 48);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    EXPECT_EQ(recording::BufferBytes(buffer)[15], 0);
    EXPECT_EQ(recording::BufferBytes(buffer)[16], 1);

    recording::FailCall(recording::Fail::VertexBufferLock);
    // A failed lock leaves nothing to unlock, so the buffer can be released directly.
    EXPECT_LT(buffer->Lock(0, 0, &data, 0), 0);
    buffer->Release();
}

TEST_F(RecordingTest, DrawSnapshotsKeepWhatEachDrawSaw) {
    IDirect3DVertexBuffer8* buffer = MakeBuffer(4 * 24, D3DUSAGE_DYNAMIC);
    BYTE* data = nullptr;
    buffer->Lock(0, 0, &data, 0);
    std::memset(data, 1, 96);
    buffer->Unlock();
    recording::ClearCalls();
    device->SetStreamSource(0, buffer, 24);
    device->SetVertexShader(0x142);
    // A strip of 2 triangles uses 4 vertices of 24 bytes, the whole 96, so byte 95 is the last one
    // drawn.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // The discarding lock returns the same memory here, so the 2s overwrite the 1s. Snapshot 0 can
    // still show 1 only because each draw copies its vertices.
    buffer->Lock(0, 0, &data, D3DLOCK_DISCARD);
    std::memset(data, 2, 96);
    buffer->Unlock();
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);

    EXPECT_EQ(recording::DrawSnapshot(0).at(95), 1);
    EXPECT_EQ(recording::DrawSnapshot(1).at(95), 2);
    EXPECT_TRUE(recording::DrawSnapshot(2).empty());
    EXPECT_EQ(recording::VertexShader(), 0x142u);

    // Past the end of the buffer: refused, and still logged.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
    // A list of 2 triangles needs 6 vertices, 144 bytes of the 96. The strip above, starting at
    // vertex 1, would have needed 120.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(recording::CallsNamed("DrawPrimitive").size(), 4u);
    buffer->Release();
}

TEST_F(RecordingTest, EmptyBufferLocksAndDrawsNothing) {
    IDirect3DVertexBuffer8* buffer = MakeBuffer(0);
    ASSERT_NE(buffer, nullptr);
    BYTE* data = nullptr;
    EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    // Even with no bytes to write, a successful lock gives a usable non-null pointer.
    EXPECT_NE(data, nullptr);
    buffer->Unlock();
    device->SetStreamSource(0, buffer, 32);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0), D3D_OK);
    // One triangle needs 3 vertices of 32 bytes, and the buffer has none.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    buffer->Release();
}

TEST_F(RecordingTest, ResourcesKeepTheDeviceAliveAndUnbindWhenFreed) {
    IDirect3DTexture8* texture = nullptr;
    // A level count of 0 asks for the full chain: 4 x 2, 2 x 1 and 1 x 1, hence 3 levels.
    ASSERT_EQ(device->CreateTexture(4, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture),
              D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 3u);
    device->SetTexture(0, texture);
    EXPECT_EQ(recording::BoundTexture(0), texture);
    EXPECT_EQ(recording::LiveObjects(), 3);

    // The holder of the device lets go first: the texture still works.
    EXPECT_EQ(device->Release(), 1u); // the texture's reference
    // The fixture's reference is gone, so TearDown must not release it again.
    device = nullptr;
    EXPECT_EQ(recording::LiveObjects(), 3);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(2, &locked, nullptr, 0), D3D_OK);
    // Level 2 is a single pixel of 4 bytes.
    EXPECT_EQ(locked.Pitch, 4);
    texture->UnlockRect(2);
    // Frees the texture although it is still bound, and with it the last reference to the device.
    // Only the Direct3D object remains for TearDown.
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(recording::LiveObjects(), 1);
    EXPECT_EQ(recording::CurrentDevice(), nullptr);
    EXPECT_EQ(recording::BoundTexture(0), nullptr);
}

TEST_F(RecordingTest, TexturesAreThirtyTwoBitWithinTheSizeLimit) {
    recording::SetMaxTextureSize(64);
    IDirect3DTexture8* texture = nullptr;
    // Each refusal has one cause: 128 exceeds the limit of 64, R8G8B8 has 24 bits, and 8 x 4 has
    // only 4 levels (8 x 4, 4 x 2, 2 x 1, 1 x 1), not 5.
    EXPECT_EQ(device->CreateTexture(128, 4, 1, 0, D3DFMT_A8R8G8B8, 0, &texture),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateTexture(8, 4, 1, 0, D3DFMT_R8G8B8, 0, &texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateTexture(8, 4, 5, 0, D3DFMT_A8R8G8B8, 0, &texture), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->CreateTexture(8, 4, 4, 0, D3DFMT_X8R8G8B8, 0, &texture), D3D_OK);
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(texture->GetLevelDesc(3, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 1u);
    EXPECT_EQ(desc.Height, 1u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    texture->Release();
}

TEST_F(RecordingTest, FrontBufferCopiesTheImageIntoADisplaySizedSurface) {
    recording::SetDisplayMode(4, 2, D3DFMT_X8R8G8B8);
    // Smaller than the 4 x 2 display on purpose, so that part of the copy lies outside the image.
    recording::SetFrontBuffer(2, 1, {0xFFFF0000u, 0xFF00FF00u});
    D3DDISPLAYMODE mode{};
    device->GetDisplayMode(&mode);
    EXPECT_EQ(mode.Width, 4u);

    IDirect3DSurface8* small = nullptr;
    ASSERT_EQ(device->CreateImageSurface(2, 2, D3DFMT_A8R8G8B8, &small), D3D_OK);
    // The surface must match the display's size; 2 x 2 is too narrow even though the image itself
    // would fit.
    EXPECT_EQ(device->GetFrontBuffer(small), D3DERR_INVALIDCALL);
    small->Release();

    IDirect3DSurface8* surface = nullptr;
    ASSERT_EQ(device->CreateImageSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, &surface),
              D3D_OK);
    ASSERT_EQ(device->GetFrontBuffer(surface), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* bytes = static_cast<const BYTE*>(locked.pBits);
    EXPECT_EQ(locked.Pitch, 16);
    EXPECT_EQ(bytes[2], 0xFF); // red of the first pixel, memory order B, G, R, A
    EXPECT_EQ(bytes[5], 0xFF); // green of the second
    // Third pixel of the first row, beyond the image's width of 2. The next check, at offset 16,
    // is the first pixel of the second row, since a row takes 4 x 4 bytes.
    EXPECT_EQ(bytes[8 + 2], 0x00);
    EXPECT_EQ(bytes[16 + 3], 0xFF); // outside the image: opaque black
    surface->UnlockRect();

    recording::FailCall(recording::Fail::SurfaceLockRect);
    EXPECT_LT(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), 0);
    recording::FailCall(recording::Fail::GetFrontBuffer);
    EXPECT_LT(device->GetFrontBuffer(surface), 0);
    surface->Release();
}

TEST_F(RecordingTest, ScenesPairUp) {
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_TRUE(recording::InScene());
    // A nested BeginScene is refused but leaves the open scene intact, so the EndScene after it
    // still succeeds.
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->EndScene(), D3D_OK);
}

} // namespace
