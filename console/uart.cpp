// Character output on the UART the boot monitor set up. Output is polled:
// each character waits for an empty holding register before and after its
// store, so nothing is pending when a write returns.
#include "console/console.hpp"
#include "console/uart_regs.hpp"
#include "platform/hw.hpp"

namespace {

constexpr char line_feed = 0x0A;
constexpr std::int32_t carriage_return = 0x0D;

// At least one read, also when the register is already empty.
void wait_for_empty_holding_register() {
  while ((hw::read32(uart::lsr) & uart::lsr_thre) == 0) {
  }
}

bool is_termination_call(const char *text, std::int32_t count) {
  return count == 1 && text[0] == '\0';
}

}  // namespace

// Kept a routine of its own (never inlined): it is the one place that
// stores to the UART, and the image's symbol map shows it.
extern "C" __attribute__((noinline)) void uart_put_char(std::int32_t c) {
  wait_for_empty_holding_register();
  hw::write32(uart::thr, static_cast<std::uint32_t>(c));
  wait_for_empty_holding_register();
}

extern "C" void console_write(std::uint32_t /*context*/, const char *text, std::int32_t count) {
  if (is_termination_call(text, count)) return;
  for (std::int32_t i = 0; i < count; ++i) {
    // Characters are signed bytes: 0x80..0xFF reach THR with bits 31..8 set.
    const std::int32_t c = static_cast<signed char>(text[i]);
    uart_put_char(c);
    if (c == line_feed) uart_put_char(carriage_return);
  }
}
