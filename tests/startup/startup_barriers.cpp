/*
 * Scans MIPS instruction words for writes to coprocessor 0 and reports, as text, where their order
 * or the barrier behind them is not the expected one. cp0_writes turns the words into a list of
 * writes with their positions, and both public functions start from that list. barrier_faults
 * compares the list with write_order, then goes back to the words for the instruction right behind
 * each write that needs a barrier. An order fault comes first in the result and does not stop the
 * barrier checks.
 */
#include "tests/startup/startup_barriers.hpp"

#include <cstdio>
#include <optional>

namespace startup_check {
namespace {

// MTC0: opcode COP0, rs MT, bits 10..3 zero; rt, rd and sel free.
constexpr std::uint32_t mtc0_fixed_bits = 0xFFE007F8;
constexpr std::uint32_t mtc0_pattern = 0x40800000;

struct Write {
  std::size_t index;
  unsigned cp0;  // rd for select 0; anything else is named apart
};

// One more than the largest rd, 31, so a write with a non-zero select is never taken for a
// select-0 register.
constexpr unsigned other_select = 32;

const unsigned write_order[] = {cp0_watch_lo, cp0_watch_hi, cp0_cause, cp0_status,
                                cp0_config,   cp0_count,    cp0_compare};

// Register and select become one number: 0x40806000 has rd 12 and select 0 and gives 12, Status,
// while 0x40806001 gives 32 + 12 = 44. Different non-zero selects of one rd give the same number.
std::optional<unsigned> written_register(std::uint32_t word) {
  if ((word & mtc0_fixed_bits) != mtc0_pattern) return std::nullopt;
  const unsigned rd = (word >> 11) & 31u, select = word & 7u;
  return select == 0 ? rd : other_select + rd;
}

std::vector<Write> cp0_writes(const Words &words) {
  std::vector<Write> writes;
  for (std::size_t i = 0; i < words.size(); ++i)
    if (const auto cp0 = written_register(words[i])) writes.push_back({i, *cp0});
  return writes;
}

std::string register_name(unsigned cp0) {
  switch (cp0) {
    case cp0_count: return "Count";
    case cp0_compare: return "Compare";
    case cp0_status: return "Status";
    case cp0_cause: return "Cause";
    case cp0_config: return "Config";
    case cp0_watch_lo: return "WatchLo";
    case cp0_watch_hi: return "WatchHi";
    default: break;
  }
  if (cp0 >= other_select) return "$" + std::to_string(cp0 - other_select) + " (select != 0)";
  return "$" + std::to_string(cp0);
}

std::string hex(std::uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", word);
  return text;
}

std::string word_after(const Words &words, std::size_t index) {
  return index + 1 < words.size() ? hex(words[index + 1]) : "the routine's end";
}

void check_order(const std::vector<Write> &writes, std::vector<std::string> &faults) {
  const std::size_t expected = std::size(write_order);
  // The length is compared first: it catches a missing or extra write and keeps writes[i] in range
  // below.
  bool in_order = writes.size() == expected;
  for (std::size_t i = 0; in_order && i < expected; ++i) in_order = writes[i].cp0 == write_order[i];
  if (in_order) return;
  std::string fault = "coprocessor-0 writes out of order: want";
  for (const unsigned cp0 : write_order) fault += " " + register_name(cp0);
  fault += ", found";
  for (const Write &write : writes) fault += " " + register_name(write.cp0);
  faults.push_back(fault);
}

// The word right behind the write at `index` must be `barrier`.
void check_barrier(const Words &words, std::size_t index, const std::string &write,
                   std::uint32_t barrier, const char *barrier_name,
                   std::vector<std::string> &faults) {
  if (index + 1 < words.size() && words[index + 1] == barrier) return;
  faults.push_back("the " + write + " at word " + std::to_string(index) + " is followed by " +
                   word_after(words, index) + ", not " + barrier_name);
}

}  // namespace

std::size_t first_write(const Words &words, unsigned cp0) {
  for (const Write &write : cp0_writes(words))
    if (write.cp0 == cp0) return write.index;
  // Not a valid index, so a caller must rule it out before looking at the word.
  return words.size();
}

std::vector<std::string> barrier_faults(const Words &words) {
  const std::vector<Write> writes = cp0_writes(words);
  std::vector<std::string> faults;
  check_order(writes, faults);

  // Points into writes, which must not change while this is in use. Stays null when neither timer
  // register is written; check_order has then already reported the missing writes.
  const Write *last_timer_write = nullptr;
  for (const Write &write : writes) {
    if (write.cp0 == cp0_status) check_barrier(words, write.index, "Status write", ehb, "EHB", faults);
    if (write.cp0 == cp0_config) check_barrier(words, write.index, "Config write", nop, "NOP", faults);
    if (write.cp0 == cp0_count || write.cp0 == cp0_compare) last_timer_write = &write;
  }
  // Count and Compare share one barrier, behind whichever is written last.
  if (last_timer_write)
    check_barrier(words, last_timer_write->index, "last Count/Compare write", ehb, "EHB", faults);
  return faults;
}

}  // namespace startup_check
