// An allocator for the reader's largest vectors (the blocks of a whole file): from 2 MiB on it
// asks the system for its own mapping, in huge pages where the system allows them, so that the
// hundreds of megabytes a year's file needs cost a few hundred page faults rather than tens of
// thousands.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <memory>
#include <new>

namespace morvane::viewer {

template <typename T>
class LargeBufferAllocator {
  public:
    using value_type = T;

    LargeBufferAllocator() = default;
    template <typename U>
    explicit LargeBufferAllocator(const LargeBufferAllocator<U>&) {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kLarge)
            return std::allocator<T>().allocate(n);
        void* at =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        ::madvise(at, bytes, MADV_HUGEPAGE);
#endif
        return static_cast<T*>(at);
    }
    void deallocate(T* p, std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kLarge) {
            std::allocator<T>().deallocate(p, n);
            return;
        }
        ::munmap(p, bytes);
    }
    template <typename U>
    bool operator==(const LargeBufferAllocator<U>&) const {
        return true;
    }

  private:
    static constexpr std::size_t kLarge = std::size_t{2} << 20;
};

}  // namespace morvane::viewer
