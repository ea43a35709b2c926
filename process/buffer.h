#pragma once
// Storage for image-sized buffers. Two things matter at 30 MB a picture:
// the pixels are about to be overwritten, so zero-filling them first is a
// wasted pass; and faulting in 8,000 small pages costs more than some
// filters, so big buffers ask the kernel for huge pages.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace orvexa::process {

template <typename T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <typename U>
  PixelAllocator(const PixelAllocator<U>&) {}

  T* allocate(std::size_t n) {
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kHuge) {
      void* p = std::aligned_alloc(kHuge, (bytes + kHuge - 1) / kHuge * kHuge);
      if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
      ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
      return static_cast<T*>(p);
    }
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) { std::free(p); }

  // Default-initialise: a plain resize leaves the pixels undefined instead
  // of writing zeros that the reader overwrites at once.
  template <typename U>
  void construct(U* p) { ::new (static_cast<void*>(p)) U; }
  template <typename U, typename... A>
  void construct(U* p, A&&... a) { ::new (static_cast<void*>(p)) U(std::forward<A>(a)...); }

  template <typename U>
  bool operator==(const PixelAllocator<U>&) const { return true; }
};

using PixelVector = std::vector<std::uint16_t, PixelAllocator<std::uint16_t>>;

}  // namespace orvexa::process
