#include "sim/elf_loader.hpp"

#include <elf.h>

#include <fstream>
#include <iterator>

namespace sim {
namespace {

constexpr std::size_t elf_header_size = sizeof(Elf32_Ehdr);
constexpr std::size_t program_header_size = sizeof(Elf32_Phdr);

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

[[noreturn]] void fail(const std::string &path, const std::string &what) {
  throw ImageError(path + ": " + what);
}

void check_identification(const std::string &path, const std::vector<std::uint8_t> &file) {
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

Segment read_segment(const std::string &path, const std::vector<std::uint8_t> &file,
                     std::size_t header) {
  BigEndianReader r{file};
  const std::uint32_t offset = r.u32(header + 4);
  const std::uint32_t vaddr = r.u32(header + 8);
  const std::uint32_t file_size = r.u32(header + 16);
  const std::uint32_t mem_size = r.u32(header + 20);
  if (std::uint64_t{offset} + file_size > file.size()) {
    fail(path, "a loadable segment reaches past the end of the file");
  }
  if (mem_size < file_size) fail(path, "a loadable segment is smaller in memory than in the file");
  Segment segment{vaddr, {}};
  segment.bytes.assign(file.begin() + offset, file.begin() + offset + file_size);
  segment.bytes.resize(mem_size, 0);
  return segment;
}

}  // namespace

std::vector<std::uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ImageError(path + ": cannot open file");
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) throw ImageError(path + ": cannot read file");
  return bytes;
}

BootImage parse_elf(const std::string &path, const std::vector<std::uint8_t> &file) {
  check_identification(path, file);
  BigEndianReader r{file};
  BootImage image{r.u32(24), {}};
  const std::uint32_t table = r.u32(28);
  const std::uint16_t entry_size = r.u16(42);
  const std::uint16_t count = r.u16(44);
  if (count == 0) fail(path, "no program headers");
  if (entry_size < program_header_size ||
      std::uint64_t{table} + std::uint64_t{entry_size} * count > file.size()) {
    fail(path, "program header table lies outside the file");
  }
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t header = table + std::size_t{entry_size} * i;
    // Segments that occupy no memory place nothing.
    if (r.u32(header) != PT_LOAD || r.u32(header + 20) == 0) continue;
    image.segments.push_back(read_segment(path, file, header));
  }
  if (image.segments.empty()) fail(path, "no loadable segment");
  return image;
}

BootImage raw_image(std::uint32_t address, std::vector<std::uint8_t> bytes) {
  BootImage image{address, {}};
  image.segments.push_back({address, std::move(bytes)});
  return image;
}

BootImage load_boot_image(const std::string &path, const std::vector<std::uint8_t> &file,
                          std::optional<std::uint32_t> raw_address, std::uint32_t) {
  if (raw_address) return raw_image(*raw_address, file);
  return parse_elf(path, file);
}

}  // namespace sim
