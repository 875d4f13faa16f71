// MIPS32 definitions of platform/hw.hpp's accessors, included by it on the
// target only: plain volatile accesses and the CACHE instruction, nothing
// more.
#pragma once

#include <cstdint>

namespace hw {

inline std::uint32_t read32(std::uintptr_t address) {
  return *reinterpret_cast<volatile std::uint32_t *>(address);
}

inline void write32(std::uintptr_t address, std::uint32_t value) {
  *reinterpret_cast<volatile std::uint32_t *>(address) = value;
}

inline void dcache_writeback_invalidate(std::uintptr_t line) {
  asm volatile("cache 0x15, 0(%0)" : : "r"(line) : "memory");
}

inline void icache_invalidate(std::uintptr_t line) {
  asm volatile("cache 0x10, 0(%0)" : : "r"(line) : "memory");
}

}  // namespace hw
