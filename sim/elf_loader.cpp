/*
 * Turns the bytes of an image file into placed segments and an entry address, and throws an
 * ImageError for whatever does not fit the board. With a raw address the whole file becomes one
 * segment. Otherwise the ELF header is checked first, then the entry, then the program headers,
 * and segment bytes are copied only once all plans have passed. The order matters because each
 * check makes the unchecked reads after it valid. Nothing is kept between calls.
 */
#include "sim/elf_loader.hpp"

#include <elf.h>

#include <algorithm>
#include <exception>
#include <tuple>

#include "sim/board_memory.hpp"

namespace sim {
namespace {

constexpr std::size_t elf_header_size = sizeof(Elf32_Ehdr);
constexpr std::size_t program_header_size = sizeof(Elf32_Phdr);

// Assembles values byte by byte, so the host's own byte order does not matter: 12 34 56 78 reads
// as 0x12345678. It does no bounds check; callers must first prove that the bytes lie in the file.
// It holds a reference, so the vector must outlive it.
struct BigEndianReader {
  const std::vector<std::uint8_t> &bytes;
  std::uint32_t u32(std::size_t at) const {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
  }
  std::uint16_t u16(std::size_t at) const {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
  }
};

// A loadable segment as its program header describes it, already judged
// against the file and the RAM, before any of its bytes are copied.
struct SegmentPlan {
  unsigned index;  // in the program header table, for messages
  std::uint32_t address;
  std::uint32_t physical;
  std::uint32_t offset;
  std::uint32_t file_size;
  std::uint32_t mem_size;
};

[[noreturn]] void fail(const std::string &path, const std::string &what) {
  throw ImageError(path + ": " + what);
}

void check_identification(const std::string &path, const std::vector<std::uint8_t> &file) {
  // The size test stands first so that a short file is refused before any byte is indexed. It also
  // covers the later fixed-offset header reads, the last of which ends at byte 45 of a 52-byte
  // header.
  if (file.size() < elf_header_size || file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' ||
      file[3] != 'F') {
    fail(path, "not an ELF file (give --raw ADDR for raw bytes)");
  }
  if (file[4] != 1) fail(path, "not a 32-bit ELF file");
  if (file[5] != 2) fail(path, "not a big-endian ELF file");
  BigEndianReader r{file};
  if (r.u16(18) != EM_MIPS) fail(path, "not a MIPS ELF file");
  if (r.u16(16) != ET_EXEC) fail(path, "not an ELF executable");
}

void check_entry(const std::string &path, std::uint32_t entry, std::uint32_t ram_bytes) {
  if (entry % 4 != 0) fail(path, "entry " + hex_word(entry) + " is not word-aligned");
  if (entry < kseg0_base || entry >= kseg2_base) {
    fail(path, "entry " + hex_word(entry) + " is not a KSEG0 or KSEG1 address");
  }
  if (!is_entry_address(entry, ram_bytes)) {
    fail(path, "entry " + hex_word(entry) + " lies outside the board's " + ram_text(ram_bytes));
  }
}

// Gives the physical offset of a range, or fails naming `what`. The length is 64-bit so that a raw
// file's size arrives here unshortened.
std::uint32_t physical_in_ram(const std::string &path, const std::string &what,
                              std::uint32_t address, std::uint64_t length,
                              std::uint32_t ram_bytes) {
  const auto physical = ram_offset(address, length, ram_bytes);
  if (!physical) {
    fail(path, what + ": " + std::to_string(length) + " bytes at " + hex_word(address) +
                   " do not fit the board's " + ram_text(ram_bytes) + " through KSEG0/KSEG1");
  }
  return *physical;
}

SegmentPlan plan_segment(const std::string &path, const std::vector<std::uint8_t> &file,
                         std::size_t header, unsigned index, std::uint32_t ram_bytes) {
  BigEndianReader r{file};
  // The virtual address at header offset 8 decides the placement; the physical address field at
  // offset 12 is not consulted. The 0 holds the place of `physical` until the RAM check below
  // fills it.
  SegmentPlan plan{index, r.u32(header + 8), 0, r.u32(header + 4), r.u32(header + 16),
                   r.u32(header + 20)};
  const std::string name = "loadable segment " + std::to_string(index);
  // Added in 64 bits: offset 0xFFFFFFF0 with size 0x20 gives 0x100000010, which a 32-bit sum would
  // wrap to 0x10 and accept.
  if (std::uint64_t{plan.offset} + plan.file_size > file.size()) {
    fail(path, name + " reaches past the end of the file");
  }
  // parse_elf relies on this: its final resize to the memory size must only ever add zeros, not
  // cut off file bytes.
  if (plan.mem_size < plan.file_size) fail(path, name + " is smaller in memory than in the file");
  plan.physical = physical_in_ram(path, name, plan.address, plan.mem_size, ram_bytes);
  return plan;
}

// Segments may not share RAM (KSEG0 and KSEG1 reach the same RAM): one
// would overwrite the other, and disjoint segments in RAM together take no
// more memory than the RAM.
void check_no_overlap(const std::string &path, std::vector<SegmentPlan> plans) {
  // Once sorted by physical address, comparing neighbours is enough, since any overlap implies one
  // between some neighbouring pair. `plans` is a copy, so the caller keeps the table order.
  std::sort(plans.begin(), plans.end(),
            [](const SegmentPlan &a, const SegmentPlan &b) {
              return std::tie(a.physical, a.index) < std::tie(b.physical, b.index);
            });
  for (std::size_t i = 1; i < plans.size(); ++i) {
    const SegmentPlan &before = plans[i - 1];
    const SegmentPlan &after = plans[i];
    // Touching is allowed: a segment at 0x1000 of size 0x800 ends at 0x1800, so the next may start
    // at 0x1800 but not at 0x17FF.
    if (std::uint64_t{before.physical} + before.mem_size > after.physical) {
      fail(path, "loadable segments " + std::to_string(std::min(before.index, after.index)) +
                     " and " + std::to_string(std::max(before.index, after.index)) +
                     " overlap in RAM");
    }
  }
}

std::vector<SegmentPlan> plan_segments(const std::string &path,
                                       const std::vector<std::uint8_t> &file,
                                       std::uint32_t ram_bytes) {
  BigEndianReader r{file};
  const std::uint32_t table = r.u32(28);
  const std::uint16_t entry_size = r.u16(42);
  const std::uint16_t count = r.u16(44);
  if (count == 0) fail(path, "no program headers");
  // The loop below reads headers unchecked, so the whole table must fit first. Entries may be
  // larger than the standard header, and the table is walked by their stated size: two 32-byte
  // entries at offset 52 need a file of 116 bytes.
  if (entry_size < program_header_size ||
      std::uint64_t{table} + std::uint64_t{entry_size} * count > file.size()) {
    fail(path, "program header table lies outside the file");
  }
  std::vector<SegmentPlan> plans;
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t header = table + std::size_t{entry_size} * i;
    // Segments that occupy no memory place nothing.
    if (r.u32(header) != PT_LOAD || r.u32(header + 20) == 0) continue;
    // `i` counts skipped headers too, so messages give the index in the file's own table.
    plans.push_back(plan_segment(path, file, header, i, ram_bytes));
  }
  if (plans.empty()) fail(path, "no loadable segment");
  check_no_overlap(path, plans);
  return plans;
}

BootImage parse_elf(const std::string &path, const std::vector<std::uint8_t> &file,
                    std::uint32_t ram_bytes) {
  check_identification(path, file);
  BootImage image{BigEndianReader{file}.u32(24), {}};
  check_entry(path, image.entry, ram_bytes);
  const auto plans = plan_segments(path, file, ram_bytes);
  image.segments.reserve(plans.size());
  for (const auto &plan : plans) {
    Segment segment{plan.address, {}};
    // Reserving the full memory size lets the copy and the zero fill share one allocation. With
    // 0x100 file bytes and a memory size of 0x180, the last 0x80 bytes become zeros.
    segment.bytes.reserve(plan.mem_size);
    const auto first = file.begin() + plan.offset;
    segment.bytes.assign(first, first + plan.file_size);
    segment.bytes.resize(plan.mem_size, 0);
    image.segments.push_back(std::move(segment));
  }
  return image;
}

BootImage raw_image(const std::string &path, std::uint32_t address,
                    const std::vector<std::uint8_t> &file, std::uint32_t ram_bytes) {
  if (file.empty()) fail(path, "empty raw image");
  // Called only for its check; the segment keeps its virtual address.
  physical_in_ram(path, "the raw image", address, file.size(), ram_bytes);
  // The load address is also the entry, so it must be word-aligned: 0x80001002 is refused.
  check_entry(path, address, ram_bytes);
  return BootImage{address, {Segment{address, file}}};
}

}  // namespace

// For 32 MiB of RAM the bound is 32 MiB for a raw file and 33 MiB for an ELF file.
std::size_t max_image_file_size(bool raw, std::uint32_t ram_bytes) {
  return raw ? std::size_t{ram_bytes} : std::size_t{ram_bytes} + elf_file_allowance;
}

BootImage load_boot_image(const std::string &path, const std::vector<std::uint8_t> &file,
                          std::optional<std::uint32_t> raw_address, std::uint32_t ram_bytes) {
  try {
    // The presence of an address selects the raw path, not its value, so an address of 0 still
    // counts as given.
    if (raw_address) return raw_image(path, *raw_address, file, ram_bytes);
    return parse_elf(path, file, ram_bytes);
  } catch (const ImageError &) {
    // ImageError is itself a std::exception, so without this earlier handler the next one would
    // wrap a finished message in a second one.
    throw;
  } catch (const std::exception &e) {
    // What is left is the host running short (an allocation the RAM's
    // size justifies but the host cannot give).
    fail(path, std::string("cannot load the image: ") + e.what());
  }
}

}  // namespace sim
