/*
 * Turns the command line into an Options, or throws UsageError. parse_options walks argv once, and
 * an option that takes a value pulls it from the next argument; numbers go through parse_number,
 * which refuses malformed text before it judges the range. The RAM checks run after the walk,
 * since they need the final RAM size. A request for help returns before them, so the caller must
 * look at help before using the other fields.
 */
#include "sim/options.hpp"

#include "sim/board_memory.hpp"

namespace sim {
namespace {

// Once overflow is set, value has wrapped modulo 2^64 and means nothing, so the flag is tested
// first.
struct Digits {
  std::uint64_t value = 0;
  bool overflow = false;  // beyond 2^64 - 1, which every limit refuses
};

// Gives -1 for a character that is no digit in this base: 'a' works out as 10, which passes in
// base 16 and is refused in base 10.
int digit_value(char c, unsigned base) {
  int digit = -1;
  if (c >= '0' && c <= '9') digit = c - '0';
  if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
  return digit < static_cast<int>(base) ? digit : -1;
}

// Numbers are decimal or 0x-hex digits and nothing else: no sign and no
// blank, which strtoull would let pass.
std::optional<Digits> read_digits(const std::string &text) {
  const bool hex = text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const unsigned base = hex ? 16 : 10;
  const std::size_t first = hex ? 2 : 0;
  // Catches both an empty text and a bare 0x, where no digit follows the prefix.
  if (text.size() == first) return std::nullopt;
  Digits d;
  for (std::size_t i = first; i < text.size(); ++i) {
    const int digit = digit_value(text[i], base);
    if (digit < 0) return std::nullopt;
    const auto u = static_cast<std::uint64_t>(digit);
    // Tested before multiplying, as the product could wrap unseen. In base 10, with value
    // 1844674407370955161, the digit 5 gives exactly 2^64 - 1 and passes, while 6 lowers the
    // quotient to 1844674407370955160 and sets the flag. The loop goes on after that, so a bad
    // character further along still makes the text no number.
    if (d.value > (~std::uint64_t{0} - u) / base) d.overflow = true;
    d.value = d.value * base + u;
  }
  return d;
}

// A leading zero before decimal digits would be octal to strtoull and to
// many a reader: refused rather than guessed at.
bool has_leading_zero(const std::string &text) {
  // A lone 0 passes, and so does 0x10, whose second character is no digit; 010 and 00 do not.
  return text.size() > 1 && text[0] == '0' && text[1] >= '0' && text[1] <= '9';
}

// Both bounds are inclusive. The leading zero is looked for first, so 012z is reported for its
// zero and not for its z.
std::uint64_t parse_number(const std::string &option, const std::string &text,
                           std::uint64_t min, std::uint64_t max) {
  if (has_leading_zero(text)) {
    throw UsageError(option + ": '" + text +
                     "' has a leading zero (give decimal without it, or 0x for hex)");
  }
  const auto digits = read_digits(text);
  if (!digits) {
    throw UsageError(option + ": '" + text + "' is not a number (decimal or 0x-hex digits only)");
  }
  if (digits->overflow || digits->value > max) {
    throw UsageError(option + ": " + text + " is too large (at most " + std::to_string(max) + ")");
  }
  if (digits->value < min) {
    throw UsageError(option + ": " + text + " is too small (at least " + std::to_string(min) + ")");
  }
  return digits->value;
}

std::uint32_t parse_u32(const std::string &option, const std::string &text) {
  return static_cast<std::uint32_t>(parse_number(option, text, 0, 0xFFFFFFFFu));
}

// Splits "A:B:C" into `parts` fields; the last field (a file name) keeps any
// further colons.
std::vector<std::string> split_fields(const std::string &option, const std::string &text,
                                      std::size_t parts, const char *form) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  // Cuts at no more than parts - 1 colons: with parts 3, 0x80000000:16:a:b gives 0x80000000, 16
  // and a:b.
  while (fields.size() + 1 < parts) {
    const std::size_t colon = text.find(':', start);
    if (colon == std::string::npos) break;
    fields.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
  fields.push_back(text.substr(start));
  // Too few colons leave too few fields. An empty field before the last gets through here and is
  // refused later as a number.
  if (fields.size() != parts || fields.back().empty()) {
    throw UsageError(option + ": expected " + form + ", got '" + text + "'");
  }
  return fields;
}

// Addresses that can only be meant for RAM are judged once the RAM's size
// is known, whatever order the options came in.
void check_against_ram(const Options &o) {
  const std::uint64_t ram_bytes = std::uint64_t{o.ram_mib} * mib;
  const std::string ram = " " + ram_text(ram_bytes);
  if (!is_entry_address(o.kernel_entry, ram_bytes)) {
    throw UsageError("--kernel-entry: " + hex_word(o.kernel_entry) +
                     " is no word-aligned KSEG0/KSEG1 address in" + ram);
  }
  for (const auto &d : o.dumps) {
    if (!ram_offset(d.address, d.length, ram_bytes)) {
      throw UsageError("--dump: " + std::to_string(d.length) + " bytes at " + hex_word(d.address) +
                       " do not lie in" + ram);
    }
  }
  for (const auto &e : o.expects) {
    // The file has not been read at this point, so its length is unknown and 0 is passed.
    if (!ram_offset(e.address, 0, ram_bytes)) {
      throw UsageError("--expect: " + hex_word(e.address) + " does not lie in" + ram);
    }
  }
}

}  // namespace

// The RAM range and default are written out by hand here and must follow max_ram_mib and
// Options::ram_mib.
const char *usage_text() {
  return "usage: board-sim IMAGE [--raw ADDR] [--a0..--a3 V] [--status V] [--config V]\n"
         "         [--ram-mib N] [--uart-busy N] [--kernel-entry ADDR]\n"
         "         [--max-instructions N] [--run-kernel] [--report FILE]\n"
         "         [--dump ADDR:LEN:FILE]... [--expect ADDR:FILE]...\n"
         "Numbers are decimal or 0x-hex; --ram-mib is 1..256 (default 32).\n";
}

// A repeated option overwrites the earlier value, except that dumps and expects pile up in order.
Options parse_options(int argc, char **argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Advances i past the value, so a branch may call it only once. The value is taken as it
    // stands, even when it begins with a dash.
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
      o.ram_mib = static_cast<std::uint32_t>(parse_number(arg, value(), 1, max_ram_mib));
    } else if (arg == "--uart-busy") {
      o.uart_busy = parse_u32(arg, value());
    } else if (arg == "--kernel-entry") {
      o.kernel_entry = parse_u32(arg, value());
    } else if (arg == "--max-instructions") {
      o.max_instructions = parse_number(arg, value(), 1, ~std::uint64_t{0});
    } else if (arg == "--run-kernel") {
      o.run_kernel = true;
    } else if (arg == "--report") {
      o.report = value();
      if (o.report->empty()) throw UsageError(arg + ": empty file name");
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
  // Tested after the loop, so a malformed option still throws even beside --help.
  if (o.help) return o;
  if (positional.empty()) throw UsageError("no IMAGE given");
  if (positional.size() > 1) throw UsageError("more than one IMAGE given: " + positional[1]);
  o.image = positional[0];
  check_against_ram(o);
  return o;
}

}  // namespace sim
