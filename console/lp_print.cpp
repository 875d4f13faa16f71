// The formatted print engine. The format is walked once, front to back:
// literal runs go to the console straight from the format, and each
// conversion's text (its piece) is built in a 256-byte buffer on the stack.
// Every argument is one 32-bit word; a run or piece longer than 256
// characters stops the boot stage with the engine's own message.
#include "console/console.hpp"
#include "platform/hw.hpp"

namespace {

constexpr std::int32_t piece_limit = 256;
constexpr std::int32_t fatal_message_length = 24;
// lp_Print passes no context to console_write.
constexpr std::uint32_t no_context = 0;

// What the flags and the width of one conversion say. The 'l' and the
// precision leave nothing behind.
struct Conversion {
  int left_adjust;
  char pad;
  std::int32_t width;
};

[[noreturn]] void fatal() {
  console_write(no_context, lp_fatal_message, fatal_message_length);
  hw::spin_forever();
}

void check_limit(std::int32_t length) {
  if (length > piece_limit) fatal();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Sends the literal run from `position` up to the next NUL or '%' and
// returns where it ended. An empty run is handed over too.
const char *print_literal_run(const char *position) {
  const char *end = position;
  while (*end != '\0' && *end != '%') ++end;
  const auto length = end - position;
  if (length > piece_limit) fatal();
  console_write(no_context, position, static_cast<std::int32_t>(length));
  return end;
}

// Reads the flags, width and precision behind a '%', in their fixed order,
// and returns the address of the conversion character. A NUL is none of
// them, so parsing never passes the format's end.
const char *parse_conversion(const char *p, Conversion &conversion) {
  if (*p == 'l') ++p;
  conversion.left_adjust = 0;
  if (*p == '-') {
    conversion.left_adjust = 1;
    ++p;
  }
  conversion.pad = ' ';
  if (*p == '0') {
    conversion.pad = '0';
    ++p;
  }
  // Unsigned, so that an absurdly long width wraps instead of overflowing.
  std::uint32_t width = 0;
  for (; is_digit(*p); ++p) width = width * 10 + static_cast<std::uint32_t>(*p - '0');
  conversion.width = static_cast<std::int32_t>(width);
  if (*p == '.') {
    ++p;
    while (is_digit(*p)) ++p;
  }
  return p;
}

void print_number(char *piece, std::uint32_t value, std::uint32_t base, int negative,
                  int upper_case, const Conversion &conversion) {
  // A number's own text is at most 33 characters, so only the width can
  // make the piece too long.
  check_limit(conversion.width);
  const int length = format_number(piece, value, base, negative, conversion.width,
                                   conversion.left_adjust, conversion.pad, upper_case);
  console_write(no_context, piece, length);
}

void print_signed(char *piece, std::uint32_t word, const Conversion &conversion) {
  const bool negative = static_cast<std::int32_t>(word) < 0;
  // 0x80000000 is its own negation and prints as -2147483648.
  const std::uint32_t magnitude = negative ? 0u - word : word;
  print_number(piece, magnitude, 10, negative ? 1 : 0, 0, conversion);
}

void fill_spaces(char *piece, std::int32_t from, std::int32_t to) {
  for (std::int32_t i = from; i < to; ++i) piece[i] = ' ';
}

void print_char(char *piece, std::uint32_t word, const Conversion &conversion) {
  const char c = static_cast<char>(word & 0xFF);
  // A width of 0 means one character; so does a width that wrapped below 0.
  const std::int32_t length = conversion.width > 0 ? conversion.width : 1;
  check_limit(length);
  if (conversion.left_adjust) {
    piece[0] = c;
    fill_spaces(piece, 1, length);
  } else {
    fill_spaces(piece, 0, length - 1);
    piece[length - 1] = c;
  }
  console_write(no_context, piece, length);
}

std::uint32_t string_length(const char *text) {
  std::uint32_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

void copy_chars(char *to, const char *from, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) to[i] = from[i];
}

void print_string(char *piece, const char *text, const Conversion &conversion) {
  const std::uint32_t counted = string_length(text);
  // The string is never cut, so a long one fails whatever the width.
  if (counted > static_cast<std::uint32_t>(piece_limit)) fatal();
  const auto n = static_cast<std::int32_t>(counted);
  const std::int32_t length = conversion.width > n ? conversion.width : n;
  check_limit(length);
  if (conversion.left_adjust) {
    copy_chars(piece, text, n);
    fill_spaces(piece, n, length);
  } else {
    fill_spaces(piece, 0, length - n);
    copy_chars(piece + (length - n), text, n);
  }
  console_write(no_context, piece, length);
}

}  // namespace

extern "C" void lp_Print(const char *format, va_list args) {
  char piece[piece_limit];
  const char *position = format;
  for (;;) {
    const char *percent = print_literal_run(position);
    if (*percent == '\0') {
      console_write(no_context, lp_empty_string, 1);
      return;
    }
    Conversion conversion;
    const char *character = parse_conversion(percent + 1, conversion);
    // Each argument-taking conversion takes exactly one word, here and in
    // format order; every other conversion character takes none.
    switch (*character) {
      case 'b':
        print_number(piece, va_arg(args, std::uint32_t), 2, 0, 0, conversion);
        break;
      case 'o':
      case 'O':
        print_number(piece, va_arg(args, std::uint32_t), 8, 0, 0, conversion);
        break;
      case 'd':
      case 'D':
        print_signed(piece, va_arg(args, std::uint32_t), conversion);
        break;
      case 'u':
      case 'U':
        print_number(piece, va_arg(args, std::uint32_t), 10, 0, 0, conversion);
        break;
      case 'x':
        print_number(piece, va_arg(args, std::uint32_t), 16, 0, 0, conversion);
        break;
      case 'X':
        print_number(piece, va_arg(args, std::uint32_t), 16, 0, 1, conversion);
        break;
      case 'c':
        print_char(piece, va_arg(args, std::uint32_t), conversion);
        break;
      case 's':
        print_string(piece, va_arg(args, const char *), conversion);
        break;
      case '\0':
        // The format ends inside the conversion; the next pass hands over
        // the empty run before the NUL and ends the print.
        position = character;
        continue;
      default:
        // Printed as itself, without fill; this is how %% prints one '%'.
        console_write(no_context, character, 1);
        break;
    }
    position = character + 1;
  }
}

extern "C" void console_printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  lp_Print(format, args);
  va_end(args);
}
