// Recognising the few MIPS32 instruction words the board watches: CACHE,
// SYNC, MTC0, MFC0 and the halt (a branch to itself).
#pragma once

#include <cstdint>

namespace sim::mips {

// `b .` : BEQ $0, $0, -1.
constexpr std::uint32_t halt_word = 0x1000FFFF;

inline bool is_cache(std::uint32_t w) { return (w >> 26) == 0x2F; }
// SYNC with any stype (bits 10..6); every other field zero.
inline bool is_sync(std::uint32_t w) { return (w & 0xFFFFF83Fu) == 0x0000000Fu; }
inline bool is_mtc0(std::uint32_t w) { return (w & 0xFFE007F8u) == 0x40800000u; }
inline bool is_mfc0(std::uint32_t w) { return (w & 0xFFE007F8u) == 0x40000000u; }

inline unsigned rt(std::uint32_t w) { return (w >> 16) & 31; }
inline unsigned rd(std::uint32_t w) { return (w >> 11) & 31; }
inline unsigned sel(std::uint32_t w) { return w & 7; }
inline unsigned base(std::uint32_t w) { return (w >> 21) & 31; }
inline unsigned cache_op(std::uint32_t w) { return (w >> 16) & 31; }
inline std::int32_t offset16(std::uint32_t w) { return static_cast<std::int16_t>(w & 0xFFFF); }

// Branches and jumps with a delay slot, so that an instruction behind one
// may be running in that slot.
inline bool has_delay_slot(std::uint32_t w) {
  const unsigned op = w >> 26;
  if (op == 0) return (w & 0x3E) == 0x08;  // JR, JALR
  if (op == 1) return ((w >> 16) & 0x0C) == 0x00 || ((w >> 16) & 0x1C) == 0x10;  // REGIMM branches
  if (op >= 2 && op <= 7) return true;    // J, JAL, BEQ, BNE, BLEZ, BGTZ
  if (op >= 20 && op <= 23) return true;  // branch-likely forms
  if (op == 17 || op == 18) return ((w >> 21) & 31) == 8;  // BC1x, BC2x
  return false;
}

}  // namespace sim::mips
