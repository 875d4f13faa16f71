// One number as text. The text is built backwards (least significant digit
// first, the sign last) directly in the caller's buffer, padded there, and
// turned around in place: no scratch copy, no digit table, no static data.
#include "console/console.hpp"

namespace {

char digit_char(std::uint32_t digit, int upper_case) {
  if (digit < 10) return static_cast<char>('0' + digit);
  return static_cast<char>((upper_case ? 'A' : 'a') + (digit - 10));
}

void fill(char *buffer, std::int32_t from, std::int32_t to, char c) {
  for (std::int32_t i = from; i < to; ++i) buffer[i] = c;
}

void reverse(char *buffer, std::int32_t last) {
  for (std::int32_t i = 0; i < last - i; ++i) {
    const char swapped = buffer[i];
    buffer[i] = buffer[last - i];
    buffer[last - i] = swapped;
  }
}

}  // namespace

extern "C" int format_number(char *buffer, std::uint32_t value, std::uint32_t base, int negative,
                             std::int32_t width, int left_adjust, char pad, int upper_case) {
  std::int32_t length = 0;
  for (;;) {
    buffer[length++] = digit_char(value % base, upper_case);
    if (value < base) break;
    value /= base;
  }
  if (negative) buffer[length++] = '-';

  const std::int32_t text_length = length;
  const std::int32_t field_length = width > text_length ? width : text_length;

  if (left_adjust) {
    // Spaces follow the text, whatever the pad character.
    fill(buffer, text_length, field_length, ' ');
    reverse(buffer, text_length - 1);
  } else if (negative && pad == '0') {
    // The sign goes in front of the zeros: the zeros start where the sign
    // was stored and the sign moves to the field's far end.
    fill(buffer, text_length - 1, field_length - 1, '0');
    buffer[field_length - 1] = '-';
    reverse(buffer, field_length - 1);
  } else {
    fill(buffer, text_length, field_length, pad);
    reverse(buffer, field_length - 1);
  }
  return field_length;
}
