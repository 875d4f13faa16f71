// The decoding core on streams from real encoders: the LZMA SDK's own and
// xz-utils' (made at build time), and on the edges of the table and input.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "boot/kernel_decode.hpp"
#include "boot/payload.hpp"
#include "boot/statics.hpp"
#include "tests/decode/decode_support.hpp"

namespace lzma_test {
namespace {

bool untouched(const CoreRun &run, std::size_t from) {
  return std::all_of(run.area.begin() + static_cast<std::ptrdiff_t>(from),
                     run.area.end(), [](std::uint8_t b) { return b == area_fill; });
}

bool starts_with(const Bytes &area, const Bytes &expected, std::size_t count) {
  return count <= area.size() && count <= expected.size() &&
         std::equal(expected.begin(), expected.begin() + count, area.begin());
}

// ---- the SDK's encoder, every property extreme ----

struct RoundTripCase {
  const char *name;
  Properties properties;
  bool end_marker;
  Bytes input;
};

void PrintTo(const RoundTripCase &c, std::ostream *os) { *os << c.name; }

class SdkEncoderStreams : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(SdkEncoderStreams, DecodeToTheirInput) {
  const RoundTripCase &c = GetParam();
  const SdkStream stream = sdk_encode(c.input, c.properties, c.end_marker);
  const auto size = static_cast<std::uint32_t>(c.input.size());

  const CoreRun run = run_core(stream.data, size, c.properties);
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.decoded, size);
  EXPECT_TRUE(run.area == c.input);
  EXPECT_TRUE(run.output_guards);
  EXPECT_TRUE(run.table_guard);

  if (c.end_marker) {
    const CoreRun to_marker = run_core(stream.data, size + 4096, c.properties, false);
    EXPECT_TRUE(to_marker.ok);
    EXPECT_EQ(to_marker.decoded, size);
    EXPECT_TRUE(starts_with(to_marker.area, c.input, size));
    EXPECT_TRUE(untouched(to_marker, size));
  }
}

Bytes text_then_noise() {
  Bytes bytes = sample_text(40000, 7);
  const Bytes noise = sample_noise(20000, 3);
  bytes.insert(bytes.end(), noise.begin(), noise.end());
  bytes.insert(bytes.end(), noise.begin(), noise.end());  // one far match
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Properties, SdkEncoderStreams,
    ::testing::Values(
        RoundTripCase{"lc3_lp0_pb2", {3, 0, 2}, false, sample_text(100000)},
        RoundTripCase{"lc1_lp2_pb2", {1, 2, 2}, false, text_then_noise()},
        RoundTripCase{"lc0_lp0_pb0_marker", {0, 0, 0}, true, text_then_noise()},
        RoundTripCase{"lc8_lp4_pb4", {8, 4, 4}, false, text_then_noise()},
        RoundTripCase{"lc8_lp4_pb4_marker", {8, 4, 4}, true, sample_text(30000, 5)},
        RoundTripCase{"lc4_lp0_pb4_noise_marker", {4, 0, 4}, true, sample_noise(20000)},
        RoundTripCase{"one_byte_marker", {3, 0, 2}, true, Bytes{0x42}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- xz-utils' encoder: no recorded size, end marker ----

class XzStreams : public ::testing::TestWithParam<const char *> {};

TEST_P(XzStreams, PassTheHeaderStepAndDecodeToTheMarker) {
  const Bytes stream = read_file(std::string(XZ_STREAM_DIR) + "/" + GetParam() + ".lzma");
  const Bytes input = read_file(XZ_INPUT_FILE);
  const auto size = static_cast<std::uint32_t>(input.size());

  decoder_state = DecoderState{};
  stream_pos = stream.data();
  stream_remaining = static_cast<std::uint32_t>(stream.size());
  ASSERT_EQ(read_stream_header(), HeaderOutcome::accepted);
  EXPECT_EQ(kernel_size, 0xFFFFFFFFu);
  const Bytes data(stream_pos, stream_pos + stream_remaining);
  const Properties properties{decoder_state.lc, decoder_state.lp, decoder_state.pb};

  struct RoomCase {
    std::uint32_t room;
    bool ok;
  };
  // A room with space to spare, a room the data fills exactly, one byte less.
  for (const RoomCase &r : {RoomCase{size + 4096, true}, RoomCase{size, true},
                            RoomCase{size - 1, false}}) {
    SCOPED_TRACE("room " + std::to_string(r.room));
    const CoreRun run = run_core(data, r.room, properties, false);
    EXPECT_EQ(run.ok, r.ok);
    EXPECT_TRUE(run.output_guards);
    if (!r.ok)
      continue;
    EXPECT_EQ(run.decoded, size);
    EXPECT_TRUE(starts_with(run.area, input, size));
    EXPECT_TRUE(untouched(run, size));
  }
}

INSTANTIATE_TEST_SUITE_P(Presets, XzStreams,
                         ::testing::Values("default", "lc1_lp2_pb2", "lc0_lp4_pb0",
                                           "lc4_lp0_pb4"));

// ---- the declared size against the data's length ----

struct DeclaredCase {
  const char *name;
  bool end_marker;
  std::int64_t declared_minus_data;  // or, with half, half the data
  bool half;
  bool ok;
};

void PrintTo(const DeclaredCase &c, std::ostream *os) { *os << c.name; }

class DeclaredSize : public ::testing::TestWithParam<DeclaredCase> {};

TEST_P(DeclaredSize, BoundsTheOutput) {
  const DeclaredCase &c = GetParam();
  const Properties properties{3, 0, 2};
  const Bytes input = sample_text(20000, 11);
  const SdkStream stream = sdk_encode(input, properties, c.end_marker);
  const auto data_size = static_cast<std::int64_t>(input.size());
  const auto declared = static_cast<std::uint32_t>(
      c.half ? data_size / 2 : data_size + c.declared_minus_data);

  const CoreRun run = run_core(stream.data, declared, properties);
  EXPECT_EQ(run.ok, c.ok);
  EXPECT_TRUE(run.output_guards);
  if (!c.ok)
    return;
  const std::uint32_t expected = std::min<std::uint32_t>(declared, input.size());
  EXPECT_EQ(run.decoded, expected);
  EXPECT_TRUE(starts_with(run.area, input, expected));
  EXPECT_TRUE(untouched(run, expected));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DeclaredSize,
    ::testing::Values(DeclaredCase{"zero", false, -20000, false, true},
                      DeclaredCase{"zero_marker", true, -20000, false, true},
                      DeclaredCase{"half", false, 0, true, true},
                      DeclaredCase{"half_marker", true, 0, true, true},
                      DeclaredCase{"equal", false, 0, false, true},
                      DeclaredCase{"equal_marker", true, 0, false, true},
                      DeclaredCase{"larger_marker", true, 100, false, true},
                      DeclaredCase{"larger", false, 100, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the table, filled before any input is looked at ----

struct TableCase {
  Properties properties;
  std::uint32_t entries;
};

void PrintTo(const TableCase &c, std::ostream *os) {
  PrintTo(c.properties, os);
  *os << ", " << c.entries << " entries";
}

class TableFill : public ::testing::TestWithParam<TableCase> {};

TEST_P(TableFill, HoldsEveryEntryAt1024WhateverTheInput) {
  const TableCase &c = GetParam();
  ASSERT_EQ(lzma_table_entries(c.properties.lc, c.properties.lp), c.entries);
  const Bytes start_bytes = sdk_encode(Bytes{}, c.properties, false).data;
  ASSERT_EQ(start_bytes.size(), 5u);

  struct InputCase {
    std::size_t bytes;  // of the five range-coder start bytes
    std::uint32_t declared;
    bool ok;
  };
  // No data at all (a 13-byte stream), fewer than the five start bytes, and
  // exactly the five with nothing to decode.
  for (const InputCase &in : {InputCase{0, 16, false}, InputCase{0, 0, false},
                              InputCase{1, 0, false}, InputCase{4, 0, false},
                              InputCase{5, 0, true}}) {
    SCOPED_TRACE(std::to_string(in.bytes) + " bytes, declared " +
                 std::to_string(in.declared));
    const Bytes data(start_bytes.begin(), start_bytes.begin() + in.bytes);
    const CoreRun run = run_core(data, in.declared, c.properties, true, true);
    EXPECT_EQ(run.ok, in.ok);
    EXPECT_EQ(run.decoded, 0u);
    EXPECT_TRUE(run.table_filled);
    EXPECT_TRUE(run.table_guard);
    EXPECT_TRUE(run.output_guards);
    EXPECT_TRUE(untouched(run, 0));
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TableFill,
                         ::testing::Values(TableCase{{0, 0, 0}, 2614},
                                           TableCase{{1, 2, 2}, 7990},
                                           TableCase{{8, 4, 4}, 3147574}),
                         [](const auto &info) {
                           return "entries_" + std::to_string(info.param.entries);
                         });

// ---- where the boot stage's rules are looser than the SDK's own ----

struct LooserRuleCase {
  const char *name;
  std::function<void(Bytes &properties, Bytes &data)> alter;
  bool sdk_accepts;
};

void PrintTo(const LooserRuleCase &c, std::ostream *os) { *os << c.name; }

class LooserRules : public ::testing::TestWithParam<LooserRuleCase> {};

// Each altered stream decodes to the same bytes as the unaltered one; the
// SDK's own decoder, asked directly, shows that the alteration matters.
TEST_P(LooserRules, SameOutputAsTheUnalteredStream) {
  const LooserRuleCase &c = GetParam();
  const Properties properties{3, 0, 2};
  // Noise repeated once: a distance of 6000 after 6000 bytes, beyond the
  // smallest dictionary the header can name.
  Bytes input = sample_noise(6000, 9);
  input.insert(input.end(), input.begin(), input.end());
  const SdkStream stream = sdk_encode(input, properties, true, 1u << 16);
  Bytes header_properties(stream.header.begin(), stream.header.begin() + 5);
  Bytes data = stream.data;
  c.alter(header_properties, data);

  // One byte of room to spare, so that both decoders meet the end marker.
  const auto room = static_cast<std::uint32_t>(input.size() + 1);
  EXPECT_EQ(sdk_reference_decodes(header_properties, data, input, room), c.sdk_accepts);
  const CoreRun run = run_core(data, room, properties);
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.decoded, input.size());
  EXPECT_TRUE(starts_with(run.area, input, input.size()));
  EXPECT_TRUE(untouched(run, input.size()));
}

void set_first_byte(Bytes &data, std::uint8_t value) {
  ASSERT_EQ(data[0], 0x00) << "encoders write 0 first";
  data[0] = value;
}

INSTANTIATE_TEST_SUITE_P(
    Alterations, LooserRules,
    ::testing::Values(
        LooserRuleCase{"unaltered", [](Bytes &, Bytes &) {}, true},
        LooserRuleCase{"first_byte_01", [](Bytes &, Bytes &d) { set_first_byte(d, 0x01); },
                       false},
        LooserRuleCase{"first_byte_80", [](Bytes &, Bytes &d) { set_first_byte(d, 0x80); },
                       false},
        LooserRuleCase{"first_byte_FF", [](Bytes &, Bytes &d) { set_first_byte(d, 0xFF); },
                       false},
        // The last byte only moves the code within the final interval: the
        // marker still decodes, the code behind it is no longer 0.
        LooserRuleCase{"final_code_not_zero",
                       [](Bytes &, Bytes &d) {
                         ASSERT_LT(d.back(), 0xFF);
                         d.back() += 1;
                       },
                       false},
        LooserRuleCase{"dictionary_size_0",
                       [](Bytes &p, Bytes &) { std::fill(p.begin() + 1, p.end(), 0); },
                       false}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lzma_test
