// uart_put_char and console_write against the recording hardware fake:
// what reaches the transmit holding register, and the exact order of line
// status reads and stores around each character.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/uart_regs.hpp"
#include "tests/fakes/hw_fake.hpp"

namespace {

using hw_fake::Call;

// What the fake answers when no status is queued. It contains 0x20, the bit the polling waits for,
// so no wait loops.
constexpr std::uint32_t idle = 0x60;

// A character the UART takes at once: one status read, the store, one read.
std::vector<Call> sent_at_once(const std::vector<std::uint32_t> &words) {
  // Two status reads per stored word, since the wait behind one character does not replace the
  // wait before the next. A single line feed thus expects six entries: three for 0x0A and three
  // for 0x0D.
  std::vector<Call> log;
  for (std::uint32_t word : words) {
    log.push_back(hw_fake::read(uart::lsr, idle));
    log.push_back(hw_fake::write(uart::thr, word));
    log.push_back(hw_fake::read(uart::lsr, idle));
  }
  return log;
}

struct WriteCase {
  const char *name;
  std::string run;     // the characters at the address
  // Signed, so that zero and negative counts can be tried.
  std::int32_t count;  // the count passed, which may differ from run.size()
  bool no_text;        // pass a null address: proves no character is read
  // Full 32-bit words as stored, with the added carriage returns included; the byte 0x80 appears
  // as 0xFFFFFF80.
  std::vector<std::uint32_t> thr_words;
};

class ConsoleWrite : public ::testing::TestWithParam<WriteCase> {
 protected:
  void SetUp() override { hw_fake::reset(); }
};

TEST_P(ConsoleWrite, SendsEachCharacterWithCarriageReturnBehindLineFeed) {
  const WriteCase &c = GetParam();
  console_write(0, c.no_text ? nullptr : c.run.data(), c.count);
  // Compares the whole log, so a surplus status read fails the case just as a wrong character
  // does.
  EXPECT_EQ(hw_fake::calls(), sent_at_once(c.thr_words));
}

// A NUL is swallowed only as a run of exactly one; two NULs are both sent. The carriage return
// follows each line feed whatever stands around it, so "\r\n" gives 0x0D, 0x0A, 0x0D.
const WriteCase write_cases[] = {
    {"termination_call_touches_no_register", std::string(1, '\0'), 1, false, {}},
    {"single_character", "A", 1, false, {0x41}},
    {"single_line_feed", "\n", 1, false, {0x0A, 0x0D}},
    {"count_zero", "", 0, true, {}},
    {"count_minus_one", "", -1, true, {}},
    {"most_negative_count", "", INT32_MIN, true, {}},
    {"line_feed_inside_run", "a\nb", 3, false, {0x61, 0x0A, 0x0D, 0x62}},
    {"cr_lf_keeps_its_cr", "\r\n", 2, false, {0x0D, 0x0A, 0x0D}},
    {"two_line_feeds", "\n\n", 2, false, {0x0A, 0x0D, 0x0A, 0x0D}},
    {"nul_run_of_two_is_sent", std::string(2, '\0'), 2, false, {0x00, 0x00}},
    {"nul_then_character", std::string("\0A", 2), 2, false, {0x00, 0x41}},
    {"high_bytes_sign_extended", "\x80\xFF\x8A", 3, false, {0xFFFFFF80, 0xFFFFFFFF, 0xFFFFFF8A}},
    {"count_shorter_than_text", "abc", 2, false, {0x61, 0x62}},
};

INSTANTIATE_TEST_SUITE_P(Runs, ConsoleWrite, ::testing::ValuesIn(write_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Takes the log for context 0 as the reference and expects the same log for other words, among
// them the top bit alone and all ones.
TEST(ConsoleWriteContext, ContextWordChangesNothing) {
  const std::string run = "x\ny";
  hw_fake::reset();
  console_write(0, run.data(), 3);
  // Kept as a copy, because the log is reset before each further run.
  const std::vector<Call> reference = hw_fake::calls();
  for (std::uint32_t context : {1u, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(context);
    hw_fake::reset();
    console_write(context, run.data(), 3);
    EXPECT_EQ(hw_fake::calls(), reference);
  }
}

struct PollCase {
  const char *name;
  // Signed and wider than a byte, to show that the word reaches the register unmasked: -128 is
  // stored as 0xFFFFFF80.
  std::int32_t argument;
  std::vector<std::uint32_t> line_status;  // successive LSR reads; then idle
  std::vector<Call> expected;
};

class UartPutChar : public ::testing::TestWithParam<PollCase> {
 protected:
  void SetUp() override { hw_fake::reset(); }
};

TEST_P(UartPutChar, PollsForEmptyHoldingRegisterAroundOneStore) {
  const PollCase &c = GetParam();
  // Queued before the call and in order, so each poll takes the next value. With an empty list
  // every read gives the idle status.
  for (std::uint32_t status : c.line_status) hw_fake::queue_reads(uart::lsr, {status});
  uart_put_char(c.argument);
  EXPECT_EQ(hw_fake::calls(), c.expected);
}

using hw_fake::read;
using hw_fake::write;
constexpr auto lsr = uart::lsr;
constexpr auto thr = uart::thr;

// 0xDF has every bit of the byte set except 0x20, so a wait that tested any other bit would end
// too early. In the case for 0x42, three such statuses hold the store back until 0x20 arrives.
const PollCase poll_cases[] = {
    {"empty_at_once", 0x41, {}, {read(lsr, 0x60), write(thr, 0x41), read(lsr, 0x60)}},
    {"bare_thre_bit_is_enough", 0x41, {0x20, 0x20},
     {read(lsr, 0x20), write(thr, 0x41), read(lsr, 0x20)}},
    {"waits_before_store_while_thre_clear", 0x42, {0x40, 0xDF, 0x00, 0x20},
     {read(lsr, 0x40), read(lsr, 0xDF), read(lsr, 0x00), read(lsr, 0x20), write(thr, 0x42),
      read(lsr, 0x60)}},
    {"waits_after_store_while_thre_clear", 0x43, {0x60, 0x00, 0x40, 0xDF, 0x60},
     {read(lsr, 0x60), write(thr, 0x43), read(lsr, 0x00), read(lsr, 0x40), read(lsr, 0xDF),
      read(lsr, 0x60)}},
    {"word_stored_whole", -128, {}, {read(lsr, 0x60), write(thr, 0xFFFFFF80), read(lsr, 0x60)}},
    {"carriage_return", 0x0D, {}, {read(lsr, 0x60), write(thr, 0x0D), read(lsr, 0x60)}},
};

INSTANTIATE_TEST_SUITE_P(LineStatus, UartPutChar, ::testing::ValuesIn(poll_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ConsoleWritePolling, EveryCharacterWaitsOnItsOwn) {
  // A busy holding register before the carriage return holds it back too.
  hw_fake::reset();
  // The first two values surround the line feed. 0x00 then holds the carriage return back, 0x20
  // releases it, and the last 0x60 ends the wait behind it.
  hw_fake::queue_reads(uart::lsr, {0x60, 0x60, 0x00, 0x20, 0x60});
  console_write(0, "\n", 1);
  const std::vector<Call> expected = {read(lsr, 0x60), write(thr, 0x0A), read(lsr, 0x60),
                                      read(lsr, 0x00), read(lsr, 0x20), write(thr, 0x0D),
                                      read(lsr, 0x60)};
  // Equality of the full sequence proves the order: the second store may come only after the
  // status 0x20 has been read.
  EXPECT_EQ(hw_fake::calls(), expected);
}

}  // namespace
