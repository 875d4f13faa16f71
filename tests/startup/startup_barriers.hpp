// A check on the start-up's coprocessor-0 set-up, read from the start-up's
// instruction words as they were linked. board-sim runs every instruction
// in order and models no pipeline hazard, so a missing or misplaced
// barrier boots there and shows only on real silicon: this check looks at
// the instructions themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace startup_check {

using Words = std::vector<std::uint32_t>;

// Instruction encodings the check knows by name.
constexpr std::uint32_t ehb = 0x000000C0;  // SLL $0, $0, 3
constexpr std::uint32_t nop = 0x00000000;  // SLL $0, $0, 0

// Coprocessor-0 registers the start-up writes, select 0 of each.
enum Cp0Register : unsigned {
  cp0_count = 9,
  cp0_compare = 11,
  cp0_status = 12,
  cp0_cause = 13,
  cp0_config = 16,
  cp0_watch_lo = 18,
  cp0_watch_hi = 19,
};

// Index of the first MTC0 to select 0 of `cp0` in `words`, or words.size().
std::size_t first_write(const Words &words, unsigned cp0);

// What is wrong with the start-up's coprocessor-0 writes: their order
// (WatchLo, WatchHi, Cause, Status, Config, Count, Compare, each once) and
// the barrier behind each hazard (EHB right after every Status write, a
// plain NOP right after every Config write, EHB right after the last write
// to Count or Compare). One line per fault; empty when everything holds.
std::vector<std::string> barrier_faults(const Words &words);

}  // namespace startup_check
