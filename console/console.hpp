// The console path: formatted print engine, counted writes, UART output.
#pragma once

#include <cstdarg>
#include <cstdint>

extern "C" {

// One character to the UART's transmit holding register; the word is stored
// whole (a byte sign-extended by the caller).
void uart_put_char(std::int32_t c);

// Sends `count` characters from `text`, each line feed followed by a
// carriage return. A run of count 1 holding a NUL is the termination call
// and sends nothing. `context` is never read.
void console_write(std::uint32_t context, const char *text, std::int32_t count);

// Writes one number into `buffer` as text and returns the field's length.
int format_number(char *buffer, std::uint32_t value, std::uint32_t base,
                  int negative, std::int32_t width, int left_adjust, char pad,
                  int upper_case);

// The print engine: each argument-taking conversion takes one 32-bit word.
void lp_Print(const char *format, va_list args);

void console_printf(const char *format, ...);

// The engine's two texts, in the string block.
extern const char lp_empty_string[];
extern const char lp_fatal_message[];
}
