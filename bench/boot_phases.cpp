// boot-phases: where a boot's MIPS instructions went, per kernel byte, from
// three board-sim reports of the same image.
//
//   boot-phases KERNEL_BYTES FULL DECODE_ENTRY DECODE_RETURN
//
// FULL is the report of the whole boot, up to the kernel's entry.
// DECODE_ENTRY and DECODE_RETURN are reports of runs stopped (with
// --kernel-entry) at decode_kernel's first instruction and at the
// instruction behind its call; their at_kernel_entry counts bracket the
// decoding exactly. Prints one line:
//
//   <relocation> <decoding> <cache pass> <the rest> <total>
//
// each in instructions per kernel byte. Relocation is everything before the
// first instruction at the link address (CP0 set-up, the copy and its cache
// pass, the static area); the cache pass runs from the first to the last
// cache operation over the kernel; the rest is printing, the header and the
// hand-off.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/bench_tool.hpp"
#include "image/layout.h"
#include "image/tool_io.hpp"

namespace {

using nlohmann::json;
using tool_io::Fault;

// A report is a few KiB; anything far larger is not one.
constexpr std::size_t max_report_bytes = 64u << 20;

// What boot-phases needs of one report.
struct Report {
  std::uint64_t total;
  std::uint64_t to_link;
  std::uint64_t at_stop;      // instructions.at_kernel_entry
  std::uint64_t kernel_pass;  // instructions of the cache pass over the kernel
};

// The pass over the kernel starts at its load address; a kernel of no
// bytes has none.
std::uint64_t kernel_cache_pass(const json &passes) {
  for (const json &pass : passes) {
    if (pass.at("first").get<std::uint64_t>() != layout::load_address) continue;
    const auto first_at = pass.at("first_at").get<std::uint64_t>();
    const auto last_at = pass.at("last_at").get<std::uint64_t>();
    if (last_at < first_at) throw std::domain_error("a cache pass that ends before it starts");
    return last_at - first_at + 1;
  }
  return 0;
}

Report read_report(const std::string &path) {
  const tool_io::Bytes bytes = tool_io::read_whole(path, max_report_bytes);
  if (bytes.size() > max_report_bytes) throw Fault(path, "too large for a board-sim report");
  const json report = json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (report.is_discarded() || !report.is_object()) throw Fault(path, "not a JSON report");
  try {
    if (report.at("outcome").get<std::string>() != "kernel")
      throw std::domain_error("the run did not reach its stop (outcome is not \"kernel\")");
    const json &instructions = report.at("instructions");
    const json &stop = instructions.at("at_kernel_entry");
    return Report{instructions.at("total").get<std::uint64_t>(),
                  instructions.at("to_link").get<std::uint64_t>(),
                  stop.is_null() ? 0 : stop.get<std::uint64_t>(),
                  kernel_cache_pass(report.at("cache").at("passes"))};
  } catch (const std::exception &error) {  // a missing or mistyped field
    throw Fault(path, error.what());
  }
}

std::uint64_t parse_bytes(const std::string &text) {
  char *end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || text[0] == '-' || *end != '\0' || value == 0)
    throw Fault(text, "not a kernel size in bytes");
  return value;
}

}  // namespace

int main(int argc, char **argv) {
  return bench_tool::run(
      "boot-phases", "KERNEL_BYTES FULL DECODE_ENTRY DECODE_RETURN", 4, argc, argv,
      [](char **arguments) {
        const double kernel_bytes = static_cast<double>(parse_bytes(arguments[0]));
        const Report full = read_report(arguments[1]);
        const Report entered = read_report(arguments[2]);
        const Report returned = read_report(arguments[3]);
        if (!(full.to_link <= entered.at_stop && entered.at_stop <= returned.at_stop &&
              returned.at_stop + full.kernel_pass <= full.total))
          throw Fault(arguments[2], std::string("its stop and ") + arguments[3] +
                                        "'s do not nest inside the boot of " + arguments[1] +
                                        ": not runs of the same image");
        const std::uint64_t decoding = returned.at_stop - entered.at_stop;
        const std::uint64_t rest = full.total - full.to_link - decoding - full.kernel_pass;
        const auto per_byte = [&](std::uint64_t n) { return static_cast<double>(n) / kernel_bytes; };
        std::printf("%.3f %.3f %.3f %.3f %.3f\n", per_byte(full.to_link), per_byte(decoding),
                    per_byte(full.kernel_pass), per_byte(rest), per_byte(full.total));
      });
}
