// The one door to the hardware. Target code reaches registers, caches and
// the halt only through these functions; the MIPS backend lives in
// platform/mips/, a recording fake for host tests in tests/fakes/.
//
// On the board the four accessors are single instructions, defined inline
// by platform/mips/hw_inline.hpp: a call to them took more code than the
// access itself. spin_forever stays a routine, so a halt stops at its
// symbol.
#pragma once

#include <cstdint>

namespace hw {

// One 32-bit load from an (uncached) register address.
std::uint32_t read32(std::uintptr_t address);

// One 32-bit store to an (uncached) register address.
void write32(std::uintptr_t address, std::uint32_t value);

// CACHE 0x15, Hit_Writeback_Inv_D, on the line holding `line`.
void dcache_writeback_invalidate(std::uintptr_t line);

// CACHE 0x10, Hit_Invalidate_I, on the line holding `line`.
void icache_invalidate(std::uintptr_t line);

// An unconditional branch to itself with an empty delay slot; only a reset
// leaves it. Every halt ends here.
[[noreturn]] void spin_forever();

}  // namespace hw

#if defined(__mips__)
#include "platform/mips/hw_inline.hpp"
#endif
