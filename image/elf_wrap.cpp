// elf-wrap RAW ELF_OUT
//
// Wraps the raw image (the bytes linked to run at the link address) in the
// ELF32 big-endian MIPS executable that the board's boot monitor loads: one
// read-execute segment at the load address holding the raw image unchanged,
// entered at its first byte, with the symbols that describe the image.
// Every address in the file is a load address. The file is written field by
// field here rather than by the toolchain, so that its layout does not move
// with the version of binutils at hand.
#include <elf.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "image/layout.h"
#include "image/tool_io.hpp"

namespace {

using tool_io::Bytes;
using tool_io::Fault;

constexpr std::uint32_t text_offset = 0x1000;
constexpr std::uint32_t segment_alignment = 0x1000;
constexpr std::uint16_t section_count = 5;
constexpr std::uint16_t shstrtab_index = 4;
constexpr std::uint16_t text_index = 1;
constexpr std::uint16_t strtab_index = 3;
constexpr std::uint32_t symbol_count = 6;
// Symbols 0 and 1 are local; the global ones start here.
constexpr std::uint32_t first_global_symbol = 2;

constexpr std::uint32_t round_up(std::uint32_t value, std::uint32_t multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

// NUL-separated names behind a leading NUL, each added name's offset kept.
class StringTable {
 public:
  StringTable() : bytes_(1, '\0') {}
  std::uint32_t add(const std::string& name) {
    auto offset = static_cast<std::uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    bytes_.push_back('\0');
    return offset;
  }
  const std::vector<char>& bytes() const { return bytes_; }
  std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }

 private:
  std::vector<char> bytes_;
};

// Appends fields most significant byte first, whatever the host's order.
class BigEndianWriter {
 public:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v >> 8));
    u8(static_cast<std::uint8_t>(v));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
  }
  template <typename Byte>
  void raw(const std::vector<Byte>& bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }
  void zero_fill_to(std::uint32_t offset) { out_.resize(offset, 0); }
  std::uint32_t offset() const { return static_cast<std::uint32_t>(out_.size()); }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
};

void put(BigEndianWriter& w, const Elf32_Ehdr& h) {
  for (unsigned char c : h.e_ident) w.u8(c);
  w.u16(h.e_type);
  w.u16(h.e_machine);
  w.u32(h.e_version);
  w.u32(h.e_entry);
  w.u32(h.e_phoff);
  w.u32(h.e_shoff);
  w.u32(h.e_flags);
  w.u16(h.e_ehsize);
  w.u16(h.e_phentsize);
  w.u16(h.e_phnum);
  w.u16(h.e_shentsize);
  w.u16(h.e_shnum);
  w.u16(h.e_shstrndx);
}

void put(BigEndianWriter& w, const Elf32_Phdr& p) {
  w.u32(p.p_type);
  w.u32(p.p_offset);
  w.u32(p.p_vaddr);
  w.u32(p.p_paddr);
  w.u32(p.p_filesz);
  w.u32(p.p_memsz);
  w.u32(p.p_flags);
  w.u32(p.p_align);
}

void put(BigEndianWriter& w, const Elf32_Shdr& s) {
  w.u32(s.sh_name);
  w.u32(s.sh_type);
  w.u32(s.sh_flags);
  w.u32(s.sh_addr);
  w.u32(s.sh_offset);
  w.u32(s.sh_size);
  w.u32(s.sh_link);
  w.u32(s.sh_info);
  w.u32(s.sh_addralign);
  w.u32(s.sh_entsize);
}

void put(BigEndianWriter& w, const Elf32_Sym& s) {
  w.u32(s.st_name);
  w.u32(s.st_value);
  w.u32(s.st_size);
  w.u8(s.st_info);
  w.u8(s.st_other);
  w.u16(s.st_shndx);
}

// Where each piece lies in the file for a raw image of `raw_size` bytes.
struct FileLayout {
  std::uint32_t raw_size;
  std::uint32_t symtab_offset;
  std::uint32_t strtab_offset;
  std::uint32_t shstrtab_offset;
  std::uint32_t section_headers_offset;
};

struct Names {
  StringTable strtab;
  StringTable shstrtab;
  std::uint32_t startup, bin_size, bin_start, bin_end;
  std::uint32_t symtab_section, strtab_section, shstrtab_section, text_section;
};

// The order of the names fixes their offsets, and so the file's bytes.
Names make_names() {
  Names n;
  n.startup = n.strtab.add("startup");
  n.bin_size = n.strtab.add("_binary_loader_bin_size");
  n.bin_start = n.strtab.add("_binary_loader_bin_start");
  n.bin_end = n.strtab.add("_binary_loader_bin_end");
  n.symtab_section = n.shstrtab.add(".symtab");
  n.strtab_section = n.shstrtab.add(".strtab");
  n.shstrtab_section = n.shstrtab.add(".shstrtab");
  n.text_section = n.shstrtab.add(".text");
  return n;
}

FileLayout lay_out(std::uint32_t raw_size, const Names& names) {
  FileLayout f{};
  f.raw_size = raw_size;
  f.symtab_offset = round_up(text_offset + raw_size, 4);
  f.strtab_offset = f.symtab_offset + symbol_count * sizeof(Elf32_Sym);
  f.shstrtab_offset = f.strtab_offset + names.strtab.size();
  f.section_headers_offset = round_up(f.shstrtab_offset + names.shstrtab.size(), 4);
  return f;
}

Elf32_Ehdr elf_header(const FileLayout& f) {
  Elf32_Ehdr h{};
  h.e_ident[EI_MAG0] = ELFMAG0;
  h.e_ident[EI_MAG1] = ELFMAG1;
  h.e_ident[EI_MAG2] = ELFMAG2;
  h.e_ident[EI_MAG3] = ELFMAG3;
  h.e_ident[EI_CLASS] = ELFCLASS32;
  h.e_ident[EI_DATA] = ELFDATA2MSB;
  h.e_ident[EI_VERSION] = EV_CURRENT;
  h.e_ident[EI_OSABI] = ELFOSABI_SYSV;
  h.e_ident[EI_ABIVERSION] = 0;
  h.e_type = ET_EXEC;
  h.e_machine = EM_MIPS;
  h.e_version = EV_CURRENT;
  h.e_entry = layout::load_address;
  h.e_phoff = sizeof(Elf32_Ehdr);
  h.e_shoff = f.section_headers_offset;
  h.e_flags = 0;
  h.e_ehsize = sizeof(Elf32_Ehdr);
  h.e_phentsize = sizeof(Elf32_Phdr);
  h.e_phnum = 1;
  h.e_shentsize = sizeof(Elf32_Shdr);
  h.e_shnum = section_count;
  h.e_shstrndx = shstrtab_index;
  return h;
}

// The boot monitor loads the segment as it is: memory size equals file
// size, and nothing is zero-filled.
Elf32_Phdr program_header(const FileLayout& f) {
  Elf32_Phdr p{};
  p.p_type = PT_LOAD;
  p.p_offset = text_offset;
  p.p_vaddr = layout::load_address;
  p.p_paddr = layout::load_address;
  p.p_filesz = f.raw_size;
  p.p_memsz = f.raw_size;
  p.p_flags = PF_R | PF_X;
  p.p_align = segment_alignment;
  return p;
}

Elf32_Sym symbol(std::uint32_t name, std::uint32_t value, unsigned char binding,
                 unsigned char type, std::uint16_t section) {
  Elf32_Sym s{};
  s.st_name = name;
  s.st_value = value;
  s.st_size = 0;
  s.st_info = static_cast<unsigned char>(ELF32_ST_INFO(binding, type));
  s.st_other = STV_DEFAULT;
  s.st_shndx = section;
  return s;
}

std::vector<Elf32_Sym> symbols(const FileLayout& f, const Names& n) {
  const std::uint32_t start = layout::load_address;
  return {
      symbol(0, 0, STB_LOCAL, STT_NOTYPE, SHN_UNDEF),
      symbol(0, start, STB_LOCAL, STT_SECTION, text_index),
      symbol(n.startup, start, STB_GLOBAL, STT_NOTYPE, text_index),
      symbol(n.bin_size, f.raw_size, STB_GLOBAL, STT_NOTYPE, SHN_ABS),
      symbol(n.bin_start, start, STB_GLOBAL, STT_NOTYPE, text_index),
      symbol(n.bin_end, start + f.raw_size, STB_GLOBAL, STT_NOTYPE, text_index),
  };
}

Elf32_Shdr section(std::uint32_t name, std::uint32_t type, std::uint32_t flags,
                   std::uint32_t address, std::uint32_t offset, std::uint32_t size,
                   std::uint32_t alignment) {
  Elf32_Shdr s{};
  s.sh_name = name;
  s.sh_type = type;
  s.sh_flags = flags;
  s.sh_addr = address;
  s.sh_offset = offset;
  s.sh_size = size;
  s.sh_addralign = alignment;
  return s;
}

std::vector<Elf32_Shdr> section_headers(const FileLayout& f, const Names& n) {
  Elf32_Shdr symtab = section(n.symtab_section, SHT_SYMTAB, 0, 0, f.symtab_offset,
                              symbol_count * sizeof(Elf32_Sym), 4);
  symtab.sh_link = strtab_index;
  symtab.sh_info = first_global_symbol;
  symtab.sh_entsize = sizeof(Elf32_Sym);
  return {
      Elf32_Shdr{},
      // The raw image is a byte run, not an aligned code object: alignment 1.
      section(n.text_section, SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, layout::load_address,
              text_offset, f.raw_size, 1),
      symtab,
      section(n.strtab_section, SHT_STRTAB, 0, 0, f.strtab_offset, n.strtab.size(), 1),
      section(n.shstrtab_section, SHT_STRTAB, 0, 0, f.shstrtab_offset, n.shstrtab.size(), 1),
  };
}

Bytes wrap(const Bytes& raw) {
  const Names names = make_names();
  const FileLayout f = lay_out(static_cast<std::uint32_t>(raw.size()), names);
  BigEndianWriter w;
  put(w, elf_header(f));
  put(w, program_header(f));
  w.zero_fill_to(text_offset);
  w.raw(raw);
  w.zero_fill_to(f.symtab_offset);
  for (const Elf32_Sym& s : symbols(f, names)) put(w, s);
  w.raw(names.strtab.bytes());
  w.raw(names.shstrtab.bytes());
  w.zero_fill_to(f.section_headers_offset);
  for (const Elf32_Shdr& s : section_headers(f, names)) put(w, s);
  return w.take();
}

std::string hex(std::uint32_t value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// The start-up copies the loaded image, and the gap up to the static area's
// 32-byte boundary, upward from the load address; that copy must stay below
// the link address, where it writes.
void check_raw(const std::string& path, const Bytes& raw) {
  if (raw.empty()) throw Fault(path, "is empty");
  if (raw.size() > layout::kernel_room ||
      round_up(static_cast<std::uint32_t>(raw.size()), layout::cache_line) >
          layout::kernel_room)
    throw Fault(path, "is too large: loaded at " + hex(layout::load_address) +
                          ", its copy would reach the link address " +
                          hex(layout::link_address) + " (at most " +
                          std::to_string(layout::kernel_room) + " bytes)");
}

void wrap_file(char** arguments) {
  const std::string raw_path = arguments[0];
  const std::string elf_path = arguments[1];
  const Bytes raw = tool_io::read_whole(raw_path, layout::kernel_room);
  check_raw(raw_path, raw);
  tool_io::write_atomically(elf_path, wrap(raw));
}

}  // namespace

int main(int argc, char** argv) {
  return tool_io::run_tool("elf-wrap", "RAW ELF_OUT", 2, argc, argv, wrap_file);
}
