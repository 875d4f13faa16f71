/*
 * Turns the argument vector into an Options value, or throws UsageError at the first thing it
 * cannot accept. parse_options walks the arguments once; an option with a value consumes the next
 * argument, and numbers go through parse_number, which gets the option's name so that its message
 * can start with it. Options not given keep the defaults of the header. A repeated option
 * overwrites its earlier value, while --dump and --expect collect theirs in order.
 */
#include "sim/options.hpp"

#include <cerrno>
#include <cstdlib>

namespace sim {
namespace {

std::uint64_t parse_number(const std::string &option, const std::string &text,
                           std::uint64_t max) {
  // strtoull negates a signed text instead of refusing it: "-1" would come back as 2^64 - 1 with
  // errno still 0.
  if (text.empty() || text[0] == '-' || text[0] == '+') {
    throw UsageError(option + ": '" + text + "' is not a number");
  }
  // strtoull reports overflow through errno but does not clear it on success, so an old value
  // would look like a failure.
  errno = 0;
  char *end = nullptr;
  // Base 0 reads 0x10 as 16 and 010 as 8; end stops at the first unused character, so 64k is
  // refused.
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') throw UsageError(option + ": '" + text + "' is not a number");
  if (value > max) throw UsageError(option + ": " + text + " is too large");
  return value;
}

std::uint32_t parse_u32(const std::string &option, const std::string &text) {
  return static_cast<std::uint32_t>(parse_number(option, text, 0xFFFFFFFFu));
}

// Splits "A:B:C" into `parts` fields; the last field (a file name) keeps any
// further colons.
std::vector<std::string> split_fields(const std::string &option, const std::string &text,
                                      std::size_t parts, const char *form) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  // Cuts at most parts - 1 times: with three parts, "0x80000000:16:a:b" gives 0x80000000, 16 and
  // a:b.
  while (fields.size() + 1 < parts) {
    const std::size_t colon = text.find(':', start);
    if (colon == std::string::npos) break;
    fields.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
  fields.push_back(text.substr(start));
  // An empty field before the last passes here and is refused by parse_u32 in parse_options.
  if (fields.size() != parts || fields.back().empty()) {
    throw UsageError(option + ": expected " + form + ", got '" + text + "'");
  }
  return fields;
}

}  // namespace

const char *usage_text() {
  return "usage: board-sim IMAGE [--raw ADDR] [--a0..--a3 V] [--status V] [--config V]\n"
         "         [--ram-mib N] [--uart-busy N] [--kernel-entry ADDR]\n"
         "         [--max-instructions N] [--run-kernel] [--report FILE]\n"
         "         [--dump ADDR:LEN:FILE]... [--expect ADDR:FILE]...\n";
}

Options parse_options(int argc, char **argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Advances i, so the loop skips the value, which is taken even when it begins with a dash.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(arg + ": missing value");
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      o.help = true;
    } else if (arg == "--raw") {
      o.raw_address = parse_u32(arg, value());
    } else if (arg.size() == 4 && arg.compare(0, 3, "--a") == 0 && arg[3] >= '0' &&
               arg[3] <= '3') {
      o.args[arg[3] - '0'] = parse_u32(arg, value());
    } else if (arg == "--status") {
      o.status = parse_u32(arg, value());
    } else if (arg == "--config") {
      o.config = parse_u32(arg, value());
    } else if (arg == "--ram-mib") {
      o.ram_mib = static_cast<std::uint32_t>(parse_number(arg, value(), max_ram_mib));
      if (o.ram_mib == 0) throw UsageError(arg + ": RAM cannot be empty");
    } else if (arg == "--uart-busy") {
      o.uart_busy = parse_u32(arg, value());
    } else if (arg == "--kernel-entry") {
      o.kernel_entry = parse_u32(arg, value());
    } else if (arg == "--max-instructions") {
      o.max_instructions = parse_number(arg, value(), ~0ull);
    } else if (arg == "--run-kernel") {
      o.run_kernel = true;
    } else if (arg == "--report") {
      o.report = value();
    } else if (arg == "--dump") {
      const auto f = split_fields(arg, value(), 3, "ADDR:LEN:FILE");
      o.dumps.push_back({parse_u32(arg, f[0]), parse_u32(arg, f[1]), f[2]});
    } else if (arg == "--expect") {
      const auto f = split_fields(arg, value(), 2, "ADDR:FILE");
      o.expects.push_back({parse_u32(arg, f[0]), f[1]});
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  // Help wins over a missing or surplus IMAGE, but a bad option anywhere on the line has already
  // thrown.
  if (o.help) return o;
  if (positional.empty()) throw UsageError("no IMAGE given");
  if (positional.size() > 1) throw UsageError("more than one IMAGE given: " + positional[1]);
  o.image = positional[0];
  return o;
}

}  // namespace sim
