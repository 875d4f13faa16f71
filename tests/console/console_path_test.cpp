// The whole path, console_printf down to the transmit holding register, with
// the recording hardware fake: what a person on the serial line would see.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/uart_regs.hpp"
#include "tests/fakes/hw_fake.hpp"

namespace {

// The bytes that reached THR, each checked to be a sign-extended byte.
std::string line_output() {
  std::string bytes;
  for (std::uint32_t word : hw_fake::writes_to(uart::thr)) {
    const auto byte = static_cast<signed char>(word & 0xFF);
    EXPECT_EQ(word, static_cast<std::uint32_t>(static_cast<std::int32_t>(byte)));
    bytes.push_back(static_cast<char>(byte));
  }
  return bytes;
}

struct PathCase {
  const char *name;
  std::function<void()> print;
  std::string line;  // what reaches the console
  bool halts;
};

class ConsolePath : public ::testing::TestWithParam<PathCase> {
 protected:
  void SetUp() override { hw_fake::reset(); }
};

TEST_P(ConsolePath, ReachesTheLine) {
  const PathCase &c = GetParam();
  bool halted = false;
  try {
    c.print();
  } catch (const hw_fake::Halted &) {
    halted = true;
  }
  EXPECT_EQ(halted, c.halts);
  EXPECT_EQ(line_output(), c.line);
  if (c.halts) {
    // The halt is the last thing the hardware sees.
    ASSERT_FALSE(hw_fake::calls().empty());
    EXPECT_EQ(hw_fake::calls().back(), hw_fake::halt());
  }
}

const PathCase path_cases[] = {
    {"load_address_message",
     [] { console_printf("Starting kernel at %08x...\n\n", 0x80060000u); },
     "Starting kernel at 80060000...\n\r\n\r", false},
    {"no_conversion_and_high_bytes", [] { console_printf("a\x80z\r\n"); }, "a\x80z\r\n\r", false},
    {"char_nul_piece_sends_nothing", [] { console_printf("%c", 0u); }, "", false},
    {"padded_char_nul_piece_is_sent", [] { console_printf("%3c", 0u); }, std::string("  \0", 3),
     false},
    {"fatal_follows_earlier_text_on_its_line",
     [] { console_printf("ok\n%d:%257d tail", 7u, 1u); }, "ok\n\r7:fatal error in lp_Print!",
     true},
    {"fatal_on_overlong_literal_run",
     [] { console_printf((std::string(257, 'r') + "%d").c_str(), 1u); },
     "fatal error in lp_Print!", true},
};

INSTANTIATE_TEST_SUITE_P(Prints, ConsolePath, ::testing::ValuesIn(path_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
