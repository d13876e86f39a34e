// The stand-in for RealtimeSanitizer where clang 20 or later is not there: malloc, calloc,
// realloc, free, the aligned allocators and every operator new and delete are replaced for the
// whole test process (the executable's definitions come before glibc's), each counts itself
// when its thread is inside the callback and then calls glibc's own allocator. Linked only into
// the plain build: the sanitizer runtimes define these functions themselves.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>

#include "tests/realtime/realtimeCheck.h"

extern "C" {
void* __libc_malloc(size_t bytes);
void* __libc_calloc(size_t count, size_t bytes);
void* __libc_realloc(void* block, size_t bytes);
void* __libc_memalign(size_t alignment, size_t bytes);
void __libc_free(void* block);
}

std::atomic<uint64_t> callbackHeapCalls{0};
thread_local bool insideCallback = false; // initial-exec TLS of the executable: no allocation

static void countHeapCall() {
    if (insideCallback) callbackHeapCalls.fetch_add(1, std::memory_order_relaxed);
}

extern "C" {
void* malloc(size_t bytes) {
    countHeapCall();
    return __libc_malloc(bytes);
}
void* calloc(size_t count, size_t bytes) {
    countHeapCall();
    return __libc_calloc(count, bytes);
}
void* realloc(void* block, size_t bytes) {
    countHeapCall();
    return __libc_realloc(block, bytes);
}
void free(void* block) {
    countHeapCall();
    __libc_free(block);
}
void* memalign(size_t alignment, size_t bytes) {
    countHeapCall();
    return __libc_memalign(alignment, bytes);
}
void* aligned_alloc(size_t alignment, size_t bytes) {
    countHeapCall();
    return __libc_memalign(alignment, bytes);
}
int posix_memalign(void** block, size_t alignment, size_t bytes) {
    countHeapCall();
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, bytes);
    if (p == nullptr) return ENOMEM;
    *block = p;
    return 0;
}
}

// Every operator new ends in malloc or memalign above, every delete in free: the count is theirs.
static void* newBlock(std::size_t bytes) {
    void* p = malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
static void* newAligned(std::size_t bytes, std::align_val_t alignment) {
    void* p = memalign(static_cast<std::size_t>(alignment), bytes == 0 ? 1 : bytes);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* operator new(std::size_t bytes) { return newBlock(bytes); }
void* operator new[](std::size_t bytes) { return newBlock(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return malloc(bytes == 0 ? 1 : bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return malloc(bytes == 0 ? 1 : bytes); }
void* operator new(std::size_t bytes, std::align_val_t alignment) { return newAligned(bytes, alignment); }
void* operator new[](std::size_t bytes, std::align_val_t alignment) { return newAligned(bytes, alignment); }
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, std::size_t) noexcept { free(block); }
void operator delete[](void* block, std::size_t) noexcept { free(block); }
void operator delete(void* block, std::align_val_t) noexcept { free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { free(block); }
