/*
 * Thin wrappers over the C library: madvise for huge pages over a range, mallopt for the mapping
 * threshold, and malloc_trim.
 */
#include "platform/os/large_buffer.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace orva::platform {

void AdviseHugePages(const void* p, size_t n) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  // The start is rounded up and the end down to 2 MiB. With p = 0x1F0000 and n = 0x500000, from is
  // 0x200000 and to is 0x600000: two whole huge pages.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
  // A refusal is ignored.
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

void MapLargeBuffersApart() {
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBufferFrom));
}

void ReturnFreedMemory() {
  malloc_trim(0);
}

}  // namespace orva::platform
