// Room for buffers of many megabytes (result streams, compressed replies,
// in-memory rows). Their fresh memory is asked for in huge pages where the
// system allows it: touching fresh memory a small page at a time costs more
// than filling it, on virtual machines most of all.
#ifndef ORVA_PLATFORM_OS_LARGE_BUFFER_H_
#define ORVA_PLATFORM_OS_LARGE_BUFFER_H_

#include <algorithm>
#include <cstddef>

namespace orva::platform {

// From this size on a buffer's room is advised as huge pages.
constexpr size_t kLargeBufferFrom = size_t{4} << 20;

// Advises the whole huge pages within [p, p + n); a no-op where the system
// has none or refuses. Touched pages keep what they are.
void AdviseHugePages(const void* p, size_t n);

// From the call on, every allocation of kLargeBufferFrom bytes or more is
// mapped on its own and unmapped when freed, whatever sizes came before (the
// allocator would otherwise raise that threshold after freeing such a
// buffer, and keep later ones in its heaps). For a server, once at start.
void MapLargeBuffersApart();

// Gives the free memory of the allocator's heaps back to the system, for
// when a burst of work is over: freed buffers below kLargeBufferFrom stay in
// the heaps of the threads that freed them.
void ReturnFreedMemory();

// Room in c (a std::string or std::vector) for at least n elements; a large
// room's part beyond what c holds is advised as huge pages before use.
template <typename Container>
void ReserveLarge(Container& c, size_t n) {
  if (c.capacity() >= n) return;
  c.reserve(n);
  using T = typename Container::value_type;
  if (c.capacity() * sizeof(T) >= kLargeBufferFrom) {
    AdviseHugePages(c.data() + c.size(), (c.capacity() - c.size()) * sizeof(T));
  }
}

// Room in c for n more elements, growing at least by doubling as appends do.
template <typename Container>
void GrowLarge(Container& c, size_t more) {
  if (c.capacity() - c.size() >= more) return;
  ReserveLarge(c, std::max(c.size() + more, 2 * c.capacity()));
}

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_OS_LARGE_BUFFER_H_
