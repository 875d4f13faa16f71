// MIPS32 backend of the hardware seam: plain volatile accesses and the
// CACHE instruction, nothing more.
#include "platform/hw.hpp"

namespace hw {

std::uint32_t read32(std::uintptr_t address) {
  return *reinterpret_cast<volatile std::uint32_t *>(address);
}

void write32(std::uintptr_t address, std::uint32_t value) {
  *reinterpret_cast<volatile std::uint32_t *>(address) = value;
}

void dcache_writeback_invalidate(std::uintptr_t line) {
  asm volatile("cache 0x15, 0(%0)" : : "r"(line) : "memory");
}

void icache_invalidate(std::uintptr_t line) {
  asm volatile("cache 0x10, 0(%0)" : : "r"(line) : "memory");
}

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
