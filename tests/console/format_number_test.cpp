// format_number: the field it writes, the count it returns, and that not a
// byte behind the field changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.hpp"

namespace {

// One call of format_number and the text it must leave. Rows are filled by position, so the order
// of the fields matters; up to upper_case it is the order of the call's arguments. value is the
// magnitude and negative asks for the sign: 5 with negative 1 gives -5.
struct NumberCase {
  std::uint32_t value;
  std::uint32_t base;
  int negative;
  std::int32_t width;
  int left_adjust;
  char pad;
  int upper_case;
  std::string field;
};

std::string spaces(std::size_t n) { return std::string(n, ' '); }

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NumberCase. std::dec ends the hex used for value; without it base 10 would print as a.
void PrintTo(const NumberCase &c, std::ostream *out) {
  *out << "value=0x" << std::hex << c.value << std::dec << " base=" << c.base
       << " negative=" << c.negative << " width=" << c.width << " left=" << c.left_adjust
       << " pad='" << c.pad << "' upper=" << c.upper_case;
}

class FormatNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(FormatNumber, WritesExactlyTheField) {
  constexpr unsigned char guard = 0xA5;
  const NumberCase &c = GetParam();
  // The widest field in the table has 257 characters, which leaves 43 guard bytes behind it; a
  // much wider case needs a larger buffer.
  std::vector<char> buffer(300, static_cast<char>(guard));

  const int result = format_number(buffer.data(), c.value, c.base, c.negative, c.width,
                                   c.left_adjust, c.pad, c.upper_case);

  // A wrong count ends the test here, before the field's text and the guard are looked at.
  ASSERT_EQ(result, static_cast<int>(c.field.size()));
  EXPECT_EQ(std::string(buffer.data(), c.field.size()), c.field);
  // No terminator is expected: a NUL written behind the field would fail at the first byte.
  for (std::size_t i = c.field.size(); i < buffer.size(); ++i)
    ASSERT_EQ(static_cast<unsigned char>(buffer[i]), guard) << "byte " << i << " behind the field";
}

constexpr char sp = ' ';
// The character, not the number: a plain 0 in the pad column would mean NUL.
constexpr char zero = '0';

// The width includes the sign: 5 with negative 1 and width 4 gives -005 under zero padding, the
// zeros going between sign and digits. Left adjustment pads with spaces even when pad is zero, so
// 255 in base 16 at width 8 is ff and six spaces. A width that is too small cuts nothing: 12345 at
// width 3 stays whole.
const NumberCase number_cases[] = {
    // value       base neg width left pad  upper field
    {0, 10, 0, 0, 0, sp, 0, "0"},
    {0, 10, 0, 4, 0, zero, 0, "0000"},
    {5, 2, 0, 0, 0, sp, 0, "101"},
    {8, 8, 0, 0, 0, sp, 0, "10"},
    {0xFFFFFFFF, 8, 0, 0, 0, sp, 0, "37777777777"},
    {0xFFFFFFFF, 10, 0, 0, 0, sp, 0, "4294967295"},
    {0xFFFFFFFF, 16, 0, 0, 0, sp, 0, "ffffffff"},
    {0xABC, 16, 0, 0, 0, sp, 0, "abc"},
    {0xABC, 16, 0, 0, 0, sp, 1, "ABC"},
    {0x80000000, 10, 1, 0, 0, sp, 0, "-2147483648"},
    {0x80000000, 16, 0, 0, 0, sp, 0, "80000000"},
    {0x80060000, 16, 0, 8, 0, zero, 0, "80060000"},
    {0x1F, 16, 0, 8, 0, zero, 1, "0000001F"},
    {255, 16, 0, 8, 0, zero, 0, "000000ff"},
    {255, 16, 0, 8, 0, sp, 0, spaces(6) + "ff"},
    {255, 16, 0, 8, 1, zero, 0, "ff" + spaces(6)},
    {42, 10, 0, 5, 0, sp, 0, spaces(3) + "42"},
    {42, 10, 0, 5, 1, sp, 0, "42" + spaces(3)},
    {5, 10, 0, 4, 0, zero, 0, "0005"},
    {5, 10, 1, 0, 0, zero, 0, "-5"},
    {5, 10, 1, 2, 0, zero, 0, "-5"},
    {5, 10, 1, 3, 0, zero, 0, "-05"},
    {5, 10, 1, 4, 0, zero, 0, "-005"},
    {5, 10, 1, 4, 0, sp, 0, spaces(2) + "-5"},
    {5, 10, 1, 4, 1, zero, 0, "-5" + spaces(2)},
    {123, 10, 1, 10, 0, zero, 0, "-000000123"},
    {123, 10, 1, 10, 1, zero, 0, "-123" + spaces(6)},
    {123, 10, 1, 10, 0, sp, 0, spaces(6) + "-123"},
    {12345, 10, 0, 3, 0, zero, 0, "12345"},
    {0xFFFFFFFF, 2, 0, 0, 0, sp, 0, std::string(32, '1')},
    {0xFFFFFFFF, 2, 1, 0, 0, sp, 0, "-" + std::string(32, '1')},
    {0xFFFFFFFF, 2, 1, 40, 0, zero, 0, "-" + std::string(7, '0') + std::string(32, '1')},
    // Zero in the other bases, and a zero with the sign.
    {0, 2, 0, 0, 0, sp, 0, "0"},
    {0, 8, 0, 0, 0, sp, 0, "0"},
    {0, 16, 0, 0, 0, sp, 1, "0"},
    {0, 10, 1, 0, 0, sp, 0, "-0"},
    // Widths that add nothing.
    {7, 10, 0, -5, 0, sp, 0, "7"},
    {7, 10, 0, -5, 0, zero, 0, "7"},
    {7, 10, 1, INT32_MIN, 1, sp, 0, "-7"},
    {7, 10, 0, 1, 1, sp, 0, "7"},
    // Upper case touches letters only; every letter digit in both cases.
    {10, 10, 0, 0, 0, sp, 1, "10"},
    {0xFEDCBA98, 16, 0, 0, 0, sp, 0, "fedcba98"},
    {0x76543210, 16, 0, 0, 0, sp, 1, "76543210"},
    {0xFEDCBA98, 16, 0, 0, 0, sp, 1, "FEDCBA98"},
    // The width has no bound of its own.
    {1, 10, 0, 257, 0, sp, 0, spaces(256) + "1"},
    {1, 10, 1, 257, 1, zero, 0, "-1" + spaces(255)},
};

// Without a name generator the cases are named by their index, so a row inserted in the table
// renumbers those behind it.
INSTANTIATE_TEST_SUITE_P(Examples, FormatNumber, ::testing::ValuesIn(number_cases));

}  // namespace
