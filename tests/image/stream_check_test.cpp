// Streams that stream-check lets through, and what it says about them.
#include <cstdio>
#include <functional>

#include "image/layout.h"
#include "tests/image/tool_run.hpp"

namespace image_test {
namespace {

// Both numbers are written low byte first: a dictionary of 0x00800000 becomes 00 00 80 00, and a
// size of ~0 becomes eight FF bytes, the mark for an unknown size.
Bytes header(std::uint8_t properties, std::uint32_t dictionary, std::uint64_t size) {
  Bytes h = {properties};
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<std::uint8_t>(dictionary >> (8 * i)));
  for (int i = 0; i < 8; ++i) h.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  return h;
}

// The data is a pattern, not compressed output, so the cases using it are accepted on their
// headers.
Bytes with_data(Bytes h, std::size_t data_size) {
  Bytes data = pattern_bytes(data_size);
  h.insert(h.end(), data.begin(), data.end());
  return h;
}

struct AcceptCase {
  const char* name;
  Bytes stream;
  const char* summary;  // what the summary line must say
};

void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

class StreamCheckAccepts : public ToolTest, public ::testing::WithParamInterface<AcceptCase> {};

// The property byte unpacks as pb = byte / 45, lp = the remainder / 9, and lc = what is left: 0x6D
// is 109 = 2 * 45 + 2 * 9 + 1. The second case declares exactly the kernel's room, which is still
// accepted, and has no data after the header.
INSTANTIATE_TEST_SUITE_P(
    Headers, StreamCheckAccepts,
    ::testing::Values(
        AcceptCase{"present_image", with_data(header(0x6D, 0x00800000, 20300269), 100),
                   "properties 0x6D (lc 1, lp 2, pb 2), dictionary 8388608, decoded size 20300269"},
        AcceptCase{"largest_properties_and_size_header_only",
                   header(224, 0, layout::kernel_room),
                   "properties 0xE0 (lc 8, lp 4, pb 4), dictionary 0, decoded size 24772608"},
        AcceptCase{"unknown_size", with_data(header(0x5D, 1 << 16, ~std::uint64_t{0}), 5),
                   "properties 0x5D (lc 3, lp 0, pb 2), dictionary 65536, decoded size unknown"}),
    [](const auto& info) { return std::string(info.param.name); });

// The header alone: these streams' data is filler.
TEST_P(StreamCheckAccepts, PrintsOneSummaryLine) {
  const fs::path stream = put("kernel.lzma", GetParam().stream);
  const Outcome r = run(STREAM_CHECK, {"--header-only", stream});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, stream.string() + ": " + GetParam().summary + "\n");
}

class StreamCheck : public ToolTest {};

// A stream as xz writes it: size unknown, with an end marker.
TEST_F(StreamCheck, AcceptsAnXzLzmaStream) {
  const fs::path kernel = put("kernel.bin", pattern_bytes(50000));
  const Outcome xz = run(XZ, {"--format=lzma", "--keep", kernel});
  ASSERT_EQ(xz.status, 0) << xz.err;
  const Outcome r = run(STREAM_CHECK, {file("kernel.bin.lzma")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("decoded size unknown, decodes to 50000 bytes"), std::string::npos) << r.out;
}

// ---- the decoding ----------------------------------------------------------

// Bytes no encoder can shrink, the same in every run: a flipped bit in their
// stream soon breaks the decoding.
Bytes noise(std::size_t size) {
  Bytes bytes(size);
  std::uint32_t x = 0x2545F491;
  for (std::uint8_t& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return bytes;
}

constexpr std::size_t kernel_size = 30000;

class StreamDecoding : public ToolTest {
 public:
  // kernel-pack's stream (true size, no end marker) or xz's (no size, an end
  // marker) of a kernel: `size` bytes of noise, or the bytes given.
  Bytes stream_of(const char* tool, std::size_t size) const { return stream_of(tool, noise(size)); }
  Bytes stream_of(const char* tool, const Bytes& kernel_bytes) const {
    const fs::path kernel = put("kernel", kernel_bytes);
    const bool packed = std::string(tool) == KERNEL_PACK;
    const Outcome made = packed ? run(KERNEL_PACK, {kernel, file("kernel.lzma")})
                                : run(XZ, {"--format=lzma", "--force", "--keep", kernel});
    EXPECT_EQ(made.status, 0) << made.err;
    Bytes stream = read_file(file("kernel.lzma"));
    fs::remove(kernel);
    fs::remove(file("kernel.lzma"));
    return stream;
  }
  Outcome check(const Bytes& stream) const { return run(STREAM_CHECK, {put("s.lzma", stream)}); }
};

TEST_F(StreamDecoding, GivesTheDecodedSizeOfEachKindOfStream) {
  Bytes with_tail = stream_of(KERNEL_PACK, kernel_size);
  // Behind a stream of known size the boot stage never reads.
  with_tail.insert(with_tail.end(), 100, 0x5A);
  const std::pair<Bytes, std::string> cases[] = {
      {stream_of(KERNEL_PACK, kernel_size), "decoded size 30000, decodes to 30000 bytes\n"},
      {stream_of(XZ, kernel_size), "decoded size unknown, decodes to 30000 bytes\n"},
      {with_tail, "decoded size 30000, decodes to 30000 bytes\n"},
      {stream_of(XZ, 1), "decoded size unknown, decodes to 1 bytes\n"},
  };
  for (const auto& [stream, ending] : cases) {
    const Outcome r = check(stream);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_GE(r.out.size(), ending.size());
    EXPECT_EQ(r.out.substr(r.out.size() - ending.size()), ending) << r.out;
  }
}

struct Broken {
  const char* name;
  std::function<Bytes(const StreamDecoding&)> stream;
  const char* says;
};

Bytes with_declared(Bytes stream, std::uint64_t size) {
  for (int i = 0; i < 8; ++i) stream[5 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  return stream;
}

const Broken broken[] = {
    {"declared_size_0",
     [](const StreamDecoding&) {
       // The header and the range coder's five start bytes: all kernel-pack
       // would write for an empty kernel.
       Bytes s = header(0x6D, 1 << 16, 0);
       s.insert(s.end(), 5, 0x00);
       return s;
     },
     "decodes to 0 bytes (declared size 0): there is no kernel to start"},
    {"empty_file_through_xz", [](const StreamDecoding& t) { return t.stream_of(XZ, 0); },
     "decodes to 0 bytes: there is no kernel to start"},
    {"header_alone",
     [](const StreamDecoding& t) {
       Bytes s = t.stream_of(KERNEL_PACK, kernel_size);
       s.resize(13);
       return s;
     },
     "data error at input offset 13 of 13, after 0 of 30000 decoded bytes: the stream ends before "
     "its data does"},
    {"cut_in_half",
     [](const StreamDecoding& t) {
       Bytes s = t.stream_of(KERNEL_PACK, kernel_size);
       s.resize(s.size() / 2);
       return s;
     },
     "of 30000 decoded bytes: the stream ends before its data does"},
    {"xz_cut_before_its_end_marker",
     [](const StreamDecoding& t) {
       Bytes s = t.stream_of(XZ, kernel_size);
       s.resize(s.size() - 3);
       return s;
     },
     "after 30000 decoded bytes (size not recorded)"},
    {"end_marker_before_the_declared_size",
     [](const StreamDecoding& t) { return with_declared(t.stream_of(XZ, kernel_size), kernel_size + 1); },
     "declared size 30001, but the data ends at its end marker after 30000 bytes"},
    {"no_end_marker_within_the_room",
     [](const StreamDecoding& t) { return t.stream_of(XZ, Bytes(layout::kernel_room + 1, 0)); },
     "no end marker within the kernel's room of 24772608 bytes"},
};

void PrintTo(const Broken& b, std::ostream* os) { *os << b.name; }

class StreamDecodingRefuses : public StreamDecoding, public ::testing::WithParamInterface<Broken> {};

INSTANTIATE_TEST_SUITE_P(Streams, StreamDecodingRefuses, ::testing::ValuesIn(broken),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(StreamDecodingRefuses, WithTheFaultAndHowFarTheDecodingGot) {
  const Outcome r = check(GetParam().stream(*this));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("stream-check: " + file("s.lzma").string() + ": ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
}

// The offset named is where the good data ends: a bit flipped in the middle
// of a packed stream is reported at or a little after it, with the bytes
// decoded before it.
TEST_F(StreamDecoding, PlacesADataErrorNearTheDamage) {
  Bytes stream = stream_of(KERNEL_PACK, kernel_size);
  const std::size_t flipped = stream.size() / 2;
  stream[flipped] ^= 0x10;
  const Outcome r = check(stream);
  ASSERT_EQ(r.status, 1);
  unsigned long offset = 0, size = 0, decoded = 0;
  const std::size_t at = r.err.find("data error at input offset ");
  ASSERT_NE(at, std::string::npos) << r.err;
  ASSERT_EQ(std::sscanf(r.err.c_str() + at, "data error at input offset %lu of %lu, after %lu of", &offset,
                        &size, &decoded),
            3)
      << r.err;
  EXPECT_EQ(size, stream.size());
  EXPECT_GE(offset, flipped);
  EXPECT_LE(offset, flipped + 256);
  // Incompressible data: each byte decoded costs about one byte of input.
  EXPECT_GT(decoded, flipped - 1000);
  EXPECT_LT(decoded, kernel_size);
  EXPECT_EQ(r.err.find("ends before"), std::string::npos) << r.err;
}

// A stream file beyond the room is refused from its first room's worth, and
// the decoding's buffers stay within what the header asks for: the largest
// table and a room-sized output, well inside a small address space.
TEST_F(StreamDecoding, BoundsWhatItReadsAndAllocates) {
  const fs::path large = file("large.lzma");
  write_file(large, header(0x6D, 0, 100));
  fs::resize_file(large, layout::kernel_room + 1);
  const Outcome too_large = run(STREAM_CHECK, {large});
  EXPECT_EQ(too_large.status, 1);
  EXPECT_NE(too_large.err.find("is larger than the kernel's room of 24772608 bytes"), std::string::npos)
      << too_large.err;

  // lc 8, lp 4 (the largest table), size unknown (a room-sized output), a
  // room-sized file, zero data that never ends: everything at its largest.
  const fs::path largest = file("largest.lzma");
  write_file(largest, header(224, 0, ~std::uint64_t{0}));
  fs::resize_file(largest, layout::kernel_room);
  const Outcome bounded =
      run("/bin/sh", {"-c", "ulimit -v 262144 && exec \"$0\" \"$1\"", STREAM_CHECK, largest.string()});
  EXPECT_EQ(bounded.status, 1);
  EXPECT_NE(bounded.err.find("no end marker within the kernel's room"), std::string::npos) << bounded.err;
}

}  // namespace
}  // namespace image_test
