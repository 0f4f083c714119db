// Replaces operator new and delete to count the bytes they hand out: live,
// and the most live at once since the last reset. For a test or benchmark
// program that measures memory; include it in exactly one file of that
// program (the replacements are definitions).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace counting {

inline std::atomic<std::size_t> live{0};
inline std::atomic<std::size_t> peak{0};

// The peak starts again from what is live now; returns that.
inline std::size_t ResetPeak() {
    const std::size_t now = live.load();
    peak = now;
    return now;
}

namespace detail {

// Each block carries the size asked for in front of it. Not inlined: the
// compiler would then take the block for one of operator new's own.
constexpr std::size_t kPrefix = alignof(std::max_align_t);

[[gnu::noinline]] inline void* Allocate(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kPrefix));
    if (!block)
        return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    const std::size_t now = live += size;
    std::size_t most = peak.load();
    while (now > most && !peak.compare_exchange_weak(most, now)) {
    }
    return block + kPrefix;
}

[[gnu::noinline]] inline void Free(void* memory) {
    if (!memory)
        return;
    auto* block = static_cast<unsigned char*>(memory) - kPrefix;
    live -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

} // namespace detail
} // namespace counting

void* operator new(std::size_t size) {
    if (void* memory = counting::detail::Allocate(size))
        return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counting::detail::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counting::detail::Allocate(size);
}
void operator delete(void* memory) noexcept {
    counting::detail::Free(memory);
}
void operator delete[](void* memory) noexcept {
    counting::detail::Free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    counting::detail::Free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    counting::detail::Free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    counting::detail::Free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    counting::detail::Free(memory);
}
