// Fuzz target: what board-sim takes from outside, its command line and the
// image file's bytes, judged as board-sim judges them before a board exists.
//
// Input: byte 0 is the length N of the option block that follows it; the
// block's NUL-separated words are the command line behind argv[0], and
// every byte after the block is the image file. The options are parsed,
// then the image is loaded with their raw address and RAM size. A usage or
// image error is an ordinary outcome; anything else escaping, or an
// accepted command line or image that breaks a rule below, is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "sim/elf_loader.hpp"
#include "sim/options.hpp"

namespace {

using Words = std::vector<std::string>;

constexpr std::uint32_t kseg0_base = 0x80000000;
constexpr std::uint32_t kseg2_base = 0xC0000000;
constexpr std::uint32_t segment_span = 0x20000000;
constexpr std::uint32_t mib_shift = 20;
constexpr std::uint64_t u32_max = 0xFFFFFFFFu;

// Words end at a NUL; a last word without one counts too.
Words split_words(const std::uint8_t *block, std::size_t length) {
  Words words;
  std::string word;
  for (std::size_t i = 0; i < length; ++i) {
    if (block[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(block[i]));
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

sim::Options parse(Words words) {
  words.insert(words.begin(), "board-sim");
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return sim::parse_options(static_cast<int>(words.size()), argv.data());
}

// ---- numbers: decimal or 0x-hex digits only, no blank, no sign ----

bool is_digit(char c, unsigned base) {
  if (c >= '0' && c <= '9') return true;
  return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

unsigned digit_value(char c) {
  if (c <= '9') return static_cast<unsigned>(c - '0');
  return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

std::optional<std::uint64_t> strict_number(const std::string &text, std::uint64_t max) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const unsigned base = hex ? 16 : 10;
  const std::size_t first = hex ? 2 : 0;
  if (text.size() == first) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = first; i < text.size(); ++i) {
    if (!is_digit(text[i], base)) return std::nullopt;
    const unsigned d = digit_value(text[i]);
    if (value > (max - d) / base) return std::nullopt;
    value = value * base + d;
  }
  return value;
}

void require_number(const std::string &text, std::uint64_t max, std::uint64_t parsed,
                    const std::string &what) {
  const auto value = strict_number(text, max);
  if (!value || *value != parsed)
    fuzz::broken((what + ": '" + text + "' was accepted as " + std::to_string(parsed)).c_str());
}

std::vector<std::string> fields(const std::string &text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t colon; (colon = text.find(':', start)) != std::string::npos;
       start = colon + 1)
    parts.push_back(text.substr(start, colon - start));
  parts.push_back(text.substr(start));
  return parts;
}

// The value parse_options kept for a numeric option, the last one given.
std::optional<std::uint64_t> parsed_value(const sim::Options &o, const std::string &name) {
  if (name == "--raw") return o.raw_address;
  if (name.size() == 4 && name.compare(0, 3, "--a") == 0 && name[3] >= '0' && name[3] <= '3')
    return o.args[name[3] - '0'];
  if (name == "--status") return o.status;
  if (name == "--config") return o.config;
  if (name == "--ram-mib") return o.ram_mib;
  if (name == "--uart-busy") return o.uart_busy;
  if (name == "--kernel-entry") return o.kernel_entry;
  if (name == "--max-instructions") return o.max_instructions;
  return std::nullopt;
}

bool takes_value(const std::string &name) {
  return name == "--report" || name == "--dump" || name == "--expect";
}

// Every number in an accepted command line was written as a plain decimal
// or 0x-hex number and was read as what it says.
void check_accepted_numbers(const Words &words, const sim::Options &o) {
  std::map<std::string, std::string> last;  // option -> its last value text
  std::size_t dump = 0, expect = 0;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string &name = words[i];
    if (name == "--dump") {
      const auto f = fields(words[++i]);
      fuzz::require(dump < o.dumps.size() && f.size() >= 3, "a --dump went missing");
      require_number(f[0], u32_max, o.dumps[dump].address, "--dump ADDR misread");
      require_number(f[1], u32_max, o.dumps[dump].length, "--dump LEN misread");
      ++dump;
    } else if (name == "--expect") {
      const auto f = fields(words[++i]);
      fuzz::require(expect < o.expects.size() && f.size() >= 2, "an --expect went missing");
      require_number(f[0], u32_max, o.expects[expect].address, "--expect ADDR misread");
      ++expect;
    } else if (parsed_value(o, name)) {
      last[name] = words[++i];
    } else if (takes_value(name)) {
      ++i;
    }
  }
  for (const auto &[name, text] : last) {
    const std::uint64_t max = name == "--max-instructions" ? ~std::uint64_t{0}
                              : name == "--ram-mib"        ? sim::max_ram_mib
                                                           : u32_max;
    require_number(text, max, *parsed_value(o, name), name + " misread");
  }
  fuzz::require(o.ram_mib != 0 && o.ram_mib <= sim::max_ram_mib, "RAM size out of range");
}

// ---- the image ----

// The physical end of [address, address + length) when all of it is RAM
// through one of KSEG0 and KSEG1.
std::optional<std::uint64_t> ram_end_of(std::uint32_t address, std::uint64_t length,
                                        std::uint64_t ram_bytes) {
  if (address < kseg0_base || address >= kseg2_base) return std::nullopt;
  const std::uint64_t end = address % segment_span + length;
  if (end > ram_bytes) return std::nullopt;
  return end;
}

void check_accepted_image(const sim::BootImage &image, bool raw, std::uint64_t ram_bytes) {
  fuzz::require(image.entry % 4 == 0, "accepted an unaligned entry");
  fuzz::require(ram_end_of(image.entry, 4, ram_bytes).has_value(),
                "accepted an entry outside RAM");
  fuzz::require(!image.segments.empty(), "accepted an image with nothing to load");
  std::uint64_t total = 0;
  for (const sim::Segment &s : image.segments) {
    fuzz::require(ram_end_of(s.address, s.bytes.size(), ram_bytes).has_value(),
                  "accepted a segment outside RAM");
    total += s.bytes.size();
  }
  // Segments that do not overlap take no more than the RAM together.
  fuzz::require(total <= ram_bytes, "accepted segments that need more than the RAM");
  fuzz::require(!raw || !image.segments.front().bytes.empty(), "accepted an empty raw image");
}

void load_and_check(const sim::Options &o, const std::vector<std::uint8_t> &file) {
  const std::uint64_t ram_bytes = std::uint64_t{o.ram_mib} << mib_shift;
  fuzz::require(ram_bytes <= u32_max, "RAM size does not fit 32 bits");
  try {
    const sim::BootImage image = sim::load_boot_image(
        o.image, file, o.raw_address, static_cast<std::uint32_t>(ram_bytes));
    check_accepted_image(image, o.raw_address.has_value(), ram_bytes);
  } catch (const sim::ImageError &e) {
    fuzz::require(std::string(e.what()).find(o.image) != std::string::npos,
                  "an image error that does not name the file");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t block = std::min<std::size_t>(data[0], size - 1);
  const Words words = split_words(data + 1, block);
  const std::vector<std::uint8_t> file(data + 1 + block, data + size);

  sim::Options options;
  try {
    options = parse(words);
  } catch (const sim::UsageError &) {
    return 0;
  }
  if (options.help) return 0;
  check_accepted_numbers(words, options);
  load_and_check(options, file);
  return 0;
}
