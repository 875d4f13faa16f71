// The wrapper around a raw image, read back field by field.
#include <elf.h>

#include <cstring>

#include "image/layout.h"
#include "tests/image/tool_run.hpp"

namespace image_test {
namespace {

std::uint16_t be16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) << 8 | b.at(at + 1));
}
// The upper half is widened before the shift, because a 16-bit value promotes to signed int and
// 0x8006 << 16 would not fit. Bytes 80 06 00 00 give 0x80060000.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(be16(b, at)) << 16 | be16(b, at + 2);
}

// Fields are assembled one at a time because the file is big-endian and the host need not be; only
// e_ident, a plain byte array, is copied as it stands. The literal offsets are those of the
// 52-byte ELF32 header.
Elf32_Ehdr read_ehdr(const Bytes& b) {
  Elf32_Ehdr h{};
  std::memcpy(h.e_ident, b.data(), EI_NIDENT);
  h.e_type = be16(b, 16);
  h.e_machine = be16(b, 18);
  h.e_version = be32(b, 20);
  h.e_entry = be32(b, 24);
  h.e_phoff = be32(b, 28);
  h.e_shoff = be32(b, 32);
  h.e_flags = be32(b, 36);
  h.e_ehsize = be16(b, 40);
  h.e_phentsize = be16(b, 42);
  h.e_phnum = be16(b, 44);
  h.e_shentsize = be16(b, 46);
  h.e_shnum = be16(b, 48);
  h.e_shstrndx = be16(b, 50);
  return h;
}

// The braces fill the struct in declaration order, which for the 32-bit program header is also
// file order, with p_flags seventh, after p_memsz.
Elf32_Phdr read_phdr(const Bytes& b, std::size_t at) {
  return Elf32_Phdr{be32(b, at),      be32(b, at + 4),  be32(b, at + 8),  be32(b, at + 12),
                    be32(b, at + 16), be32(b, at + 20), be32(b, at + 24), be32(b, at + 28)};
}

Elf32_Shdr read_shdr(const Bytes& b, std::size_t at) {
  Elf32_Shdr s{};
  // Kept in file order, since entry i is read from at + 4 * i: sh_offset, entry 4, comes from byte
  // 16.
  std::uint32_t* fields[] = {&s.sh_name, &s.sh_type,   &s.sh_flags,     &s.sh_addr,
                             &s.sh_offset, &s.sh_size, &s.sh_link,      &s.sh_info,
                             &s.sh_addralign, &s.sh_entsize};
  for (std::size_t i = 0; i < 10; ++i) *fields[i] = be32(b, at + 4 * i);
  return s;
}

Elf32_Sym read_sym(const Bytes& b, std::size_t at) {
  Elf32_Sym s{};
  s.st_name = be32(b, at);
  s.st_value = be32(b, at + 4);
  s.st_size = be32(b, at + 8);
  s.st_info = b.at(at + 12);
  s.st_other = b.at(at + 13);
  s.st_shndx = be16(b, at + 14);
  return s;
}

// Reads up to the first zero byte, so the name must be terminated within the table. Offset 0 gives
// the empty string, as the table opens with a zero.
std::string name_at(const Bytes& b, std::size_t table, std::uint32_t offset) {
  return std::string(reinterpret_cast<const char*>(b.data() + table + offset));
}

// Expected layout for one raw size. For 6366053 bytes the image ends at 0x1000 + 6366053 =
// 6370149, so 3 bytes of fill put the symbol table at 6370152 (0x613368). Tables of 96, 81 and 33
// bytes then end at 6370362, rounded up to 6370364 for the section headers, and five headers of 40
// bytes end the file at 6370564.
struct WrapCase {
  std::uint32_t raw_size;
  std::uint32_t symtab_offset;
  std::uint32_t fill_before_symtab;
  std::uint32_t section_headers_offset;
  std::uint32_t file_size;
};

void PrintTo(const WrapCase& c, std::ostream* os) { *os << "raw image of " << c.raw_size; }

class WrappedFile {
 public:
  // b is declared before ehdr and so is initialised first; ehdr has to be parsed from b, as the
  // parameter has been moved from by then.
  explicit WrappedFile(Bytes bytes) : b(std::move(bytes)), ehdr(read_ehdr(b)) {}
  Elf32_Shdr section(unsigned index) const {
    return read_shdr(b, ehdr.e_shoff + index * sizeof(Elf32_Shdr));
  }
  // Section 2 is the symbol table; its header is read anew on each call to find where the 16-byte
  // entries start.
  Elf32_Sym symbol(unsigned index) const {
    return read_sym(b, section(2).sh_offset + index * sizeof(Elf32_Sym));
  }
  Bytes b;
  Elf32_Ehdr ehdr;
};

class ElfWrap : public ToolTest, public ::testing::WithParamInterface<WrapCase> {
 protected:
  // Wraps the raw image and hands back the wrapper's bytes.
  Bytes wrap(const Bytes& raw) {
    const fs::path raw_path = put("loader.bin", raw);
    const Outcome r = run(ELF_WRAP, {raw_path, elf_path()});
    // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot be used in a
    // function that returns a value.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return read_file(elf_path());
  }
  fs::path elf_path() const { return file("loader.elf"); }
};

// The present image's size, the three sizes that leave 3, 2 and 1 bytes to
// the next multiple of 4, and the largest image that fits the room.
INSTANTIATE_TEST_SUITE_P(Sizes, ElfWrap,
                         ::testing::Values(WrapCase{6366052, 0x613364, 0, 6370360, 6370560},
                                           WrapCase{6366053, 0x613368, 3, 6370364, 6370564},
                                           WrapCase{6366054, 0x613368, 2, 6370364, 6370564},
                                           WrapCase{6366055, 0x613368, 1, 6370364, 6370564},
                                           WrapCase{24772608, 0x17A1000, 0, 24776916,
                                                    24777116}));

TEST_P(ElfWrap, LaysOutTheFileAsTabled) {
  const WrapCase c = GetParam();
  const Bytes raw = pattern_bytes(c.raw_size);
  const WrappedFile f(wrap(raw));
  const Bytes& b = f.b;
  // Fatal, because the iterator ranges and memcmp calls below rely on the file being as long as
  // the table says.
  ASSERT_EQ(b.size(), c.file_size);

  const unsigned char ident[EI_NIDENT] = {0x7F, 'E', 'L', 'F', 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(f.ehdr.e_ident, ident, EI_NIDENT), 0);
  EXPECT_EQ(f.ehdr.e_type, 2);
  EXPECT_EQ(f.ehdr.e_machine, 8);
  EXPECT_EQ(f.ehdr.e_version, 1u);
  EXPECT_EQ(f.ehdr.e_entry, 0x80060000u);
  EXPECT_EQ(f.ehdr.e_phoff, 52u);
  EXPECT_EQ(f.ehdr.e_shoff, c.section_headers_offset);
  EXPECT_EQ(f.ehdr.e_flags, 0u);
  EXPECT_EQ(f.ehdr.e_ehsize, 52);
  EXPECT_EQ(f.ehdr.e_phentsize, 32);
  EXPECT_EQ(f.ehdr.e_phnum, 1);
  EXPECT_EQ(f.ehdr.e_shentsize, 40);
  EXPECT_EQ(f.ehdr.e_shnum, 5);
  EXPECT_EQ(f.ehdr.e_shstrndx, 4);

  const Elf32_Phdr p = read_phdr(b, 52);
  EXPECT_EQ(p.p_type, 1u);
  EXPECT_EQ(p.p_offset, 0x1000u);
  EXPECT_EQ(p.p_vaddr, 0x80060000u);
  EXPECT_EQ(p.p_paddr, 0x80060000u);
  EXPECT_EQ(p.p_filesz, c.raw_size);
  EXPECT_EQ(p.p_memsz, c.raw_size);
  EXPECT_EQ(p.p_flags, 5u);
  EXPECT_EQ(p.p_align, 0x1000u);

  // The headers end at 52 + 32 = 84; from there to the image at 0x1000 there must be only zero
  // fill.
  EXPECT_TRUE(std::all_of(b.begin() + 84, b.begin() + 0x1000, [](auto v) { return v == 0; }));
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), b.begin() + 0x1000)) << ".text is not the raw image";
  EXPECT_EQ(c.symtab_offset - (0x1000 + c.raw_size), c.fill_before_symtab);
  EXPECT_TRUE(std::all_of(b.begin() + 0x1000 + c.raw_size, b.begin() + c.symtab_offset,
                          [](auto v) { return v == 0; }));

  struct SectionRow {
    std::uint32_t name, type, flags, addr, offset, size, link, info, align, entsize;
  };
  // Names are offsets into the string compared below: .symtab at 1, .strtab at 9, .shstrtab at 17,
  // .text at 27. The symbol table's size 96 is six 16-byte entries, its link 3 selects the string
  // table, and its info 2 is the index of the first global symbol, so adding a local symbol
  // changes it.
  const SectionRow rows[] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {27, 1, 6, 0x80060000, 0x1000, c.raw_size, 0, 0, 1, 0},
      {1, 2, 0, 0, c.symtab_offset, 96, 3, 2, 4, 16},
      {9, 3, 0, 0, c.symtab_offset + 96, 81, 0, 0, 1, 0},
      {17, 3, 0, 0, c.symtab_offset + 96 + 81, 33, 0, 0, 1, 0},
  };
  for (unsigned i = 0; i < 5; ++i) {
    SCOPED_TRACE("section " + std::to_string(i));
    const Elf32_Shdr s = f.section(i);
    const SectionRow& r = rows[i];
    EXPECT_EQ(s.sh_name, r.name);
    EXPECT_EQ(s.sh_type, r.type);
    EXPECT_EQ(s.sh_flags, r.flags);
    EXPECT_EQ(s.sh_addr, r.addr);
    EXPECT_EQ(s.sh_offset, r.offset);
    EXPECT_EQ(s.sh_size, r.size);
    EXPECT_EQ(s.sh_link, r.link);
    EXPECT_EQ(s.sh_info, r.info);
    EXPECT_EQ(s.sh_addralign, r.align);
    EXPECT_EQ(s.sh_entsize, r.entsize);
  }

  const std::uint32_t shstrtab = c.symtab_offset + 96 + 81;
  // The literal's implicit terminator is the 33rd byte, closing .text, and is part of the
  // comparison.
  const char shstrtab_bytes[] = "\0.symtab\0.strtab\0.shstrtab\0.text";
  EXPECT_EQ(std::memcmp(b.data() + shstrtab, shstrtab_bytes, 33), 0);
  const std::uint32_t strtab = c.symtab_offset + 96;
  const char strtab_bytes[] =
      "\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end";
  EXPECT_EQ(std::memcmp(b.data() + strtab, strtab_bytes, 81), 0);
  const std::uint32_t end_of_strings = shstrtab + 33;
  // The three tables take 210 bytes from a multiple of 4, so each case has 2 bytes of fill here.
  EXPECT_TRUE(std::all_of(b.begin() + end_of_strings, b.begin() + c.section_headers_offset,
                          [](auto v) { return v == 0; }));

  struct SymbolRow {
    std::uint32_t name;
    const char* text;
    std::uint32_t value;
    unsigned char bind, type;
    std::uint16_t shndx;
  };
  // Locals come first, as the info value 2 above requires. Index 0xFFF1 is SHN_ABS: the size
  // symbol holds a number, not an address within a section.
  const SymbolRow symbols[] = {
      {0, "", 0, STB_LOCAL, STT_NOTYPE, 0},
      {0, "", 0x80060000, STB_LOCAL, STT_SECTION, 1},
      {1, "startup", 0x80060000, STB_GLOBAL, STT_NOTYPE, 1},
      {9, "_binary_loader_bin_size", c.raw_size, STB_GLOBAL, STT_NOTYPE, 0xFFF1},
      {33, "_binary_loader_bin_start", 0x80060000, STB_GLOBAL, STT_NOTYPE, 1},
      {58, "_binary_loader_bin_end", 0x80060000 + c.raw_size, STB_GLOBAL, STT_NOTYPE, 1},
  };
  for (unsigned i = 0; i < 6; ++i) {
    SCOPED_TRACE("symbol " + std::to_string(i));
    const Elf32_Sym s = f.symbol(i);
    const SymbolRow& r = symbols[i];
    EXPECT_EQ(s.st_name, r.name);
    EXPECT_EQ(name_at(b, strtab, s.st_name), r.text);
    EXPECT_EQ(s.st_value, r.value);
    EXPECT_EQ(s.st_size, 0u);
    EXPECT_EQ(ELF32_ST_BIND(s.st_info), r.bind);
    EXPECT_EQ(ELF32_ST_TYPE(s.st_info), r.type);
    EXPECT_EQ(s.st_other, STV_DEFAULT);
    EXPECT_EQ(s.st_shndx, r.shndx);
  }
}

// Every address the file holds lies in the loaded segment (its end
// included), never in the link range the code was linked for.
TEST_P(ElfWrap, HoldsOnlyLoadAddresses) {
  const WrapCase c = GetParam();
  const WrappedFile f(wrap(pattern_bytes(c.raw_size)));
  const Elf32_Phdr p = read_phdr(f.b, 52);
  std::vector<std::uint32_t> addresses = {f.ehdr.e_entry, p.p_vaddr, p.p_paddr,
                                          f.section(1).sh_addr};
  // Symbol 0 is the null entry and symbol 3 holds the image's size, so neither is an address.
  for (unsigned i : {1, 2, 4, 5}) addresses.push_back(f.symbol(i).st_value);
  for (std::uint32_t a : addresses) {
    EXPECT_GE(a, layout::load_address) << std::hex << a;
    // Inclusive, because _binary_loader_bin_end is one past the last byte. In the largest case it
    // is 0x80060000 + 24772608 = 0x81800000.
    EXPECT_LE(a, layout::load_address + c.raw_size) << std::hex << a;
  }
}

TEST_P(ElfWrap, ReadsBackCleanlyWithBinutils) {
  const WrapCase c = GetParam();
  wrap(pattern_bytes(c.raw_size));
  const Outcome readelf = run(MIPS_READELF, {"-a", "-W", elf_path()});
  EXPECT_EQ(readelf.status, 0);
  // readelf prints its warnings to stderr, so an empty stderr asks for more than a zero exit
  // status does.
  EXPECT_EQ(readelf.err, "");
  EXPECT_NE(readelf.out.find("_binary_loader_bin_end"), std::string::npos) << readelf.out;
}

}  // namespace
}  // namespace image_test
