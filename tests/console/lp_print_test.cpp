// lp_Print against a recording console_write: every call it hands to the
// console (where its text lies, its count and content), the halt of the
// fatal path, and how many argument words each format takes.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "console/console.hpp"
#include "tests/fakes/hw_fake.hpp"

namespace {

// Where the text of one console_write call lies.
enum class From { format, piece, empty_string, fatal_message };

// One call counts as equal only if both the place and the characters match, so a percent sign
// written out of the format is told apart from the same character built as a piece.
struct Written {
  From from;
  std::string text;  // `count` characters from the address
  bool operator==(const Written &other) const { return from == other.from && text == other.text; }
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Written. Bytes
// outside printable ASCII are shown as hex escapes, which keeps a NUL or a high byte visible in a
// failure message.
void PrintTo(const Written &w, std::ostream *out) {
  // Indexed by the numeric value of From, so the names must keep the order of the enumerators.
  static const char *const names[] = {"format", "piece", "empty_string", "fatal_message"};
  *out << names[static_cast<int>(w.from)] << "(" << w.text.size() << ")\"";
  for (char c : w.text) {
    // Where char is signed, 0xE9 would be negative and the shift below would index in front of the
    // digit string.
    const auto byte = static_cast<unsigned char>(c);
    // 0x7F is a control character too, so the printable range ends at 0x7E.
    if (byte >= 0x20 && byte < 0x7F) {
      *out << c;
    } else {
      // High nibble first: 0xE9 comes out as \xe9.
      const char *digits = "0123456789abcdef";
      *out << "\\x" << digits[byte >> 4] << digits[byte & 15];
    }
  }
  *out << "\"";
}

// Shorthands for the expected calls in the tables. The parameter is a std::string, so text holding
// a NUL must be passed with an explicit length; a plain literal would be cut at the first NUL.
Written F(const std::string &text) { return {From::format, text}; }
Written P(const std::string &text) { return {From::piece, text}; }
// The closing call of a print that does not halt: one character, the NUL, at the address of
// lp_empty_string.
const Written end_call{From::empty_string, std::string(1, '\0')};
// The expected count is the 24 characters of the message, without its terminating NUL.
const Written fatal{From::fatal_message, "fatal error in lp_Print!"};

// What the recording console_write saw during one print.
struct Recording {
  // Together with the length this gives the address range by which classify recognises literal
  // text, so both must be set before lp_Print runs.
  const char *format = nullptr;
  std::size_t format_length = 0;
  std::vector<Written> writes;
  // Filled for pieces only, in call order; the buffer test at the end compares these addresses.
  std::vector<const char *> piece_addresses;
};
// Global because console_write has a fixed signature with no room for a pointer to the test's own
// data. Each print starts it afresh.
Recording recording;

// Decides by address alone, never by content. The two fixed texts are tested first, then the range
// of the format; whatever is left counts as a piece, so a string argument handed on directly would
// also be called a piece here.
From classify(const char *text) {
  if (text == lp_empty_string) return From::empty_string;
  if (text == lp_fatal_message) return From::fatal_message;
  // The upper bound is inclusive because a run may be empty and start at the terminating NUL. In
  // "%d" the run behind the conversion lies at format + 2, which equals format + format_length.
  if (text >= recording.format && text <= recording.format + recording.format_length)
    return From::format;
  // Reached by elimination, so any further fixed text that lp_Print may write needs its own test
  // above.
  return From::piece;
}

// Passed last in nearly all cases. When a format takes exactly its own words, this is the next one
// in the list.
constexpr std::uint32_t sentinel = 0x5E5E5E5E;
// Stands in front of the sentinel for formats that should take no word. If lp_Print took one after
// all, the next word would be the sentinel instead of this value, and the comparison would fail.
constexpr std::uint32_t spare = 0x0A110A11;

struct Outcome {
  std::vector<Written> writes;
  bool halted = false;
  // Stays 0 when the print halts, because the exception skips the read.
  std::uint32_t next_word = 0;  // the first argument word lp_Print left untaken
};

// Runs lp_Print over the arguments. On hosts where va_list is an array
// (x86-64, AArch64), lp_Print's va_arg moves the caller's list too, so the
// word read here after it returns is the first one it did not take. Every
// caller passes at least one word more than the format should take.
Outcome print(const char *format, ...) {
  static_assert(std::is_array<va_list>::value,
                "the untaken-word check needs a va_list that lp_Print shares with its caller");
  // Clears the hardware log, so that what the test checks afterwards comes from this print alone.
  hw_fake::reset();
  // Must happen before lp_Print is called: classify needs the range of the format from the first
  // write on, and writes left from an earlier print would be compared again.
  recording = Recording{format, std::strlen(format), {}, {}};
  Outcome outcome;
  va_list args;
  va_start(args, format);
  // The faked halt throws, which is how control gets back here from the fatal path.
  try {
    lp_Print(format, args);
    // Valid only after a normal return; the type matches the unsigned words the cases place there.
    outcome.next_word = va_arg(args, std::uint32_t);
  } catch (const hw_fake::Halted &) {
    outcome.halted = true;
  }
  // Reached on both paths, since the handler above swallows the halt.
  va_end(args);
  outcome.writes = recording.writes;
  return outcome;
}

struct PrintCase {
  const char *name;
  // A callable rather than stored arguments, because the cases differ in the number and types of
  // what they pass. The print therefore runs inside the test body, not while the table is built.
  std::function<Outcome()> run;
  std::vector<Written> writes;
  // The default fits formats that take every word before the sentinel; cases that leave one over
  // name it here.
  std::uint32_t next_word = sentinel;  // unused on the fatal path
};

class LpPrint : public ::testing::TestWithParam<PrintCase> {};

TEST_P(LpPrint, HandsRunsAndPiecesToTheConsole) {
  const PrintCase &c = GetParam();
  const Outcome outcome = c.run();
  EXPECT_EQ(outcome.writes, c.writes);
  // The expected writes themselves tell whether a halt is due, so a case needs no separate flag.
  // The empty test protects back(), which is undefined on an empty vector.
  const bool fatal_path = !c.writes.empty() && c.writes.back() == fatal;
  EXPECT_EQ(outcome.halted, fatal_path);
  if (fatal_path) {
    // Exactly one hardware call, the halt itself; the message has gone to the recorder and leaves
    // no trace in this log.
    EXPECT_EQ(hw_fake::calls(), std::vector<hw_fake::Call>{hw_fake::halt()});
  } else {
    EXPECT_EQ(outcome.next_word, c.next_word) << std::hex << "next untaken word 0x"
                                              << outcome.next_word;
    // The recorder replaces the real console_write, so a normal print should reach no hardware at
    // all.
    EXPECT_TRUE(hw_fake::calls().empty());
  }
}

std::string spaces(std::size_t n) { return std::string(n, ' '); }
std::string repeated(char c, std::size_t n) { return std::string(n, c); }

// Formats built at run time must outlive the print.
const char *keep(const std::string &text) {
  // A short string may keep its characters inside the std::string object, so a container that
  // moves its elements would change the address already handed out.
  static std::deque<std::string> kept;  // never moves what it holds
  kept.push_back(text);
  return kept.back().c_str();
}

// These pairs sit on both sides of the 256-character limit. They are defined above limit_cases
// because that table copies their text while it is being initialised, and initialisation follows
// the order in the file.
const char *const run_256 = keep(repeated('r', 256));
const char *const run_257 = keep(repeated('r', 257));
const char *const string_256 = keep(repeated('s', 256));
const char *const string_257 = keep(repeated('s', 257));

// Literal runs are written even when empty, so "%d" gives an empty run, the piece, another empty
// run and the end call. In "%d|%i|%D" the i prints itself and takes no word: the first word
// becomes -5, the D takes the 7, and 0xFFFFFFF8 is left over.
const PrintCase basic_cases[] = {
    {"empty_format", [] { return print("", sentinel); }, {F(""), end_call}},
    {"load_address_message",
     [] { return print("Starting kernel at %08x...\n\n", 0x80060000u, sentinel); },
     {F("Starting kernel at "), P("80060000"), F("...\n\n"), end_call}},
    {"conversion_at_both_ends", [] { return print("%d", 5u, sentinel); },
     {F(""), P("5"), F(""), end_call}},
    {"percent_percent", [] { return print("a%%b", spare, sentinel); },
     {F("a"), F("%"), F("b"), end_call}, spare},
    {"unknown_conversion_takes_no_word",
     [] { return print("%d|%i|%D", 0xFFFFFFFBu, 7u, 0xFFFFFFF8u, sentinel); },
     {F(""), P("-5"), F("|"), F("i"), F("|"), P("7"), F(""), end_call}, 0xFFFFFFF8u},
    {"width_on_percent_has_no_effect", [] { return print("%5%", spare, sentinel); },
     {F(""), F("%"), F(""), end_call}, spare},
    {"flags_on_unknown_have_no_effect", [] { return print("%-5z", spare, sentinel); },
     {F(""), F("z"), F(""), end_call}, spare},
    {"high_byte_conversion_prints_itself", [] { return print("%\xE9", spare, sentinel); },
     {F(""), F("\xE9"), F(""), end_call}, spare},
    {"high_bytes_in_literal_text", [] { return print("\x80\xFF%d\xE9", 1u, sentinel); },
     {F("\x80\xFF"), P("1"), F("\xE9"), end_call}},
    {"unsigned_all_ones", [] { return print("%u", 0xFFFFFFFFu, sentinel); },
     {F(""), P("4294967295"), F(""), end_call}},
    {"signed_all_ones", [] { return print("%d", 0xFFFFFFFFu, sentinel); },
     {F(""), P("-1"), F(""), end_call}},
    {"most_negative_signed", [] { return print("%D", 0x80000000u, sentinel); },
     {F(""), P("-2147483648"), F(""), end_call}},
    {"bases_and_cases",
     [] {
       // Eight conversions take eight words. The letter's case selects the digits for x and X,
       // while o and O give the same result: 8 becomes 10 in both.
       return print("%x %X %lx %08X %o %O %b %U", 0xABCu, 0xABCu, 0xDEFu, 0x1Fu, 8u, 8u, 5u,
                    0xFFFFFFFFu, sentinel);
     },
     {F(""), P("abc"), F(" "), P("ABC"), F(" "), P("def"), F(" "), P("0000001F"), F(" "),
      P("10"), F(" "), P("10"), F(" "), P("101"), F(" "), P("4294967295"), F(""), end_call}},
    {"precision_is_read_over", [] { return print("%5.2d|%.3x", 42u, 255u, sentinel); },
     {F(""), P("   42"), F("|"), P("ff"), F(""), end_call}},
    {"l_directly_behind_percent_is_skipped", [] { return print("%l-5d", 3u, sentinel); },
     {F(""), P("3    "), F(""), end_call}},
    {"second_zero_is_width_digit", [] { return print("%00d", 7u, sentinel); },
     {F(""), P("7"), F(""), end_call}},
    {"zero_pad_negative_keeps_sign_first", [] { return print("%05d", 0xFFFFFFFBu, sentinel); },
     {F(""), P("-0005"), F(""), end_call}},
    {"left_adjust_ignores_zero_pad", [] { return print("%-05x", 0xABu, sentinel); },
     {F(""), P("ab   "), F(""), end_call}},
};

// Characters and strings are padded with spaces even under a zero flag, unlike numbers. Width is
// only a minimum, so "%2s" still prints all of "abcd". A character takes a whole word but keeps
// its low byte: 0x141 prints A.
const PrintCase char_and_string_cases[] = {
    {"char_takes_low_byte", [] { return print("%c", 0x141u, sentinel); },
     {F(""), P("A"), F(""), end_call}},
    // A lone NUL piece looks like the termination call to the console.
    {"char_nul", [] { return print("%c", 0u, sentinel); },
     {F(""), P(std::string(1, '\0')), F(""), end_call}},
    {"padded_char_nul", [] { return print("%3c", 0u, sentinel); },
     {F(""), P(std::string("  \0", 3)), F(""), end_call}},
    {"char_right_adjusted", [] { return print("%3c", 'B' + 0u, sentinel); },
     {F(""), P("  B"), F(""), end_call}},
    {"char_left_adjusted", [] { return print("%-3c", 'C' + 0u, sentinel); },
     {F(""), P("C  "), F(""), end_call}},
    {"char_ignores_zero_pad", [] { return print("%03c", 'B' + 0u, sentinel); },
     {F(""), P("  B"), F(""), end_call}},
    {"char_left_without_width", [] { return print("%-c", 'D' + 0u, sentinel); },
     {F(""), P("D"), F(""), end_call}},
    {"string_right_adjusted", [] { return print("%5s", "ab", sentinel); },
     {F(""), P("   ab"), F(""), end_call}},
    {"string_left_adjusted", [] { return print("%-5s", "cd", sentinel); },
     {F(""), P("cd   "), F(""), end_call}},
    {"string_ignores_zero_pad", [] { return print("%05s", "ab", sentinel); },
     {F(""), P("   ab"), F(""), end_call}},
    {"string_never_cut", [] { return print("%2s|%.2s", "abcd", "abcd", sentinel); },
     {F(""), P("abcd"), F("|"), P("abcd"), F(""), end_call}},
    {"empty_string", [] { return print("%s", "", sentinel); },
     {F(""), P(""), F(""), end_call}},
    {"empty_string_padded", [] { return print("%5s", "", sentinel); },
     {F(""), P(spaces(5)), F(""), end_call}},
    {"string_then_number_in_order", [] { return print("%s=%d", "n", 0xFFFFFFFFu, sentinel); },
     {F(""), P("n"), F("="), P("-1"), F(""), end_call}},
};

// A format that ends inside a conversion, or whose flags stand out of order.
const PrintCase unfinished_and_misplaced_cases[] = {
    {"percent_at_end", [] { return print("abc%", spare, sentinel); },
     {F("abc"), F(""), end_call}, spare},
    {"ends_after_flag", [] { return print("%-", spare, sentinel); },
     {F(""), F(""), end_call}, spare},
    {"ends_after_width", [] { return print("%08", spare, sentinel); },
     {F(""), F(""), end_call}, spare},
    {"ends_after_dot", [] { return print("%5.", spare, sentinel); },
     {F(""), F(""), end_call}, spare},
    {"ends_after_l", [] { return print("%l", spare, sentinel); },
     {F(""), F(""), end_call}, spare},
    {"minus_behind_zero", [] { return print("%0-8x", spare, sentinel); },
     {F(""), F("-"), F("8x"), end_call}, spare},
    {"second_minus", [] { return print("%--5d", spare, sentinel); },
     {F(""), F("-"), F("5d"), end_call}, spare},
    {"l_behind_minus", [] { return print("%-l5d", spare, sentinel); },
     {F(""), F("l"), F("5d"), end_call}, spare},
    {"second_l", [] { return print("%llx", spare, sentinel); },
     {F(""), F("l"), F("x"), end_call}, spare},
    {"second_dot", [] { return print("%.3.4d", spare, sentinel); },
     {F(""), F("."), F("4d"), end_call}, spare},
    // Widths beyond 32 bits wrap; the piece still stays inside its buffer.
    {"wrapped_width_number", [] { return print("%4294967297d", 5u, sentinel); },
     {F(""), P("5"), F(""), end_call}},
    {"wrapped_negative_width_char", [] { return print("%4294967295c", 'c' + 0u, sentinel); },
     {F(""), P("c"), F(""), end_call}},
    {"wrapped_negative_width_string", [] { return print("%2147483648s", "ab", sentinel); },
     {F(""), P("ab"), F(""), end_call}},
};

// Each literal run and each piece may hold 256 characters, not 257.
const PrintCase limit_cases[] = {
    {"literal_run_256", [] { return print(run_256, sentinel); }, {F(run_256), end_call}},
    {"literal_run_257", [] { return print(run_257, sentinel); }, {fatal}},
    {"runs_measured_one_by_one",
     [] { return print(keep(std::string(run_256) + "%d" + run_256), 1u, sentinel); },
     {F(run_256), P("1"), F(run_256), end_call}},
    {"number_256", [] { return print("%256d", 1u, sentinel); },
     {F(""), P(spaces(255) + "1"), F(""), end_call}},
    {"number_left_256", [] { return print("%-256d", 1u, sentinel); },
     {F(""), P("1" + spaces(255)), F(""), end_call}},
    {"number_zero_padded_256", [] { return print("%0256x", 0xFu, sentinel); },
     {F(""), P(repeated('0', 255) + "f"), F(""), end_call}},
    {"char_256", [] { return print("%256c", 'x' + 0u, sentinel); },
     {F(""), P(spaces(255) + "x"), F(""), end_call}},
    {"char_left_256", [] { return print("%-256c", 'x' + 0u, sentinel); },
     {F(""), P("x" + spaces(255)), F(""), end_call}},
    {"string_width_256", [] { return print("%256s", "ab", sentinel); },
     {F(""), P(spaces(254) + "ab"), F(""), end_call}},
    {"string_left_width_256", [] { return print("%-256s", "ab", sentinel); },
     {F(""), P("ab" + spaces(254)), F(""), end_call}},
    {"string_of_256", [] { return print("%s", string_256, sentinel); },
     {F(""), P(string_256), F(""), end_call}},
    {"string_of_256_with_width_256", [] { return print("%-256s", string_256, sentinel); },
     {F(""), P(string_256), F(""), end_call}},
    {"precision_never_limits", [] { return print("%.300s", "ab", sentinel); },
     {F(""), P("ab"), F(""), end_call}},
    {"number_257", [] { return print("%257d", 1u, sentinel); }, {F(""), fatal}},
    {"number_left_257", [] { return print("%-257d", 1u, sentinel); }, {F(""), fatal}},
    {"char_257", [] { return print("%257c", 'x' + 0u, sentinel); }, {F(""), fatal}},
    {"char_left_257", [] { return print("%-257c", 'x' + 0u, sentinel); }, {F(""), fatal}},
    {"string_width_257", [] { return print("%257s", "ab", sentinel); }, {F(""), fatal}},
    {"string_left_width_257", [] { return print("%-257s", "ab", sentinel); }, {F(""), fatal}},
    {"string_of_257", [] { return print("%s", string_257, sentinel); }, {F(""), fatal}},
    {"string_of_257_left", [] { return print("%-s", string_257, sentinel); }, {F(""), fatal}},
    {"string_of_257_small_width", [] { return print("%05s", string_257, sentinel); },
     {F(""), fatal}},
    {"fatal_after_earlier_output",
     [] { return print("ab%d%x-%257d tail", 7u, 0xCu, 1u, sentinel); },
     {F("ab"), P("7"), F(""), P("c"), F("-"), fatal}},
    {"fatal_on_second_run", [] { return print(keep(std::string("x%c") + run_257), 'y' + 0u); },
     {F("x"), P("y"), fatal}},
};

// GoogleTest builds the test name from this, so names must be unique within a table and use only
// letters, digits and underscores.
std::string case_name(const ::testing::TestParamInfo<PrintCase> &info) { return info.param.name; }

// A table's cases run only through a line like this one, so a new table needs its own.
INSTANTIATE_TEST_SUITE_P(Basics, LpPrint, ::testing::ValuesIn(basic_cases), case_name);
INSTANTIATE_TEST_SUITE_P(CharsAndStrings, LpPrint, ::testing::ValuesIn(char_and_string_cases),
                         case_name);
// A conversion cut off by the end of the format takes no word and leaves an empty run. A misplaced
// flag prints itself, and the rest is literal: "%0-8x" gives "-" and "8x". Widths wrap at 32 bits:
// 4294967297 becomes 1 and 4294967295 becomes -1, so neither pads.
INSTANTIATE_TEST_SUITE_P(UnfinishedAndMisplaced, LpPrint,
                         ::testing::ValuesIn(unfinished_and_misplaced_cases), case_name);
// Output from before the fatal point stays in the record: "%257d" still writes its empty leading
// run, whereas a first run of 257 characters is refused before anything is written.
INSTANTIATE_TEST_SUITE_P(Limits, LpPrint, ::testing::ValuesIn(limit_cases), case_name);

// Looks at the recording directly, because Outcome does not carry addresses. The string conversion
// matters most here: its text must be copied into the buffer, not written from where the argument
// lies.
TEST(LpPrintPieces, EveryPieceStartsAtTheSameBuffer) {
  print("%d %s %5c %-x %o", 1u, "s", 'c' + 0u, 0xFu, 8u, sentinel);
  // Without the count, the loop below would pass even if no piece had been recorded.
  ASSERT_EQ(recording.piece_addresses.size(), 5u);
  for (const char *address : recording.piece_addresses)
    EXPECT_EQ(address, recording.piece_addresses.front());
}

}  // namespace

// Stands in for the UART side: records each call instead of sending it.
extern "C" void console_write(std::uint32_t context, const char *text, std::int32_t count) {
  EXPECT_EQ(context, 0u);
  EXPECT_GE(count, 0);
  EXPECT_LE(count, 256);
  // The expectations above do not stop the function. A negative count would turn into a huge size
  // and a large one could read past the text, so such a call is left out of the record.
  if (count < 0 || count > 256) return;
  const From from = classify(text);
  if (from == From::piece) recording.piece_addresses.push_back(text);
  // The text is copied at once because the next piece is built in the same buffer. The explicit
  // count keeps NUL characters and needs no terminator.
  recording.writes.push_back({from, std::string(text, static_cast<std::size_t>(count))});
}
