// Recognising the few MIPS32 instruction words the board watches: CACHE,
// SYNC, MTC0, MFC0, EI/DI, ERET and the halt (a branch to itself).
#pragma once

#include <cstdint>

namespace sim::mips {

// Major opcodes (bits 31..26) of the watched words.
constexpr std::uint32_t op_special = 0x00;
constexpr std::uint32_t op_beq = 0x04;
constexpr std::uint32_t op_cop0 = 0x10;
constexpr std::uint32_t op_cache = 0x2F;

// `b .` : BEQ $0, $0, -1.
constexpr std::uint32_t halt_word = 0x1000FFFF;

inline bool is_cache(std::uint32_t w) { return (w >> 26) == op_cache; }
// SYNC with any stype (bits 10..6); every other field zero.
inline bool is_sync(std::uint32_t w) { return (w & 0xFFFFF83Fu) == 0x0000000Fu; }
inline bool is_mtc0(std::uint32_t w) { return (w & 0xFFE007F8u) == 0x40800000u; }
inline bool is_mfc0(std::uint32_t w) { return (w & 0xFFE007F8u) == 0x40000000u; }
// MFMC0 on Status: EI (sc = 1) or DI (sc = 0), the old Status to rt.
inline bool is_ei_di(std::uint32_t w) { return (w & 0xFFE0FFDFu) == 0x41606000u; }
inline bool is_ei(std::uint32_t w) { return (w & 0x20) != 0; }
constexpr std::uint32_t eret_word = 0x42000018;

// Loads (LB..LWR, LL) and stores (SB..SWR, SC) through base + offset16.
inline bool is_load(std::uint32_t w) {
  const unsigned op = w >> 26;
  return (op >= 0x20 && op <= 0x26) || op == 0x30;
}
inline bool is_store(std::uint32_t w) {
  const unsigned op = w >> 26;
  return (op >= 0x28 && op <= 0x2B) || op == 0x2E || op == 0x38;
}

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
