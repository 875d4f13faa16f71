// Prints, through the real console path compiled for the board, the formats
// whose outcome depends on the o32 calling convention and on big-endian
// words: argument words passed on the stack, characters taken from a
// word's low byte, negative words, string pieces with widths and flags,
// bytes 0x80..0xFF that the console sign-extends on their way to the UART,
// a piece as wide as the piece buffer, and finally the engine's fatal halt.
#include <cstdint>

#include "console/console.hpp"

namespace {

// Every byte 0x80..0xFF as literal text, then a '%' followed by 0xE9, which
// prints that byte as itself.
const char high_bytes[] =
    "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f"
    "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f"
    "\xa0\xa1\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9\xaa\xab\xac\xad\xae\xaf"
    "\xb0\xb1\xb2\xb3\xb4\xb5\xb6\xb7\xb8\xb9\xba\xbb\xbc\xbd\xbe\xbf"
    "\xc0\xc1\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\xca\xcb\xcc\xcd\xce\xcf"
    "\xd0\xd1\xd2\xd3\xd4\xd5\xd6\xd7\xd8\xd9\xda\xdb\xdc\xdd\xde\xdf"
    "\xe0\xe1\xe2\xe3\xe4\xe5\xe6\xe7\xe8\xe9\xea\xeb\xec\xed\xee\xef"
    "\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\xfa\xfb\xfc\xfd\xfe\xff"
    "|%\xe9|\n";

}  // namespace

extern "C" [[noreturn]] void print_program_main() {
  // Ten words: the first three travel in a1..a3, the other seven on the
  // stack.
  console_printf("%d %u %x %X %o %b %c %s %d %U|\n", -5, 4000000000u, 0xDEADBEEFu, 0xABCu, 8u, 5u,
                 'Q', "str", 0x80000000u, 7u);
  console_printf("%08x|%-6d|%6o|%-4X|%3c|%-3c|%010b|%5u|%-8s|%s\n", 0x1Fu, -42, 8u, 0xABu, 'B', 'C',
                 5u, 7u, "ab", "end");
  // Only bits 7..0 of the word are the character.
  console_printf("%c%c%c|\n", 0x141u, 0xFFFFFF42u, -23);
  console_printf("%d %d %d %d %D\n", -1, 0x80000000u, -2147483647, 2147483647, -8);
  console_printf("[%5s][%-5s][%05s][%2s][%.2s][%s][%5s][%-3s]\n", "ab", "cd", "ab", "abcd", "abcd",
                 "", "", "xyz");
  console_printf(high_bytes);
  // A piece that fills the whole piece buffer.
  console_printf("%256d|\n", 42);
  console_printf("ok %d%257d", 9, 1);
  // Not reached: the line above halts in the print engine.
  console_printf("\nnot halted\n");
  for (;;) {
  }
}
