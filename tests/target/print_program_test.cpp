// The print engine as the board runs it: print_program, built with the
// cross compiler against the real console path, booted in board-sim and
// judged on the exact bytes that reached the UART.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/system/boot_run.hpp"

namespace boot_test {
namespace {

const fs::path program_dir = PRINT_PROGRAM_DIR;
const fs::path board_sim = fs::path(QUENVAR_BUILD_DIR) / "bin" / "board-sim";
constexpr std::uint32_t program_address = 0x80100000;
constexpr int halted_status = 1;

std::string high_bytes_line() {
  std::string line;
  for (int byte = 0x80; byte <= 0xFF; ++byte) line.push_back(static_cast<char>(byte));
  return line + "|\xE9|\n";
}

// What print_program's formats must print, in order; the last line is cut
// by the fatal path and has no line feed.
std::string expected_text() {
  return "-5 4000000000 deadbeef ABC 10 101 Q str -2147483648 7|\n"
         "0000001f|-42   |    10|AB  |  B|C  |0000000101|    7|ab      |end\n"
         "AB\xE9|\n"
         "-1 -2147483648 -2147483647 2147483647 -8\n"
         "[   ab][cd   ][   ab][abcd][abcd][][     ][xyz]\n" +
         high_bytes_line() + std::string(254, ' ') + "42|\n" + "ok 9fatal error in lp_Print!";
}

std::uint32_t symbol_in(const fs::path &elf, const std::string &name) {
  const ProcessResult nm = run_command({"mips-linux-gnu-nm", elf.string()});
  EXPECT_EQ(nm.status, 0) << nm.err;
  std::istringstream lines(nm.out);
  std::string value, type, symbol;
  while (lines >> value >> type >> symbol)
    if (symbol == name) return static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
  ADD_FAILURE() << name << " not in " << elf;
  return 0;
}

struct PrintRun {
  std::string name;
  bool raw;
  std::uint32_t uart_busy;
};

void PrintTo(const PrintRun &r, std::ostream *os) { *os << r.name; }

class PrintProgram : public ::testing::TestWithParam<PrintRun> {};

TEST_P(PrintProgram, SendsEveryByteExactlyAndHaltsInTheFatalPath) {
  const PrintRun &r = GetParam();
  const fs::path elf = program_dir / "print_program.elf";
  ASSERT_TRUE(fs::exists(elf)) << elf;
  const fs::path report_file = test_directory() / "report.json";
  std::vector<std::string> argv = {board_sim.string()};
  if (r.raw) {
    argv.insert(argv.end(),
                {(program_dir / "print_program.bin").string(), "--raw", hex(program_address)});
  } else {
    argv.push_back(elf.string());
  }
  argv.insert(argv.end(), {"--uart-busy", std::to_string(r.uart_busy), "--max-instructions", "10000000",
                           "--report", report_file.string()});
  const ProcessResult run = run_command(argv);
  ASSERT_TRUE(fs::exists(report_file)) << run.err;
  const Bytes report_bytes = read_file(report_file);
  const json report = json::parse(report_bytes.begin(), report_bytes.end());

  EXPECT_EQ(run.status, halted_status) << run.err;
  EXPECT_EQ(report["outcome"], "halt");
  // Standard output is the UART's bytes, untranslated.
  const std::string wire = on_the_wire(expected_text());
  EXPECT_EQ(run.out, wire);
  EXPECT_EQ(report["uart"]["chars"], wire.size());
  EXPECT_EQ(report["uart"]["illegal"], 0);
  EXPECT_EQ(report["uart"]["overruns"], 0);
  EXPECT_EQ(report["halt_pc"], symbol_in(elf, "_ZN2hw12spin_foreverEv"));
  // Each character waits for an empty holding register before and after its
  // store; every store makes the register busy for the next uart_busy line
  // status reads, and so does the line's state at power-up.
  const std::uint64_t chars = wire.size();
  EXPECT_EQ(report["uart"]["lsr_reads"], chars * (r.uart_busy + 2) + r.uart_busy);
}

INSTANTIATE_TEST_SUITE_P(Console, PrintProgram,
                         ::testing::Values(PrintRun{"elf", false, 0}, PrintRun{"raw", true, 0},
                                           PrintRun{"elf_uart_busy_3", false, 3}),
                         [](const auto &info) { return info.param.name; });

}  // namespace
}  // namespace boot_test
