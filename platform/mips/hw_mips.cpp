// MIPS32 backend of the hardware seam: the halt. The accessors are inline,
// in hw_inline.hpp.
#include "platform/hw.hpp"

namespace hw {

void spin_forever() {
  // `b .` with noreorder encodes as 0x1000FFFF followed by a NOP.
  asm volatile(
      ".set push\n\t"
      ".set noreorder\n"
      "1:\tb 1b\n\t"
      "nop\n\t"
      ".set pop");
  __builtin_unreachable();
}

}  // namespace hw
