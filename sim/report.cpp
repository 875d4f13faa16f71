/*
 * Renders a Board's results as one JSON object, reading them through const accessors. make_report
 * assembles the top level, and helpers build the nested register, CP0, cache and fault parts. A
 * missing value shows up in two ways, as null under a key that stays or as a key left out, so a
 * consumer must handle both.
 */
#include "sim/report.hpp"

#include <array>

namespace sim {
namespace {

using nlohmann::json;

// Indexed by register number, so the order must not change: entry 29 is sp and 31 is ra.
constexpr std::array<const char *, 32> register_names = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
    "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
    "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

json optional_number(const std::optional<std::uint64_t> &value) {
  return value ? json(*value) : json(nullptr);
}

json registers(const Board &board) {
  json regs = json::object();
  // Starts at 1 because register 0 always reads as zero.
  for (unsigned r = 1; r < 32; ++r) regs[register_names[r]] = board.registers()[r];
  return regs;
}

json cp0(const Cp0 &cp0) {
  static constexpr std::pair<const char *, unsigned> named[] = {
      {"status", 12}, {"config", 16}, {"cause", 13}, {"watchlo", 18},
      {"watchhi", 19}, {"count", 9},  {"compare", 11}};
  json out = json::object();
  for (const auto &[name, reg] : named) {
    // A register without a recorded value keeps its key and shows null, so the set of names is
    // fixed.
    const auto last = cp0.last_written(reg);
    out[name] = last ? json(*last) : json(nullptr);
  }
  json writes = json::array();
  for (const auto &w : cp0.writes()) writes.push_back({{"reg", w.reg}, {"sel", w.sel}, {"value", w.value}});
  out["writes"] = std::move(writes);
  out["write_count"] = cp0.write_count();
  out["unmodelled_reads"] = cp0.unmodelled_reads();
  return out;
}

json cache(const CacheTrace &trace) {
  json passes = json::array();
  for (const auto &p : trace.passes()) {
    passes.push_back({{"first", p.first},
                      {"last", p.last},
                      {"lines", p.lines},
                      {"sync_after", p.sync_after},
                      {"first_at", p.first_at},
                      {"last_at", p.last_at},
                      {"sync_at", optional_number(p.sync_at)}});
  }
  return {{"ops", trace.ops()},
          {"passes", std::move(passes)},
          {"passes_omitted", trace.passes_omitted()},
          {"irregular", trace.irregular()},
          {"sync_log", trace.sync_log()}};
}

// Unlike the null fields elsewhere, address and exception appear only when the fault has them.
json fault(const FaultInfo &f) {
  json out = {{"kind", f.kind}, {"detail", f.detail}};
  if (f.address) out["address"] = *f.address;
  if (f.exception) out["exception"] = *f.exception;
  return out;
}

}  // namespace

std::string bytes_as_latin1_utf8(const std::string &bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    // Plain char may be signed, and 0x80 would then be negative and pass the test below as ASCII.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
    } else {
      // The top two bits go into the lead byte and the other six into the next: 0xE9 becomes 0xC3
      // 0xA9.
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

json make_report(const Board &board, const std::optional<ExpectResult> &expect) {
  const auto &counts = board.instructions();
  // Without a to_link count the total stands in for it, so equal numbers do not tell whether the
  // link address was reached; at_kernel_entry gives null instead.
  json report = {
      {"outcome", outcome_name(board.outcome())},
      {"pc", board.stop_pc()},
      {"kernel_entered", board.kernel_entered()},
      {"regs", registers(board)},
      {"cp0", cp0(board.cp0())},
      {"cache", cache(board.cache())},
      {"syncs", board.cache().syncs()},
      {"uart",
       {{"chars", board.uart().transmitted_count()},
        {"illegal", board.uart().illegal_accesses()},
        {"lsr_reads", board.uart().lsr_reads()},
        {"overruns", board.uart().overruns()}}},
      {"instructions",
       {{"total", counts.total},
        {"to_link", counts.to_link ? *counts.to_link : counts.total},
        {"at_kernel_entry", optional_number(counts.at_kernel_entry)}}},
      {"console", bytes_as_latin1_utf8(board.uart().transmitted_tail())},
      {"console_dropped", board.uart().dropped()},
  };
  if (board.outcome() == Outcome::halt) report["halt_pc"] = board.stop_pc();
  if (board.outcome() == Outcome::fault) report["fault"] = fault(board.fault());
  // No expect key means that no comparison result was passed in, which differs from ok being
  // false.
  if (expect) {
    report["expect"] = {{"ok", expect->ok},
                        {"first_mismatch", expect->first_mismatch ? json(*expect->first_mismatch)
                                                                  : json(nullptr)}};
  }
  return report;
}

}  // namespace sim
