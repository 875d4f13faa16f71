// The SoC UART's registers that the console uses, in the uncached (KSEG1)
// view. The 16550 registers lie 4 bytes apart and are reached by whole
// 32-bit accesses; the 8-bit register is bits 7..0 of the word.
#pragma once

#include <cstdint>

namespace uart {

constexpr std::uintptr_t base = 0xB8020000;
// Transmit holding register (16550 register 0).
constexpr std::uintptr_t thr = base + 0x00;
// Line status register (16550 register 5).
constexpr std::uintptr_t lsr = base + 0x14;
// Line status bit: transmit holding register empty.
constexpr std::uint32_t lsr_thre = 0x20;

}  // namespace uart
