// The two memory routines the compiler and the LZMA SDK may call. The boot
// stage links no C library, so it carries its own: byte loops, small and
// slow, which is fine for the handful of bytes they ever move here.
#include <cstddef>

// Kept small rather than fast, and without GCC's habit of recognising such
// loops as memset and memcpy and turning them into calls to themselves.
#define PLAIN_LOOPS \
  __attribute__((optimize("Os", "no-tree-loop-distribute-patterns")))

extern "C" {

PLAIN_LOOPS void *memcpy(void *dest, const void *src, std::size_t count) {
  auto *d = static_cast<unsigned char *>(dest);
  const auto *s = static_cast<const unsigned char *>(src);
  while (count-- != 0)
    *d++ = *s++;
  return dest;
}

PLAIN_LOOPS void *memset(void *dest, int value, std::size_t count) {
  auto *d = static_cast<unsigned char *>(dest);
  while (count-- != 0)
    *d++ = static_cast<unsigned char>(value);
  return dest;
}

}  // extern "C"
