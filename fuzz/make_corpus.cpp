// Writes the fuzz targets' seed corpus: each file a known case, named for
// what it is, made deterministically (fixed inputs, fixed encoder settings).
// fuzz/make-corpus builds and runs this; its output is committed under
// fuzz/corpus/<target>/.
//
//   fuzz-make-corpus OUT_DIR    writes OUT_DIR/decode_stream/*.lzma and
//                               OUT_DIR/board_sim_input/*
#include <lzma.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "LzmaEnc.h"
#include "image/layout.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// An LZMA-alone header is one property byte, a 4-byte dictionary size and an 8-byte little-endian
// output size, so the size field starts at offset 5 and the coded data at 13.
constexpr std::size_t header_bytes = 13;
constexpr std::size_t size_field_offset = 5;
// All ones in the size field means that no size is recorded and an end marker has to end the data.
constexpr std::uint64_t size_unknown = ~std::uint64_t{0};

// The stream is tested once, after the write: a failed open already leaves it in a failed state,
// so a missing directory throws here as well.
void write(const fs::path &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error(path.string() + ": cannot write");
}

// About 3 KB of words picked by a fixed linear congruential sequence: enough
// literals, matches and repeated distances to reach most of the decoder.
Bytes sample_text() {
  static const char *const words[] = {"kernel", "stream", "byte", "entry", "0x80060000",
                                      "RAM", "decode", "the", "a", "of", "\n"};
  std::string text;
  std::uint32_t state = 1;
  // The length is tested before each word, so the last one may overshoot: the text ends between
  // 3000 and 3010 characters, as the longest word and its blank take 11.
  while (text.size() < 3000) {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every host. From state
    // 1 the first step gives 1015568748, whose upper half is 15496; 15496 % 11 = 8 picks "a".
    state = state * 1664525u + 1013904223u;
    // The index comes from the upper 16 bits because the low bits of such a generator repeat after
    // very short periods.
    text += words[(state >> 16) % (sizeof words / sizeof *words)];
    text += ' ';
  }
  return Bytes(text.begin(), text.end());
}

// ---- streams ----

struct Properties {
  // The format allows lc 0..8, lp 0..4 and pb 0..4. liblzma also wants lc + lp to be at most 4, so
  // a set such as {8, 4, 4} has to go through sdk_alone.
  int lc, lp, pb;
};

// The encoder behind `xz --format=lzma`: no recorded size, an end marker.
Bytes xz_alone(const Bytes &input, Properties p) {
  lzma_options_lzma options;
  // The preset call returns true on failure. It fills in every option, so lc, lp and pb must be
  // set after it.
  if (lzma_lzma_preset(&options, 6)) throw std::runtime_error("liblzma: no preset 6");
  options.lc = static_cast<std::uint32_t>(p.lc);
  options.lp = static_cast<std::uint32_t>(p.lp);
  options.pb = static_cast<std::uint32_t>(p.pb);
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&strm, &options) != LZMA_OK) throw std::runtime_error("liblzma: encoder");
  // The extra 1024 bytes hold the header and the end marker, which are written even for empty
  // input.
  Bytes out(input.size() + 1024);
  strm.next_in = input.data();
  strm.avail_in = input.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  // The whole input is encoded in one call. LZMA_STREAM_END comes back only when everything, end
  // marker included, fitted into `out`; too little room throws here and never yields a cut stream.
  if (lzma_code(&strm, LZMA_FINISH) != LZMA_STREAM_END) throw std::runtime_error("liblzma: code");
  out.resize(out.size() - strm.avail_out);
  lzma_end(&strm);
  return out;
}

// The SDK hands the allocator object to both callbacks as the first argument; they need no state
// and ignore it.
void *sdk_alloc(void *, std::size_t size) { return std::malloc(size); }
void sdk_free(void *, void *address) { std::free(address); }
ISzAlloc sdk_allocator = {sdk_alloc, sdk_free};

// The LZMA SDK's encoder with the input's size recorded in the header.
Bytes sdk_alone(const Bytes &input, Properties p, bool end_marker) {
  CLzmaEncProps props;
  // Init gives every field its default and must run before the assignments below, which it would
  // overwrite.
  LzmaEncProps_Init(&props);
  props.level = 9;
  // 64 KiB is far more than the sample text, so a match can reach back to the text's first byte.
  props.dictSize = 1u << 16;
  props.lc = p.lc;
  props.lp = p.lp;
  props.pb = p.pb;
  props.writeEndMark = end_marker ? 1 : 0;
  props.numThreads = 1;
  Bytes stream(header_bytes + input.size() + input.size() / 2 + 1024);
  // Both sizes go in as the room available and come back as the bytes written. The SDK's property
  // block is 5 bytes, the property byte and the dictionary size, and fills the header exactly up
  // to the size field.
  SizeT props_size = LZMA_PROPS_SIZE;
  SizeT data_size = stream.size() - header_bytes;
  if (LzmaEncode(stream.data() + header_bytes, &data_size, input.data(), input.size(), &props,
                 stream.data(), &props_size, props.writeEndMark, nullptr, &sdk_allocator,
                 &sdk_allocator) != SZ_OK)
    throw std::runtime_error("LZMA SDK: encoder");
  stream.resize(header_bytes + data_size);
  // LzmaEncode leaves the size field to its caller. A size of 3000 (0x0BB8) is stored as B8 0B and
  // six zero bytes.
  for (unsigned i = 0; i < 8; ++i)
    stream[size_field_offset + i] = static_cast<std::uint8_t>(std::uint64_t{input.size()} >> (8 * i));
  return stream;
}

// Changes only what the header claims; the coded data stays as it was. The stream is taken by
// value, so the caller's copy can serve for further variants.
Bytes with_size(Bytes stream, std::uint64_t size) {
  for (unsigned i = 0; i < 8; ++i)
    stream[size_field_offset + i] = static_cast<std::uint8_t>(size >> (8 * i));
  return stream;
}

// The property byte is lc + 9 * lp + 45 * pb: {3, 0, 2} gives 93, and the largest valid set {8, 4,
// 4} gives 224, which makes 225 the first invalid value.
Bytes with_property(Bytes stream, std::uint8_t property) {
  stream[0] = property;
  return stream;
}

Bytes first_half(const Bytes &stream) { return Bytes(stream.begin(), stream.begin() + stream.size() / 2); }

// The stream must hold at least 13 bytes; both encoders' results do.
Bytes header_of(const Bytes &stream) { return Bytes(stream.begin(), stream.begin() + header_bytes); }

// One bit in the middle of the range-coded data, well clear of its start.
Bytes bit_flipped(Bytes stream) {
  // For a stream of 1013 bytes this is byte 13 + 500 = 513. The header stays intact, so the damage
  // is met by the decoding core and not by the header step.
  stream[header_bytes + (stream.size() - header_bytes) / 2] ^= 0x10;
  return stream;
}

// Three encodings of the same text are made once, and most cases are one of them with a single
// thing altered, so a case differs from a known good stream only in what its name says.
void write_streams(const fs::path &dir) {
  const Bytes text = sample_text();
  const Bytes xz_text = xz_alone(text, {3, 0, 2});
  const Bytes sdk_text = sdk_alone(text, {3, 0, 2}, false);
  const Bytes sdk_text_marker = sdk_alone(text, {3, 0, 2}, true);
  const struct {
    const char *name;
    Bytes stream;
  } streams[] = {
      {"xz_text_unknown_size", xz_text},
      {"xz_text_lc0_lp4_pb0", xz_alone(text, {0, 4, 0})},
      {"xz_empty_end_marker_only", xz_alone({}, {3, 0, 2})},
      {"xz_text_cut_in_half", first_half(xz_text)},
      {"xz_text_bit_flipped", bit_flipped(xz_text)},
      {"sdk_text_sized", sdk_text},
      {"sdk_text_sized_end_marker", sdk_text_marker},
      {"sdk_text_end_marker_before_declared_size", with_size(sdk_text_marker, text.size() + 100)},
      {"sdk_text_size_all_ones_end_marker", with_size(sdk_text_marker, size_unknown)},
      {"sdk_empty_size_0", sdk_alone({}, {3, 0, 2}, false)},
      {"sdk_text_lc8_lp4_pb4", sdk_alone(text, {8, 4, 4}, false)},
      {"sdk_text_cut_in_half", first_half(sdk_text)},
      {"sdk_text_bit_flipped", bit_flipped(sdk_text)},
      {"sdk_text_size_one_short", with_size(sdk_text, text.size() - 1)},
      {"sdk_text_size_one_over", with_size(sdk_text, text.size() + 1)},
      {"properties_225", with_property(sdk_text, 225)},
      {"properties_255", with_property(sdk_text, 255)},
      {"size_kernel_room", with_size(sdk_text, layout::kernel_room)},
      {"size_kernel_room_plus_1", with_size(sdk_text, layout::kernel_room + 1ull)},
      {"size_low_half_all_ones", with_size(sdk_text, 0xFFFFFFFFull)},
      {"size_high_half_all_ones", with_size(sdk_text, 0xFFFFFFFF00000000ull)},
      {"header_only_sized", header_of(sdk_text)},
      {"header_only_unknown_size", header_of(xz_text)},
  };
  for (const auto &s : streams)
    write(dir / (std::string(s.name) + ".lzma"), s.stream);
}

// ---- board-sim inputs ----

void put_be(Bytes &out, std::uint32_t value, unsigned bytes) {
  // Counts from the most significant byte down; the test comes before the decrement, so the body
  // sees bytes - 1 to 0. A value of 0x1234 in 2 bytes is appended as 12 34.
  for (unsigned i = bytes; i-- > 0;)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// `offset` counts from the payload's start and is ignored when file_size is 0. Nothing ties
// mem_size to file_size, so contradictory headers can be built.
struct ProgramHeader {
  std::uint32_t vaddr, offset, file_size, mem_size;
};

constexpr std::uint32_t elf_header_size = 52;
constexpr std::uint32_t program_header_size = 32;
constexpr std::uint32_t pt_load = 1;
constexpr std::uint32_t load = layout::load_address;
// A branch to itself and its delay slot: a program that halts at once.
const Bytes halt_program = {0x10, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};

// declared_count lets the ELF header claim more program headers than are written; the table itself
// always has one entry for each element of `segments`.
struct Elf {
  std::uint32_t entry = load;
  std::vector<ProgramHeader> segments;
  Bytes payload;                  // behind the program header table
  std::uint16_t declared_count = 0;  // 0: the table's real size
};

// A big-endian MIPS ELF32 executable: header, program headers, payload.
// Offsets in `segments` are taken from the payload's start.
Bytes elf(const Elf &e) {
  // With one segment the payload starts at 52 + 32 = 84, with two at 116.
  const std::uint32_t payload_at = elf_header_size + program_header_size * e.segments.size();
  // The identification bytes say 32-bit (1), big-endian (2), version 1; the padding brings them to
  // 16.
  Bytes out = {0x7F, 'E', 'L', 'F', 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put_be(out, 2, 2);  // ET_EXEC
  put_be(out, 8, 2);  // EM_MIPS
  put_be(out, 1, 4);  // EV_CURRENT
  put_be(out, e.entry, 4);
  put_be(out, elf_header_size, 4);  // program headers right behind
  put_be(out, 0, 4);                // no section headers
  put_be(out, 0x70001001, 4);       // MIPS32r2, noreorder
  put_be(out, elf_header_size, 2);
  put_be(out, program_header_size, 2);
  put_be(out, e.declared_count ? e.declared_count : e.segments.size(), 2);
  put_be(out, 40, 2);
  put_be(out, 0, 2);
  put_be(out, 0, 2);
  for (const ProgramHeader &p : e.segments) {
    put_be(out, pt_load, 4);
    // A segment without file bytes gets offset 0, so its offset cannot be the reason for a
    // rejection.
    put_be(out, p.file_size ? payload_at + p.offset : 0, 4);
    put_be(out, p.vaddr, 4);
    // Dropping the top three bits gives the physical address: 0x80060000 and 0xA0060000 both
    // become 0x00060000.
    put_be(out, p.vaddr & 0x1FFFFFFF, 4);
    put_be(out, p.file_size, 4);
    put_be(out, p.mem_size, 4);
    put_be(out, 7, 4);  // RWX
    put_be(out, 16, 4);
  }
  out.insert(out.end(), e.payload.begin(), e.payload.end());
  return out;
}

// Must stay below halt_program: objects in one source file are initialised in the order of their
// definitions, and this one reads the other's size.
const std::uint32_t halt_size = static_cast<std::uint32_t>(halt_program.size());

// One 8-byte segment with the entry at its first instruction. The cases below start from this
// valid image and spoil or move one property.
Elf halting_at(std::uint32_t address) {
  return Elf{address, {{address, 0, halt_size, halt_size}}, halt_program};
}

// The fuzz target's input: the option block's length, the NUL-separated
// words, the image file's bytes.
Bytes sim_input(const std::vector<std::string> &words, const Bytes &image) {
  Bytes block;
  for (const std::string &w : words) {
    block.insert(block.end(), w.begin(), w.end());
    // Every word gets its NUL, the last one too, so even an empty word survives the target's
    // splitting.
    block.push_back(0);
  }
  // The length travels in a single byte; a longer block would wrap and push option bytes into the
  // image.
  if (block.size() > 0xFF) throw std::runtime_error("option block longer than 255 bytes");
  Bytes out = {static_cast<std::uint8_t>(block.size())};
  out.insert(out.end(), block.begin(), block.end());
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

void write_sim_inputs(const fs::path &dir) {
  const std::string name = "loader.elf";
  const Bytes good = elf(halting_at(load));
  // One byte less than 4 GiB, the most a 32-bit size field can hold. Added to the load address it
  // passes 32 bits, so a sum kept in 32 bits would wrap to a small value.
  const std::uint32_t four_gib = 0xFFFFFFFFu;
  const ProgramHeader huge = {load, 0, 0, four_gib};

  Elf entry_last_word = halting_at(load);
  // The last word of 32 MiB in KSEG0: physical 0x01FFFFFC + 4 = 0x02000000. The segment stays at
  // the load address, so only the entry touches the limit.
  entry_last_word.entry = 0x81FFFFFC;
  // 8 bytes from physical 0x01FFFFF8 end exactly at 0x02000000, the last position that still fits.
  Elf at_ram_end = halting_at(0x81FFFFF8);
  Elf past_ram_end = halting_at(0x81FFFFF8);
  // The file part still fits; only the memory size runs 8 bytes past the end of RAM.
  past_ram_end.segments[0].mem_size = 16;
  Elf overlap = halting_at(load);
  // The KSEG1 view of the first segment's memory. The addresses differ, so the overlap shows only
  // once both are reduced to physical ones.
  overlap.segments.push_back({0xA0060000, 0, halt_size, halt_size});
  Elf table_short = halting_at(load);
  // Three headers from offset 52 would end at 148, but the file has only 84 + 8 = 92 bytes.
  table_short.declared_count = 3;
  Elf offset_past_end = halting_at(load);
  // The segment's bytes would run from 88 to 96 in a file of 92 bytes.
  offset_past_end.segments[0].offset = 4;
  Elf bss_larger = halting_at(load);
  bss_larger.segments[0].mem_size = 0x10000;
  Elf unaligned = halting_at(load);
  unaligned.entry = load + 2;
  Elf outside = halting_at(load);
  outside.entry = 0x84000000;
  Elf kuseg_entry = halting_at(load);
  // The same physical address as the load address, but below KSEG0, where the target's ram_end_of
  // accepts nothing.
  kuseg_entry.entry = 0x00060000;

  const std::vector<std::string> ram32 = {name, "--ram-mib", "32"};
  // Numbers at a limit come in pairs: 18446744073709551615 is the largest 64-bit value and
  // 18446744073709551616 is one too many. The raw image at 0x81FFFFFC has 8 bytes and so passes 32
  // MiB by 4.
  const struct {
    const char *name;
    Bytes input;
  } inputs[] = {
      {"elf_one_segment", sim_input({name}, good)},
      {"elf_kseg1_segment", sim_input({name}, elf(halting_at(0xA0060000)))},
      {"elf_memsz_4gib", sim_input({name}, elf(Elf{load, {huge}, {}}))},
      {"elf_six_segments_memsz_4gib",
       sim_input({name}, elf(Elf{load, {huge, huge, huge, huge, huge, huge}, {}}))},
      {"elf_bss_beyond_file", sim_input({name}, elf(bss_larger))},
      {"elf_entry_unaligned", sim_input({name}, elf(unaligned))},
      {"elf_entry_outside_ram", sim_input({name}, elf(outside))},
      {"elf_entry_kuseg", sim_input({name}, elf(kuseg_entry))},
      {"elf_entry_last_word_of_32mib", sim_input(ram32, elf(entry_last_word))},
      {"elf_segment_ends_at_32mib", sim_input(ram32, elf(at_ram_end))},
      {"elf_segment_past_32mib", sim_input(ram32, elf(past_ram_end))},
      {"elf_segment_kuseg", sim_input({name}, elf(halting_at(0x00060000)))},
      {"elf_segments_overlap_kseg0_kseg1", sim_input({name}, elf(overlap))},
      {"elf_header_table_short", sim_input({name}, elf(table_short))},
      {"elf_segment_past_file_end", sim_input({name}, elf(offset_past_end))},
      {"elf_truncated_header", sim_input({name}, Bytes(good.begin(), good.begin() + 40))},
      {"raw_halt", sim_input({name, "--raw", "0x80060000"}, halt_program)},
      {"raw_empty", sim_input({name, "--raw", "0x80060000"}, {})},
      {"raw_address_unaligned", sim_input({name, "--raw", "0x80060001"}, halt_program)},
      {"raw_past_32mib", sim_input({name, "--ram-mib", "32", "--raw", "0x81FFFFFC"}, halt_program)},
      {"options_max_instructions_blank_minus_1",
       sim_input({name, "--max-instructions", " -1"}, good)},
      {"options_ram_mib_leading_zero", sim_input({name, "--ram-mib", "010"}, good)},
      {"options_ram_mib_plus_sign", sim_input({name, "--ram-mib", "+64"}, good)},
      {"options_ram_mib_0", sim_input({name, "--ram-mib", "0"}, good)},
      {"options_ram_mib_257", sim_input({name, "--ram-mib", "257"}, good)},
      {"options_uart_busy_trailing_blank", sim_input({name, "--uart-busy", "5 "}, good)},
      {"options_max_instructions_2_64", sim_input({name, "--max-instructions", "18446744073709551616"}, good)},
      {"options_missing_value", sim_input({name, "--ram-mib"}, good)},
      {"options_every_number",
       sim_input({name, "--a0", "0", "--a3", "0xFFFFFFFF", "--status", "0x10400004", "--config",
                  "2147517570", "--ram-mib", "0x20", "--uart-busy", "3", "--kernel-entry",
                  "0x80060000", "--max-instructions", "18446744073709551615", "--run-kernel",
                  "--report", "r.json", "--dump", "0x80060000:16:d.bin", "--expect",
                  "0x80060000:e:x.bin"},
                 good)},
      {"options_help", sim_input({"--help"}, {})},
  };
  for (const auto &i : inputs)
    write(dir / i.name, i.input);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  try {
    const fs::path out = argv[1];
    // The directories must exist before the first write, since an ofstream creates none. Existing
    // ones are accepted, so a rerun replaces files of the same name and leaves others alone.
    fs::create_directories(out / "decode_stream");
    fs::create_directories(out / "board_sim_input");
    write_streams(out / "decode_stream");
    write_sim_inputs(out / "board_sim_input");
  } catch (const std::exception &e) {
    // Encoder, file and directory errors all arrive here. The run stops at the first one, and
    // files already written stay behind.
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
