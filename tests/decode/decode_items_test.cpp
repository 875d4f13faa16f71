// The decoding core on streams no encoder writes on purpose: chosen items,
// also ones the decoder must refuse, made by the test's symbol encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "tests/decode/decode_support.hpp"

namespace lzma_test {
namespace {

using Script = void (*)(SymbolEncoder &);

struct ItemCase {
  const char *name;
  Script script;
  std::uint32_t limit;
  bool size_known;
  bool ok;
  std::string output;  // the decoded bytes, when ok
};

void PrintTo(const ItemCase &c, std::ostream *os) { *os << c.name; }

// 300 bytes of noise: a match back over all of them needs the
// long-distance form (direct and align bits).
const std::string long_run = [] {
  const Bytes noise = sample_noise(300);
  return std::string(noise.begin(), noise.end());
}();

constexpr std::uint32_t room = 64;
constexpr bool known = true;
constexpr bool unknown = false;

const std::vector<ItemCase> &item_cases() {
  static const std::vector<ItemCase> cases = {
      // A short rep or a rep match at position 0 has nothing to repeat; all
      // four distances start at 1. Each limit is the item's own length, so
      // the data does not run out first: only the position test can fail it.
      {"short_rep_at_0", +[](SymbolEncoder &e) { e.short_rep(); }, 1, known, false, ""},
      {"short_rep_at_1", +[](SymbolEncoder &e) { e.literal('A'); e.short_rep(); }, 2,
       known, true, "AA"},
      {"rep0_at_0", +[](SymbolEncoder &e) { e.rep(0, 2); }, 2, known, false, ""},
      {"rep1_at_0", +[](SymbolEncoder &e) { e.rep(1, 2); }, 2, known, false, ""},
      {"rep2_at_0", +[](SymbolEncoder &e) { e.rep(2, 2); }, 2, known, false, ""},
      {"rep3_at_0", +[](SymbolEncoder &e) { e.rep(3, 5); }, 4, known, false, ""},
      {"reps_start_at_1",
       +[](SymbolEncoder &e) { e.literals("AB"); e.rep(1, 2); e.rep(2, 2); e.rep(3, 3); },
       9, known, true, "ABBBBBBBB"},
      // A distance equal to the position reaches the first byte; one more
      // reaches before it.
      {"match_distance_3_at_3", +[](SymbolEncoder &e) { e.literals("abc"); e.match(3, 2); },
       5, known, true, "abcab"},
      {"match_distance_4_at_3", +[](SymbolEncoder &e) { e.literals("abc"); e.match(4, 2); },
       5, known, false, ""},
      {"rep_after_far_match",
       +[](SymbolEncoder &e) {
         e.literals("xyz0123");
         e.match(7, 3);
         e.literal('-');
         e.rep(0, 4);
         e.short_rep();
       },
       16, known, true, "xyz0123xyz-123xy"},
      {"long_distance_match",
       +[](SymbolEncoder &e) { e.literals(long_run); e.match(300, 273); },
       573, known, true, long_run + long_run.substr(0, 273)},
      {"long_distance_beyond_position",
       +[](SymbolEncoder &e) { e.literals(long_run); e.match(301, 20); },
       320, known, false, ""},
      // The declared size cuts a match in its middle.
      {"match_cut_at_limit", +[](SymbolEncoder &e) { e.literals("abcd"); e.match(4, 10); },
       7, known, true, "abcdabc"},
      {"match_cut_then_more",
       +[](SymbolEncoder &e) { e.literals("abcd"); e.match(2, 30); e.literals("zz"); },
       9, known, true, "abcdcdcdc"},
      // The end marker ends the data whatever its length field and the
      // declared size say; bytes behind the data keep what they held.
      {"end_marker_len_2", +[](SymbolEncoder &e) { e.literals("abc"); e.end_marker(2); },
       room, unknown, true, "abc"},
      {"end_marker_len_3", +[](SymbolEncoder &e) { e.literals("abc"); e.end_marker(3); },
       room, unknown, true, "abc"},
      {"end_marker_len_17", +[](SymbolEncoder &e) { e.literals("abc"); e.end_marker(17); },
       room, unknown, true, "abc"},
      {"end_marker_len_273", +[](SymbolEncoder &e) { e.literals("abc"); e.end_marker(273); },
       room, unknown, true, "abc"},
      {"end_marker_before_declared",
       +[](SymbolEncoder &e) { e.literals("abc"); e.end_marker(9); }, 100, known, true,
       "abc"},
      {"only_end_marker_declared_100", +[](SymbolEncoder &e) { e.end_marker(); }, 100,
       known, true, ""},
      {"only_end_marker_unknown", +[](SymbolEncoder &e) { e.end_marker(); }, room,
       unknown, true, ""},
      // Without the marker, data shorter than declared runs out of input.
      {"declared_beyond_data", +[](SymbolEncoder &e) { e.literals("abc"); }, 10, known,
       false, ""},
      {"unknown_without_marker", +[](SymbolEncoder &e) { e.literals("abc"); }, room,
       unknown, false, ""},
      // An unknown size fills at most the room: the marker may come exactly
      // when it is full; anything else there is a data error.
      {"unknown_marker_at_full_room",
       +[](SymbolEncoder &e) { e.literals("ab"); e.match(2, 2); e.end_marker(); }, 4,
       unknown, true, "abab"},
      {"unknown_data_fills_room_without_marker",
       +[](SymbolEncoder &e) { e.literals("abcd"); }, 4, unknown, false, ""},
      {"unknown_literal_past_room", +[](SymbolEncoder &e) { e.literals("abcdef"); }, 4,
       unknown, false, ""},
      {"unknown_match_past_room",
       +[](SymbolEncoder &e) { e.literals("ab"); e.match(2, 6); e.end_marker(); }, 4,
       unknown, false, ""},
      {"unknown_short_rep_past_room",
       +[](SymbolEncoder &e) { e.literals("abcd"); e.short_rep(); e.end_marker(); }, 4,
       unknown, false, ""},
  };
  return cases;
}

const Properties property_sets[] = {{3, 0, 2}, {0, 0, 0}, {1, 2, 2}, {8, 4, 4}};

class ChosenItems
    : public ::testing::TestWithParam<std::tuple<ItemCase, Properties>> {};

TEST_P(ChosenItems, DecodeAsTheRulesSay) {
  const auto &[c, properties] = GetParam();
  SymbolEncoder encoder(properties);
  c.script(encoder);
  const CoreRun run = run_core(encoder.finish(), c.limit, properties, c.size_known);

  EXPECT_EQ(run.ok, c.ok);
  EXPECT_TRUE(run.output_guards) << "a byte outside the output area changed";
  EXPECT_TRUE(run.table_guard) << "a word behind the table changed";
  if (!c.ok)
    return;
  ASSERT_EQ(run.decoded, c.output.size());
  const std::string decoded(run.area.begin(), run.area.begin() + run.decoded);
  EXPECT_EQ(decoded, c.output);
  EXPECT_TRUE(std::all_of(run.area.begin() + run.decoded, run.area.end(),
                          [](std::uint8_t b) { return b == area_fill; }))
      << "the area behind the decoded data changed";
}

INSTANTIATE_TEST_SUITE_P(
    Items, ChosenItems,
    ::testing::Combine(::testing::ValuesIn(item_cases()),
                       ::testing::ValuesIn(property_sets)),
    [](const auto &info) {
      const Properties &p = std::get<1>(info.param);
      return std::string(std::get<0>(info.param).name) + "_lc" + std::to_string(p.lc) +
             "lp" + std::to_string(p.lp) + "pb" + std::to_string(p.pb);
    });

// Every item of a varied stream, cut exactly where the item's end needs
// it: with all its bytes the stream decodes, one byte short it fails. Some
// items end in a final normalisation that needs a byte it does not decode
// from, others need none; both kinds occur here.
TEST(CutStream, FailsExactlyWhenAByteItNeedsIsMissing) {
  const Properties properties{3, 0, 2};
  SymbolEncoder encoder(properties);
  encoder.literals("The quick brown fox ");
  encoder.match(20, 12);
  encoder.literals("jumps");
  encoder.rep(0, 3);
  encoder.short_rep();
  encoder.literals(long_run.substr(0, 80));
  encoder.match(100, 40);
  encoder.rep(1, 5);
  encoder.literals("over");
  encoder.rep(2, 7);
  encoder.rep(3, 2);
  encoder.literals("the lazy dog");
  encoder.end_marker(7);
  const Bytes data = encoder.finish();
  const Bytes &expected = encoder.expected();

  ASSERT_EQ(encoder.checkpoints().back().input_needed, data.size());
  bool final_byte_needed = false;
  bool final_byte_not_needed = false;
  for (std::size_t item = 0; item < encoder.checkpoints().size(); ++item) {
    const Checkpoint &cp = encoder.checkpoints()[item];
    SCOPED_TRACE("item " + std::to_string(item));
    const bool size_known = !cp.end_marker;
    const auto limit = static_cast<std::uint32_t>(cp.decoded + (size_known ? 0 : 16));
    const Bytes exact(data.begin(), data.begin() + cp.input_needed);
    const Bytes cut(exact.begin(), exact.end() - 1);

    const CoreRun whole = run_core(exact, limit, properties, size_known);
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(whole.decoded, cp.decoded);
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + cp.decoded,
                           whole.area.begin()));
    const CoreRun one_short = run_core(cut, limit, properties, size_known);
    EXPECT_FALSE(one_short.ok);
    EXPECT_TRUE(one_short.output_guards);

    (cp.final_byte_needed ? final_byte_needed : final_byte_not_needed) = true;
  }
  EXPECT_TRUE(final_byte_needed);
  EXPECT_TRUE(final_byte_not_needed);
}

}  // namespace
}  // namespace lzma_test
