// Entry of a throw-away executable that links the console path alone, with
// no library at all, so that any call the compiler slipped in (memset,
// memcpy, strlen, libgcc helpers) shows as an undefined symbol. Never run.
#include "console/console.hpp"
#include "platform/hw.hpp"

extern "C" [[noreturn]] void console_link_check_entry() {
  console_printf("Starting kernel at %08x...\n\n", 0x80060000u);
  console_printf("%s %c %d %u %o %b %X %-5s|\n", "text", 'c', -1, 1u, 8u, 5u, 0xABCu, "ab");
  hw::spin_forever();
}
