// The payload reader and the header step, run against buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "boot/payload.hpp"
#include "boot/statics.hpp"
#include "image/layout.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a stream from a raw property byte, valid or not, the dictionary size in four bytes and
// the decoded size in eight, both lowest byte first. The 0xEE filler stands in for coded data;
// with data_bytes 0 the stream ends right behind the header.
Bytes header(std::uint8_t property, std::uint32_t dictionary,
             std::uint64_t decoded_size, std::size_t data_bytes = 3) {
  Bytes stream{property};
  for (int i = 0; i < 4; ++i)
    stream.push_back(static_cast<std::uint8_t>(dictionary >> (8 * i)));
  for (int i = 0; i < 8; ++i)
    stream.push_back(static_cast<std::uint8_t>(decoded_size >> (8 * i)));
  stream.resize(stream.size() + data_bytes, 0xEE);
  return stream;
}

// Holds copies of the globals taken right after the call, so a later run cannot change them.
struct HeaderRun {
  HeaderOutcome outcome;
  std::uint32_t kernel_size;
  DecoderState state;
  std::ptrdiff_t consumed;
  std::uint32_t remaining;
};

// The statics as startup leaves them, the stream set up as boot_main does.
HeaderRun run_header(const Bytes &stream) {
  // The cases share one set of globals. Without this reset, a refused header, which is expected to
  // leave lc, lp and pb at 0, could show the values of the case before it.
  decoder_state = DecoderState{};
  kernel_size = 0;
  // stream_pos borrows the caller's buffer, which has to outlive the call; `consumed` is measured
  // from its start.
  stream_pos = stream.data();
  stream_remaining = static_cast<std::uint32_t>(stream.size());
  const HeaderOutcome outcome = read_stream_header();
  return {outcome, kernel_size, decoder_state, stream_pos - stream.data(),
          stream_remaining};
}

// As wide as the header's size field, so room + 1 reaches header() without being shortened.
constexpr std::uint64_t room = layout::kernel_room;
// This is 0x0135C1ED, which the this_image case spells as the bytes ED C1 35 01 followed by four
// zeros.
constexpr std::uint32_t size_in_this_image = 20300269;

// Each refused case expects lc, lp and pb to be 0, even where its property byte 0x5D is valid:
// they are stored only once the header is accepted.
struct HeaderCase {
  const char *name;
  Bytes stream;
  HeaderOutcome outcome;
  std::uint32_t kernel_size;
  std::uint32_t lc, lp, pb;
};

// Makes failure messages show the case's name instead of a dump of its bytes.
void PrintTo(const HeaderCase &c, std::ostream *os) { *os << c.name; }

class HeaderStep : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderStep, ReadsThirteenBytesAndJudgesThem) {
  const HeaderCase &c = GetParam();
  const HeaderRun run = run_header(c.stream);
  EXPECT_EQ(run.outcome, c.outcome);
  EXPECT_EQ(run.kernel_size, c.kernel_size);
  EXPECT_EQ(run.state.lc, c.lc);
  EXPECT_EQ(run.state.lp, c.lp);
  EXPECT_EQ(run.state.pb, c.pb);
  // Still the null from the reset, because reading the header does not assign the table.
  EXPECT_EQ(run.state.table, nullptr);
  // Whatever the header holds, the decoder's input starts behind it.
  EXPECT_EQ(run.consumed, 13);
  // The subtraction is unsigned, so a case's stream needs at least 13 bytes; exactly_13_bytes
  // leaves 0.
  EXPECT_EQ(run.remaining, c.stream.size() - 13);
}

using HO = HeaderOutcome;
const std::uint64_t unknown = stream_size_unknown;

// A property byte is lc + 9 * (lp + 5 * pb). For 109, the remainder by 9 gives lc 1, and the
// quotient 12 splits into lp 12 % 5 = 2 and pb 12 / 5 = 2. The largest combination, 8, 4, 4, is
// 224, which makes 225 the first byte refused. The dictionary size varies between cases without
// affecting what is expected.
INSTANTIATE_TEST_SUITE_P(
    PropertySplits, HeaderStep,
    ::testing::Values(
        HeaderCase{"p0", header(0, 1u << 23, 100), HO::accepted, 100, 0, 0, 0},
        HeaderCase{"p8", header(8, 1u << 23, 100), HO::accepted, 100, 8, 0, 0},
        HeaderCase{"p9", header(9, 1u << 23, 100), HO::accepted, 100, 0, 1, 0},
        HeaderCase{"p44", header(44, 0, 100), HO::accepted, 100, 8, 4, 0},
        HeaderCase{"p45", header(45, 0xFFFFFFFF, 100), HO::accepted, 100, 0, 0, 1},
        HeaderCase{"p109", header(109, 12345, 100), HO::accepted, 100, 1, 2, 2},
        HeaderCase{"p224", header(224, 1u << 23, 100), HO::accepted, 100, 8, 4, 4},
        // Refused after all thirteen reads, kernel_size already stored.
        HeaderCase{"p225", header(225, 1u << 23, 100), HO::bad_properties, 100, 0, 0, 0},
        HeaderCase{"p255", header(255, 1u << 23, 100), HO::bad_properties, 100, 0, 0, 0},
        // The property test comes before the room test.
        HeaderCase{"p225_too_large", header(225, 0, room + 1), HO::bad_properties,
                   static_cast<std::uint32_t>(room + 1), 0, 0, 0},
        HeaderCase{"this_image",
                   Bytes{0x6D, 0x00, 0x00, 0x80, 0x00, 0xED, 0xC1, 0x35, 0x01,
                         0x00, 0x00, 0x00, 0x00, 0x5D},
                   HO::accepted, size_in_this_image, 1, 2, 2},
        HeaderCase{"exactly_13_bytes", header(0x5D, 0, 0, 0), HO::accepted, 0, 3, 0, 2}),
    [](const auto &info) { return std::string(info.param.name); });

// The limit is inclusive: room passes and room + 1 fails. kernel_size gets the low 32 bits of the
// field even on refusal, so 0x100000000 is refused with 0 stored. The decision has to use all 64
// bits, or that case would look like an empty kernel.
INSTANTIATE_TEST_SUITE_P(
    RoomDecision, HeaderStep,
    ::testing::Values(
        HeaderCase{"zero", header(0x5D, 0, 0), HO::accepted, 0, 3, 0, 2},
        HeaderCase{"room", header(0x5D, 0, room), HO::accepted,
                   static_cast<std::uint32_t>(room), 3, 0, 2},
        HeaderCase{"room_plus_1", header(0x5D, 0, room + 1), HO::too_large,
                   static_cast<std::uint32_t>(room + 1), 0, 0, 0},
        HeaderCase{"unknown", header(0x5D, 0, unknown), HO::accepted, 0xFFFFFFFF, 3, 0, 2},
        // Only the whole field all ones means "unknown"; its low half alone
        // is a recorded size of 4 GiB - 1.
        HeaderCase{"low_half_all_ones", header(0x5D, 0, 0xFFFFFFFFull), HO::too_large,
                   0xFFFFFFFF, 0, 0, 0},
        HeaderCase{"high_half_only", header(0x5D, 0, 0x100000000ull), HO::too_large, 0,
                   0, 0, 0},
        // Size bytes A1 B2 C3 D4 E5 F6 07 18.
        HeaderCase{"high_half_set", header(0x5D, 0, 0x1807F6E5D4C3B2A1ull), HO::too_large,
                   0xD4C3B2A1, 0, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

struct NextByteCase {
  std::uint8_t byte;
  std::uint32_t remaining_before;
  std::uint32_t remaining_after;
};

TEST(StreamNextByte, ReturnsTheByteUnsignedAndMovesOnWithoutTesting) {
  const NextByteCase cases[] = {
      {0x00, 5, 4},
      {0x7F, 1, 0},
      {0xFF, 13, 12},  // not sign-extended
      {0x80, 0, 0xFFFFFFFF},  // no bound of its own: the count wraps
  };
  for (const NextByteCase &c : cases) {
    // The second byte differs from each expected one, so returning the wrong neighbour would show.
    // The array has two bytes whatever remaining_before says, which keeps the read in bounds when
    // the count is 0.
    const std::uint8_t stream[] = {c.byte, 0x11};
    stream_pos = stream;
    stream_remaining = c.remaining_before;
    EXPECT_EQ(stream_next_byte(), c.byte);
    EXPECT_EQ(stream_pos, stream + 1);
    EXPECT_EQ(stream_remaining, c.remaining_after);
  }
}

}  // namespace
