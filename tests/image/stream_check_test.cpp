// Streams that stream-check lets through, and what it says about them.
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

TEST_P(StreamCheckAccepts, PrintsOneSummaryLine) {
  const fs::path stream = put("kernel.lzma", GetParam().stream);
  const Outcome r = run(STREAM_CHECK, {stream});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, stream.string() + ": " + GetParam().summary + "\n");
}

class StreamCheck : public ToolTest {};

// A stream as xz writes it: size unknown, with an end marker.
TEST_F(StreamCheck, AcceptsAnXzLzmaStream) {
  const fs::path kernel = put("kernel.bin", pattern_bytes(50000));
  const Outcome xz = run(XZ, {"--format=lzma", "--keep", kernel});
  // Fatal, because without the kernel.bin.lzma that xz writes beside the kept input, the check
  // below has nothing to read.
  ASSERT_EQ(xz.status, 0) << xz.err;
  const Outcome r = run(STREAM_CHECK, {file("kernel.bin.lzma")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("decoded size unknown"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace image_test
