// Boots small MIPS programs in board-sim and checks what the board saw.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using Args = std::vector<std::string>;

// These mirror board-sim's exit statuses. exit_fault also stands for a failed --expect comparison,
// and a child killed by a signal is reported as -1, which matches none of them.
constexpr int exit_kernel = 0;
constexpr int exit_halt = 1;
constexpr int exit_usage = 2;
constexpr int exit_limit = 3;
constexpr int exit_fault = 4;

std::string program(const std::string &name) { return std::string(SIM_PROGRAM_DIR) + "/" + name; }

// A file that cannot be opened reads as an empty string. boot() relies on this to notice that no
// report was written.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A scratch directory per test, removed afterwards.
class Scratch {
 public:
  Scratch() {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable string
    // rather than a literal.
    std::string pattern = ::testing::TempDir() + "board-sim-XXXXXX";
    dir_ = ::mkdtemp(pattern.data());
  }
  // Removes the files a test's run left in the directory as well; the quotes keep a temporary path
  // with blanks in one piece.
  ~Scratch() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// The defaults describe a run that gave nothing: status stays -1 until the child has exited
// normally, and report stays a JSON null unless boot() finds a report to parse.
struct SimRun {
  int status = -1;
  std::string out;  // the UART's bytes
  std::string err;
  json report;
};

// Far more than a run takes (unicorn's translation buffer included), far
// less than the allocations a hostile input could ask for: a run that
// tried them would fail here instead of eating the host's memory.
constexpr rlim_t address_space_limit = rlim_t{2} << 30;

// Runs board-sim with `args` in a child whose address space is bounded, its
// standard output and error going to files in `scratch`.
SimRun run_board_sim(const Args &args, const Scratch &scratch) {
  // argv will point into these strings, so the list is complete before the first pointer is taken;
  // adding to it later could move the strings and leave the pointers dangling.
  Args argv_strings{BOARD_SIM};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &a : argv_strings) argv.push_back(a.data());
  // execv finds the end of the argument list by this null pointer.
  argv.push_back(nullptr);

  const std::string out = scratch.path("stdout");
  const std::string err = scratch.path("stderr");
  const pid_t pid = ::fork();
  // The child redirects descriptors 1 and 2 and bounds itself before the exec, so the test process
  // keeps its own output and memory limit. If execv returns, _exit ends the child at once, without
  // running the test's destructors and so without deleting the parent's scratch directory.
  if (pid == 0) {
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    // Soft and hard limit are both 2 GiB (2 << 30 = 2147483648 bytes), so an unprivileged child
    // cannot raise the bound again.
    const rlimit limit{address_space_limit, address_space_limit};
    ::setrlimit(RLIMIT_AS, &limit);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  SimRun run;
  // WEXITSTATUS means something only after a normal exit. A crash becomes -1, so it cannot pass
  // for one of board-sim's own statuses.
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  // Read only after waitpid, when the child can no longer be writing to these files.
  run.out = slurp(out);
  run.err = slurp(err);
  return run;
}

// Runs board-sim with `args` plus --report, and collects everything it left.
SimRun boot(const Args &args, const Scratch &scratch) {
  Args with_report = args;
  const std::string report = scratch.path("report.json");
  // The option goes behind the caller's arguments, so even an empty list reaches board-sim as
  // "--report FILE". The Usage case without an image depends on that.
  with_report.insert(with_report.end(), {"--report", report});
  SimRun run = run_board_sim(with_report, scratch);
  const std::string text = slurp(report);
  // json::parse throws on empty text, so a run that left no report keeps the null value, which the
  // Usage tests check for.
  if (!text.empty()) run.report = json::parse(text);
  return run;
}

// The report's console string holds one code point per byte.
std::string console_bytes(const json &report) {
  const std::string utf8 = report.at("console");
  std::string bytes;
  // Undoes UTF-8 for code points up to 0xFF, which take one byte or two. The sent byte 0xFF
  // arrives as C3 BF: (0xC3 & 0x03) << 6 gives 0xC0, 0xBF & 0x3F gives 0x3F, and together they are
  // 0xFF again. Larger code points would come out wrong.
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
    } else {
      // The ++i consumes the continuation byte, so the loop does not see it as a character of its
      // own.
      bytes.push_back(static_cast<char>(((c & 0x03) << 6) | (utf8[++i] & 0x3F)));
    }
  }
  return bytes;
}

// Eight digits with leading zeros, the form in which board-sim's messages show addresses;
// DemoKernel cuts off the 0x to match the kernel's own output.
std::string hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

// The value a register holds at entry when no option sets it. The register number appears in both
// low bytes, so a mixed-up register shows: sp is 29, or 0x1D, and holds 0xBAD01D1D.
std::uint32_t junk(unsigned r) { return 0xBAD00000u | (r << 8) | r; }

// ---- UART ----

TEST(Uart, SendsEveryByteUnchangedAndCountsIllegalAccesses) {
  Scratch s;
  const SimRun run = boot({program("uart.elf")}, s);
  // The length is given because the text ends in a NUL byte that belongs to it; without the 6 the
  // string would stop after 0xFF.
  const std::string sent("ok\n\r\xFF\0", 6);
  EXPECT_EQ(run.status, exit_halt) << run.err;
  EXPECT_EQ(run.out, sent);
  // The same bytes are checked by two ways out, standard output and the report's console, so a
  // fault in either one's encoding shows up by itself.
  EXPECT_EQ(console_bytes(run.report), sent);
  EXPECT_EQ(run.report["uart"]["chars"], 6);
  // A byte store to THR, a read of RBR, a store to IER, a half-word LSR read.
  EXPECT_EQ(run.report["uart"]["illegal"], 4);
  EXPECT_EQ(run.report["outcome"], "halt");
}

class BusyUart : public ::testing::TestWithParam<unsigned> {};

// --uart-busy sets how many status reads find the line busy for each character. With 7, each of
// the six characters costs 7 busy reads and one idle read, so 48 in all.
TEST_P(BusyUart, EachCharacterWaitsThroughTheBusyReads) {
  Scratch s;
  const unsigned busy = GetParam();
  const SimRun run = boot({program("uart.elf"), "--uart-busy", std::to_string(busy)}, s);
  ASSERT_EQ(run.status, exit_halt) << run.err;
  // The program polls once per character plus once per busy read.
  const unsigned expected = 6 * (busy + 1);
  // s0 is the program's own count of its polls; comparing it and the simulator's count with the
  // same number shows that no read was lost or counted twice.
  EXPECT_EQ(run.report["regs"]["s0"], expected);
  EXPECT_EQ(run.report["uart"]["lsr_reads"], expected);
  EXPECT_EQ(run.report["uart"]["chars"], 6);
}

INSTANTIATE_TEST_SUITE_P(Reads, BusyUart, ::testing::Values(0u, 1u, 7u));

// One run of uart_poll.elf: the first three fields go in as options, the other four are the
// counters expected in the report.
struct PollCase {
  std::string mask;  // the LSR bit the program waits for; "0": no polling
  std::string busy;
  std::string base;
  unsigned chars;
  unsigned lsr_reads;
  unsigned overruns;
  unsigned illegal;
};

class UartPolling : public ::testing::TestWithParam<PollCase> {};

// The program sends "abc" and, before each store, polls the line status for the bit in a0. A store
// made while the line is still busy counts as an overrun.
TEST_P(UartPolling, StoresThatDoNotWaitForThreAreOverruns) {
  Scratch s;
  const PollCase &c = GetParam();
  const SimRun run = boot({program("uart_poll.elf"), "--a0", c.mask, "--a1", c.base,
                           "--uart-busy", c.busy},
                          s);
  ASSERT_EQ(run.status, exit_halt) << run.err;
  const json &uart = run.report["uart"];
  EXPECT_EQ(uart["chars"], c.chars);
  EXPECT_EQ(uart["lsr_reads"], c.lsr_reads);
  EXPECT_EQ(run.report["regs"]["s0"], c.lsr_reads);
  EXPECT_EQ(uart["overruns"], c.overruns);
  EXPECT_EQ(uart["illegal"], c.illegal);
  // An overrun's byte still goes out.
  EXPECT_EQ(run.out, std::string("abc").substr(0, c.chars));
}

// The UART's uncached address. The last row below uses 0x98020000, the same device through the
// cached segment KSEG0.
const std::string uart_kseg1 = "0xB8020000";

// Waiting for 0x20 with three busy reads costs 3 * (3 + 1) = 12 reads and no overrun. Waiting for
// 0x40 ends at the first read, so three characters cost 3 reads and are 3 overruns. Without
// polling there are no reads, and the stores overrun only if the line is busy at all.
INSTANTIATE_TEST_SUITE_P(
    Masks, UartPolling,
    ::testing::Values(
        PollCase{"0x20", "0", uart_kseg1, 3, 3, 0, 0},
        PollCase{"0x20", "3", uart_kseg1, 3, 12, 0, 0},
        // The busy line status shows TEMT (0x40) set: waiting for it waits
        // for nothing, even when one busy read is all there is.
        PollCase{"0x40", "3", uart_kseg1, 3, 3, 3, 0},
        PollCase{"0x40", "1", uart_kseg1, 3, 3, 3, 0},
        PollCase{"0", "2", uart_kseg1, 3, 0, 3, 0},
        // An idle line takes every store.
        PollCase{"0x40", "0", uart_kseg1, 3, 3, 0, 0},
        PollCase{"0", "0", uart_kseg1, 3, 0, 0, 0},
        // Through the cached address nothing reaches the UART.
        PollCase{"0", "2", "0x98020000", 0, 0, 0, 3}));

// The program touches the UART through both segments. The two cached accesses raise only the
// illegal count; the one status read and the one character counted are the uncached ones.
TEST(Uart, CachedAddressesAreIllegalAndLeaveTheUncachedOnesAlone) {
  Scratch s;
  const SimRun run = boot({program("uart_kseg0.elf"), "--uart-busy", "0"}, s);
  ASSERT_EQ(run.status, exit_halt) << run.err;
  EXPECT_EQ(run.out, "x");
  const json &uart = run.report["uart"];
  EXPECT_EQ(uart["illegal"], 2);
  EXPECT_EQ(uart["lsr_reads"], 1);
  EXPECT_EQ(uart["chars"], 1);
  // The uncached LSR read still finds the line idle.
  EXPECT_EQ(run.report["regs"]["t1"], 0x60);
}

// ---- entry state ----

struct EntryCase {
  // Extra command-line options; whatever they leave out must show the simulator's default, as the
  // first row does for all six values.
  Args options;
  std::uint32_t a[4];
  std::uint32_t status;
  std::uint32_t config;
  std::uint32_t config_read_back;  // K0 written as 3, the fixed bits kept
};

class EntryState : public ::testing::TestWithParam<EntryCase> {};

// entry_state.elf copies Status to s0 and Config to s1, writes Config with its low three bits set
// to 3, and reads it back into s2. The report then has to agree with what the program saw.
TEST_P(EntryState, RegistersStatusAndConfigAreAsTheMonitorLeftThem) {
  Scratch s;
  const EntryCase &c = GetParam();
  Args args{program("entry_state.elf")};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const SimRun run = boot(args, s);
  ASSERT_EQ(run.status, exit_halt) << run.err;
  const json &regs = run.report["regs"];
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(regs["a" + std::to_string(i)], c.a[i]) << i;
  EXPECT_EQ(regs["s0"], c.status);
  EXPECT_EQ(regs["s1"], c.config);
  EXPECT_EQ(regs["s2"], c.config_read_back);
  // Registers the program leaves alone still hold their junk.
  for (const auto &[name, number] : {std::pair<const char *, unsigned>{"v0", 2}, {"s3", 19},
                                     {"s7", 23}, {"gp", 28}, {"sp", 29}, {"ra", 31}}) {
    // Spread over the register file, so that a loader or a start sequence that clobbers a register
    // it was not asked to set is noticed.
    EXPECT_EQ(regs[name], junk(number)) << name;
  }
  // Only the low three bits change: 0x80008482 becomes 0x80008483, and 0xFFFFFFFF becomes
  // 0xFFFFFFFB.
  const std::uint32_t written = (c.config & ~7u) | 3u;
  EXPECT_EQ(run.report["cp0"]["config"], written);
  EXPECT_EQ(run.report["cp0"]["writes"],
            json::array({{{"reg", 16}, {"sel", 0}, {"value", written}}}));
  // The program writes Config and nothing else in CP0, so the report has no written Status to show
  // and gives null; the Cp0 test below gets a number here.
  EXPECT_EQ(run.report["cp0"]["status"], nullptr);
  EXPECT_EQ(run.report["cp0"]["unmodelled_reads"], 0);
}

// The defaults are Status 0x10400004 and Config 0x80008482. The second row sets every option, with
// values at both ends of the 32-bit range to catch sign extension or narrowing.
INSTANTIATE_TEST_SUITE_P(
    Values, EntryState,
    ::testing::Values(
        EntryCase{{}, {0xA0A0A0A0, 0xA1A1A1A1, 0xA2A2A2A2, 0xA3A3A3A3}, 0x10400004, 0x80008482,
                  0x80008483},
        EntryCase{{"--a0", "0", "--a1", "1", "--a2", "0xFFFFFFFF", "--a3", "0x80000000",
                   "--status", "0xFFFFFFFF", "--config", "0x80000082"},
                  {0, 1, 0xFFFFFFFF, 0x80000000},
                  0xFFFFFFFF,
                  0x80000082,
                  0x80000083},
        EntryCase{{"--status", "0x0040FF03", "--config", "0xFFFFFFFF"},
                  {0xA0A0A0A0, 0xA1A1A1A1, 0xA2A2A2A2, 0xA3A3A3A3},
                  0x0040FF03,
                  0xFFFFFFFF,
                  0xFFFFFFFB},
        EntryCase{{"--config", "0"},
                  {0xA0A0A0A0, 0xA1A1A1A1, 0xA2A2A2A2, 0xA3A3A3A3},
                  0x10400004,
                  0,
                  3}));

// EI sets bit 0 of Status, DI clears it, and ERET clears EXL, which is bit 1. Each must be logged
// as a write with the resulting value, although none of them is an MTC0.
TEST(Cp0, EiDiAndEretAreStatusWritesTheModelFollows) {
  Scratch s;
  const SimRun run = boot({program("cp0_status.elf")}, s);
  ASSERT_EQ(run.status, exit_halt) << run.err;
  auto status = [](std::uint32_t value) { return json{{"reg", 12}, {"sel", 0}, {"value", value}}; };
  const json &cp0 = run.report["cp0"];
  // The order matters as much as the values: the return address goes into register 14 while EXL is
  // set, and the Status write by ERET comes last.
  EXPECT_EQ(cp0["writes"], json::array({status(0x10400000),  // MTC0
                                        status(0x10400001),  // EI
                                        status(0x10400000),  // DI
                                        status(0x10400002),  // MTC0, EXL
                                        {{"reg", 14}, {"sel", 0}, {"value", 0x80060040}},
                                        status(0x10400000)}));  // ERET
  EXPECT_EQ(cp0["status"], 0x10400000);
  EXPECT_EQ(cp0["write_count"], 6);
  EXPECT_EQ(cp0["unmodelled_reads"], 0);
  const json &regs = run.report["regs"];
  EXPECT_EQ(regs["s0"], 0x10400001);
  EXPECT_EQ(regs["s1"], 0x10400000);
  EXPECT_EQ(regs["s2"], 0x10400000);
  // ERET resumes at 0x80060040, the address put into register 14, and the halt is the next word.
  EXPECT_EQ(run.report["halt_pc"], 0x80060044);
}

TEST(Cp0, ReadsInDelaySlotsAreCountedAsUnmodelled) {
  Scratch s;
  // The status differs from the default, so the last check shows that the answer comes from the
  // modelled register and not from a fixed value.
  const SimRun run = boot({program("mfc0_slot.elf"), "--status", "0x0040FF03"}, s);
  ASSERT_EQ(run.status, exit_halt) << run.err;
  // Status and Config in slots; Cause is no modelled register.
  EXPECT_EQ(run.report["cp0"]["unmodelled_reads"], 2);
  // Outside a slot the model answers.
  EXPECT_EQ(run.report["regs"]["s3"], 0x0040FF03);
}

// ---- caches ----

TEST(Cache, GroupsOperationsIntoPassesAndCountsTheRest) {
  Scratch s;
  const SimRun run = boot({program("cache.elf")}, s);
  ASSERT_EQ(run.status, exit_halt) << run.err;
  // Each pass with the instruction indices of its first and last op and of
  // its SYNC.
  auto pass = [](std::uint32_t first, std::uint32_t last, unsigned lines, std::uint64_t first_at,
                 std::uint64_t last_at, json sync_at) {
    // sync_after follows from sync_at, so the two cannot contradict each other in an expected
    // pass.
    return json{{"first", first},         {"last", last},       {"lines", lines},
                {"sync_after", !sync_at.is_null()}, {"first_at", first_at}, {"last_at", last_at},
                {"sync_at", sync_at}};
  };
  const json &cache = run.report["cache"];
  // Lines are 32 bytes: 0x80100000 to 0x80100060 is 0x60 / 0x20 + 1 = 4 lines. The last two passes
  // stay apart because the line at 0x80400020 between them is skipped, and the SYNC at 39 belongs
  // only to the pass it directly follows, so the one before it has null.
  EXPECT_EQ(cache["passes"], json::array({pass(0x80100000, 0x80100060, 4, 2, 18, 22),
                                          pass(0x80200000, 0x80200020, 2, 24, 27, nullptr),
                                          pass(0x80400000, 0x80400000, 1, 35, 36, nullptr),
                                          pass(0x80400040, 0x80400040, 1, 37, 38, 39)}));
  // The index op, the lone invalidate, and the mismatched pair's two ops.
  EXPECT_EQ(cache["irregular"], 4);
  // Two operations for each of the 4 + 2 + 1 + 1 = 8 lines in passes, plus the 4 irregular ones.
  EXPECT_EQ(cache["ops"], 20);
  EXPECT_EQ(run.report["syncs"], 2);
  EXPECT_EQ(cache["sync_log"], json::array({22, 39}));
  EXPECT_EQ(run.report["instructions"]["total"], 40);
}

struct SyncCase {
  std::string a1;  // nonzero: the copy's SYNC runs at the link address
  bool sync_before_link;
};

class SyncTiming : public ::testing::TestWithParam<SyncCase> {};

// The program makes one cache pass over its copy and another over the kernel. Instruction indices
// serve as the clock: to_link is the count on reaching the link address, at_entry the count on
// entering the kernel.
TEST_P(SyncTiming, PlacesPassesAndSyncsAgainstTheLinkAddressAndTheKernelEntry) {
  Scratch s;
  const SyncCase &c = GetParam();
  const SimRun run = boot({program("sync_late.elf"), "--a1", c.a1}, s);
  ASSERT_EQ(run.status, exit_kernel) << run.err;
  const json &counts = run.report["instructions"];
  const std::uint64_t to_link = counts["to_link"];
  const std::uint64_t at_entry = counts["at_kernel_entry"];
  const json &passes = run.report["cache"]["passes"];
  // The indexing below needs exactly two passes, so the test stops here if there are more or
  // fewer.
  ASSERT_EQ(passes.size(), 2u) << passes;
  const json &copy = passes[0];
  // Either way the SYNC follows the copy's pass with nothing between.
  EXPECT_EQ(copy["sync_after"], true);
  // The conversion on the next line throws on a null, so a missing SYNC is turned into a readable
  // failure first.
  ASSERT_TRUE(copy["sync_at"].is_number()) << copy;
  const std::uint64_t sync_at = copy["sync_at"];
  EXPECT_LT(copy["last_at"].get<std::uint64_t>(), sync_at);
  // The parameter decides only this comparison; the checks around it hold for both cases.
  EXPECT_EQ(sync_at < to_link, c.sync_before_link) << sync_at << " vs " << to_link;
  EXPECT_EQ(run.report["cache"]["sync_log"], json::array({sync_at}));
  const json &kernel = passes[1];
  // The kernel's pass has to lie wholly between reaching the link address and entering the kernel,
  // and no SYNC follows it: the single entry in sync_log is the copy's.
  EXPECT_GT(kernel["first_at"].get<std::uint64_t>(), to_link);
  EXPECT_LT(kernel["last_at"].get<std::uint64_t>(), at_entry);
  EXPECT_EQ(kernel["sync_at"], nullptr);
  EXPECT_EQ(kernel["lines"], 2);
}

INSTANTIATE_TEST_SUITE_P(Order, SyncTiming,
                         ::testing::Values(SyncCase{"0", true}, SyncCase{"1", false}));

// ---- stops ----

struct StopCase {
  // The whole command line, image included, since some rows load a raw file and others an ELF.
  Args args;
  int status;
  const char *outcome;
  std::uint32_t pc;
  std::uint64_t total;
  // Instructions run before the link address is reached. It equals total if the run does not get
  // there, and is 0 for an image that starts there.
  std::uint64_t to_link;
  bool kernel_entered;
};

class Stops : public ::testing::TestWithParam<StopCase> {};

// Checks the exit status, the outcome and the place together, because they can differ: with
// --run-kernel the status can say "kernel" while the outcome says "halt".
TEST_P(Stops, EndWhereTheBoardWouldStop) {
  Scratch s;
  const StopCase &c = GetParam();
  const SimRun run = boot(c.args, s);
  ASSERT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(run.report["outcome"], c.outcome);
  EXPECT_EQ(run.report["pc"], c.pc) << hex(run.report["pc"]);
  EXPECT_EQ(run.report["instructions"]["total"], c.total);
  EXPECT_EQ(run.report["instructions"]["to_link"], c.to_link);
  EXPECT_EQ(run.report["kernel_entered"], c.kernel_entered);
  if (std::string(c.outcome) == "halt") {
    // halt_pc appears in the report only for a halt, so its absence is checked for the other
    // outcomes.
    EXPECT_EQ(run.report["halt_pc"], c.pc);
  } else {
    EXPECT_FALSE(run.report.contains("halt_pc"));
  }
}

// These are set before the tables below that use them, since objects in one source file are
// initialised in the order of their definition.
const std::string relocate_elf = program("relocate.elf");
const std::string relocate_bin = program("relocate.bin");

// A jump counts as kernel entry only if it goes to the entry address, by default 0x80060000, after
// code has run at the link address 0x81800000. In relocate, 13 of the 15 instructions come before
// the link address and 2 run there. kseg1_only does not get there, so both of its counts are 16.
INSTANTIATE_TEST_SUITE_P(
    KernelEntryAndHalt, Stops,
    ::testing::Values(
        // Back at the load address after running at the link address.
        StopCase{{relocate_elf, "--a0", "0x80060000"}, exit_kernel, "kernel", 0x80060000, 15, 13, true},
        StopCase{{"--raw", "0x80060000", relocate_bin, "--a0", "0x80060000"},
                 exit_kernel, "kernel", 0x80060000, 15, 13, true},
        // Elsewhere it is no kernel entry, and the halt there stops the run.
        StopCase{{relocate_elf, "--a0", "0x80060100"}, exit_halt, "halt", 0x80060100, 15, 13, false},
        StopCase{{relocate_elf, "--a0", "0x80060100", "--kernel-entry", "0x80060100"},
                 exit_kernel, "kernel", 0x80060100, 15, 13, true},
        // Code copied at run time is watched like code loaded at the start.
        StopCase{{relocate_elf, "--a0", "0x81800008"}, exit_halt, "halt", 0x81800008, 15, 13, false},
        // --run-kernel goes on into the kernel: here it halts at once.
        StopCase{{relocate_elf, "--a0", "0x80060100", "--kernel-entry", "0x80060100",
                  "--run-kernel"},
                 exit_kernel, "halt", 0x80060100, 15, 13, true},
        // An image entered at its link address: every instruction is at it.
        StopCase{{"--raw", "0x81800000", program("at_link.bin")},
                 exit_kernel, "kernel", 0x80060000, 12, 0, true},
        // Code above the link address but uncached (KSEG1) is not code at
        // the link address: the jump to the load address is no kernel entry.
        StopCase{{program("kseg1_only.elf")}, exit_halt, "halt", 0x80060034, 16, 16, false}));

// The limit is checked between blocks. A limit of 1000 allows 333 blocks of three, which is 999; a
// limit of 2 allows none. In the last row 90 is six rounds of 15, and a seventh would end at 105,
// past the limit of 100.
INSTANTIATE_TEST_SUITE_P(
    Limit, Stops,
    ::testing::Values(
        // The loop's block is three instructions: the run stops at a block's
        // start without passing the limit.
        StopCase{{program("spin.elf"), "--max-instructions", "1000"},
                 exit_limit, "limit", 0x80060000, 999, 999, false},
        StopCase{{program("spin.elf"), "--max-instructions", "2"},
                 exit_limit, "limit", 0x80060000, 0, 0, false},
        // Re-entering the kernel does not stop a --run-kernel run.
        StopCase{{relocate_elf, "--a0", "0x80060000", "--run-kernel", "--max-instructions", "100"},
                 exit_limit, "limit", 0x80060000, 90, 13, true}));

TEST(Stops, HaltWrittenOverCodeThatAlreadyRanIsSeen) {
  Scratch s;
  // If the new halt were missed, the limit would end the run with a different status instead of
  // leaving the test to hang.
  const SimRun run = boot({program("rewrite.elf"), "--max-instructions", "1000"}, s);
  EXPECT_EQ(run.status, exit_halt) << run.err;
  EXPECT_EQ(run.report["outcome"], "halt");
  EXPECT_EQ(run.report["halt_pc"], 0x80060010);
}

// The same RAM words can be run through the cached and the uncached address. A halt watched only
// under the address first used would be missed through the other one.
TEST(Stops, WordsRunThroughBothViewsAreWatchedInEach) {
  Scratch s;
  const SimRun run = boot({program("alias.elf")}, s);
  EXPECT_EQ(run.status, exit_halt) << run.err;
  EXPECT_EQ(run.report["syncs"], 2);
  EXPECT_EQ(run.report["cache"]["sync_log"], json::array({6, 11}));
  EXPECT_EQ(run.report["instructions"]["total"], 14);
}

// With --run-kernel, sync_late enters itself as its kernel and so copies
// over code it has run, round after round. unicorn 2.0.1 crashes on that
// after some 10^8 instructions; board-sim must end either at the limit or
// with its own word on the emulator's crash, never by the signal.
TEST(Stops, CodeRewrittenRoundAfterRoundEndsAtTheLimitOrSaysTheEmulatorCrashed) {
  Scratch s;
  // Uses run_board_sim and not boot(), because only the status and stderr are judged and a crashed
  // emulator need not leave a report to parse.
  const SimRun run =
      run_board_sim({program("sync_late.elf"), "--run-kernel", "--max-instructions", "200000000"}, s);
  if (run.status == exit_fault) {
    EXPECT_NE(run.err.find("board-sim: the emulator (unicorn) crashed"), std::string::npos) << run.err;
  } else {
    // A death by signal arrives here as -1 and fails, which is what tells board-sim's own message
    // apart from a plain crash.
    EXPECT_EQ(run.status, exit_limit) << run.err;
  }
}

TEST(Stops, RawImageSaysWhatItSends) {
  Scratch s;
  const SimRun run = boot({"--raw", "0x81800000", program("at_link.bin")}, s);
  EXPECT_EQ(run.out, "raw\n");
  // The same image as the at_link row above: its 12 instructions all come before the kernel entry,
  // so this count equals the total there.
  EXPECT_EQ(run.report["instructions"]["at_kernel_entry"], 12);
}

// ---- faults ----

struct FaultCase {
  Args options;
  int status;
  const char *kind;  // nullptr: no fault
  // Held as json because a row stores either an address or an exception number, and it is compared
  // directly with the report's field.
  json detail;       // fault.address or fault.exception, by kind
  std::uint32_t pc;  // the access, or the start of the exception's block
};

class Faults : public ::testing::TestWithParam<FaultCase> {};

// In fault.elf a0 picks the kind of fault and a1 gives the address, where one is needed. The rows
// with a1 inside the RAM must come through without a fault.
TEST_P(Faults, StopTheRunAndSayWhy) {
  Scratch s;
  const FaultCase &c = GetParam();
  Args args{program("fault.elf")};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const SimRun run = boot(args, s);
  ASSERT_EQ(run.status, c.status) << run.err;
  // These rows have no fault object to look at, so the test ends after the outcome.
  if (c.kind == nullptr) {
    EXPECT_EQ(run.report["outcome"], "halt");
    return;
  }
  EXPECT_EQ(run.report["outcome"], "fault");
  const json &fault = run.report["fault"];
  EXPECT_EQ(fault["kind"], c.kind);
  const char *field = std::string(c.kind) == "exception" ? "exception" : "address";
  EXPECT_EQ(fault[field], c.detail) << fault.dump();
  EXPECT_EQ(run.report["pc"], c.pc) << hex(run.report["pc"]);
  EXPECT_NE(run.err.find("fault"), std::string::npos);
}

// The same address faults or not depending on --ram-mib alone, which pins the end of RAM from both
// sides. For the bad fetch the reported pc is the target itself, 0xA4000000, which is KSEG1's view
// of physical 64 MiB and beyond the default 32 MiB.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Faults,
    ::testing::Values(
        // The default 32 MiB of RAM end at 0x82000000 in KSEG0, 64 MiB at
        // 0x84000000; 128 MiB reach past it.
        FaultCase{{"--a0", "0", "--a1", "0x82000000"}, exit_fault, "unmapped-read", 0x82000000u,
                  0x80060020},
        FaultCase{{"--a0", "0", "--a1", "0x82000000", "--ram-mib", "64"}, exit_halt, nullptr, {}, 0},
        FaultCase{{"--a0", "0", "--a1", "0x84000000", "--ram-mib", "64"}, exit_fault,
                  "unmapped-read", 0x84000000u, 0x80060020},
        FaultCase{{"--a0", "0", "--a1", "0x84000000", "--ram-mib", "128"}, exit_halt, nullptr, {}, 0},
        FaultCase{{"--a0", "3", "--a1", "0xA4000000"}, exit_fault, "unmapped-fetch", 0xA4000000u,
                  0xA4000000},
        FaultCase{{"--a0", "1"}, exit_fault, "exception", 18, 0x8006002C},
        FaultCase{{"--a0", "2"}, exit_fault, "exception", 12, 0x80060038}));

// ---- memory ----

struct DumpCase {
  std::string spec;  // ADDR:LEN
  std::string bytes;
};

class Dump : public ::testing::TestWithParam<DumpCase> {};

// The file name is fixed to a scratch path here, so the rows give only the first two parts of the
// ADDR:LEN:FILE argument.
TEST_P(Dump, WritesMemoryAtTheStop) {
  Scratch s;
  const std::string file = s.path("dump.bin");
  const SimRun run = boot({program("store.elf"), "--dump", GetParam().spec + ":" + file}, s);
  ASSERT_EQ(run.status, exit_halt) << run.err;
  // Comparing whole strings checks the length too: a dump with one byte too many fails like one
  // with a wrong byte.
  EXPECT_EQ(slurp(file), GetParam().bytes);
}

// The first eight bytes come from the program and the last four show the fill, DE AD BE EF. These
// literals need no explicit length because they hold no zero byte.
INSTANTIATE_TEST_SUITE_P(
    Ranges, Dump,
    ::testing::Values(
        // What the program stored, then RAM's fill, which is never zero.
        DumpCase{"0x80200000:12", "\x01\x02\x03\x04\x05\x06\x07\x08\xDE\xAD\xBE\xEF"},
        // The same RAM through KSEG1.
        DumpCase{"0xA0200004:4", "\x05\x06\x07\x08"}));

struct ExpectCase {
  std::string bytes;
  int status;
  bool ok;
  // The address of the first byte that differs, or null if the contents match.
  json first_mismatch;
};

class Expect : public ::testing::TestWithParam<ExpectCase> {};

// The length compared is the file's length, as the option carries only an address. A mismatch
// changes the status of a run that halted from exit_halt to exit_fault.
TEST_P(Expect, ComparesMemoryAtTheStop) {
  Scratch s;
  const ExpectCase &c = GetParam();
  const std::string file = s.path("expected.bin");
  spit(file, c.bytes);
  const SimRun run = boot({program("store.elf"), "--expect", "0x80200000:" + file}, s);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(run.report["expect"]["ok"], c.ok);
  EXPECT_EQ(run.report["expect"]["first_mismatch"], c.first_mismatch);
}

// The mismatch address is the base plus the index of the byte: index 5 gives 0x80200005, and the
// ninth byte has index 8. The lengths are given because the last string ends in a zero byte, which
// would otherwise be dropped.
INSTANTIATE_TEST_SUITE_P(
    Contents, Expect,
    ::testing::Values(
        ExpectCase{std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8), exit_halt, true, nullptr},
        ExpectCase{std::string("\x01\x02\x03\x04\x05\xFF", 6), exit_fault, false, 0x80200005},
        // The byte behind the stores is RAM's fill, not zero.
        ExpectCase{std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x00", 9), exit_fault, false,
                   0x80200008}));

// ---- usage ----

struct UsageCase {
  Args args;
  const char *message;  // part of the one-line complaint
};

class Usage : public ::testing::TestWithParam<UsageCase> {};

// boot() adds --report here too, so a null report shows that none was written although one was
// asked for.
TEST_P(Usage, RefusesWithOneLineNamingTheProblem) {
  Scratch s;
  const UsageCase &c = GetParam();
  const SimRun run = boot(c.args, s);
  EXPECT_EQ(run.status, exit_usage);
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  // The first newline has to be the last character. An empty stderr would slip through this
  // comparison but has already failed the search for the message.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_TRUE(run.report.is_null()) << "no report after a refusal";
  EXPECT_TRUE(run.out.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, Usage,
    ::testing::Values(
        UsageCase{{}, "no IMAGE"},
        UsageCase{{program("missing.elf")}, "missing.elf: cannot open"},
        UsageCase{{program("uart.bin")}, "uart.bin: not an ELF file"},
        UsageCase{{program("uart.elf"), "--a0", "xyz"}, "--a0: 'xyz' is not a number"},
        UsageCase{{program("uart.elf"), "--a0", "0x100000000"}, "--a0: 0x100000000 is too large"},
        UsageCase{{program("uart.elf"), "--bogus"}, "unknown option --bogus"},
        UsageCase{{program("uart.elf"), "--dump", "0x80000000:4"}, "expected ADDR:LEN:FILE"},
        UsageCase{{program("uart.elf"), "--dump", "0x90000000:4:x"}, "do not lie in RAM"},
        UsageCase{{program("uart.elf"), "--expect", "0x80000000:/nonexistent/x"},
                  "/nonexistent/x: cannot open"},
        UsageCase{{"--raw", "0x00060000", program("uart.bin")}, "do not fit the board's RAM"},
        UsageCase{{program("uart.elf"), "--ram-mib", "0"}, "--ram-mib"}));

// ---- hostile input ----

struct ElfSegment {
  // The defaults give a segment that takes only memory: no bytes come from the file, so tables of
  // bare headers can claim any size.
  std::uint32_t vaddr;
  std::uint32_t mem_size;
  std::uint32_t offset = 0;
  std::uint32_t file_size = 0;
};

// Appends the number with its most significant byte first, as a big-endian ELF file needs:
// 0x80060000 in 4 bytes is 80 06 00 00, and 2 in 2 bytes is 00 02.
void put_be(std::string &out, std::uint32_t value, unsigned bytes) {
  for (unsigned i = bytes; i-- > 0;) out.push_back(static_cast<char>(value >> (8 * i)));
}

// An ELF32 big-endian MIPS executable of nothing but its headers, one
// PT_LOAD program header per segment: 52 + 32 bytes for one segment.
std::string elf_file(std::uint32_t entry, const std::vector<ElfSegment> &segments) {
  // The literal is split because E is a hex digit and would be read as part of \x7F. After the
  // magic come the class (32-bit), the byte order (big-endian) and the version; the resize fills
  // the identification up to its 16 bytes.
  std::string out("\x7F" "ELF\x01\x02\x01", 7);
  out.resize(16, '\0');
  put_be(out, 2, 2);   // ET_EXEC
  put_be(out, 8, 2);   // EM_MIPS
  put_be(out, 1, 4);   // version
  put_be(out, entry, 4);
  put_be(out, 52, 4);  // program headers right behind this header
  put_be(out, 0, 4);   // no section headers
  put_be(out, 0, 4);   // flags
  // The size of this header, then the size of one program header; a loader uses the second to step
  // through the table.
  put_be(out, 52, 2);
  put_be(out, 32, 2);
  put_be(out, static_cast<std::uint32_t>(segments.size()), 2);
  put_be(out, 0, 6);   // section header size, count and name index
  for (const auto &seg : segments) {
    // The eight words of a program header: type PT_LOAD, file offset, virtual and physical
    // address, size in the file, size in memory, flags for read and execute, and alignment. They
    // make up the 32 bytes announced above.
    for (const std::uint32_t field : {1u, seg.offset, seg.vaddr, seg.vaddr, seg.file_size,
                                      seg.mem_size, 5u, 0x1000u}) {
      put_be(out, field, 4);
    }
  }
  return out;
}

// The first address past RAM: 0x80000000 + 0x02000000. The tables use it for segments that end one
// byte too far and for an entry just outside.
constexpr std::uint32_t ram_end_kseg0 = 0x82000000;  // the default 32 MiB
// The largest size a 32-bit header field can hold, so a loader that allocated before checking
// would run into the child's address-space limit.
constexpr std::uint32_t four_gib_less_one = 0xFFFFFFFF;
constexpr off_t default_ram_bytes = off_t{32} << 20;

// The scratch path of `name`, its file written first.
std::string written(const Scratch &s, const std::string &name, const std::string &bytes) {
  spit(s.path(name), bytes);
  return s.path(name);
}

std::string elf_written(const Scratch &s, std::uint32_t entry,
                        const std::vector<ElfSegment> &segments) {
  return written(s, "image.elf", elf_file(entry, segments));
}

// A file of `size` bytes that takes no room on disk: `head`, then a hole.
std::string sparse_file(const Scratch &s, const std::string &name, const std::string &head,
                        off_t size) {
  const std::string path = written(s, name, head);
  // truncate lengthens the file without writing data, so even a file larger than the board's RAM
  // is quick to make.
  EXPECT_EQ(::truncate(path.c_str(), size), 0);
  return path;
}

std::string directory(const Scratch &s) {
  ::mkdir(s.path("dir").c_str(), 0755);
  return s.path("dir");
}

struct RefusalCase {
  const char *name;
  // A function rather than a finished list, because the paths are known only once the test has
  // made its scratch directory.
  std::function<Args(const Scratch &)> input;  // makes the files, gives the command line
  std::string message;  // part of stderr's line; "@/" stands for the scratch directory
};

class HostileInput : public ::testing::TestWithParam<RefusalCase> {};

// Refused before the board runs: one line naming the input and its fault,
// nothing on the console, no output file written or replaced, nothing left
// behind, and no allocation beyond the child's address-space limit.
TEST_P(HostileInput, IsRefusedBeforeTheRunWithoutTouchingAnyOutput) {
  Scratch s;
  const RefusalCase &c = GetParam();
  // Both outputs exist beforehand with known contents, so truncating or replacing either one
  // before the refusal would be seen.
  const std::string report = written(s, "report.json", "earlier report");
  const std::string dump = written(s, "dump.bin", "earlier dump");
  // The case's own --report, if any, comes later and wins.
  Args args{"--report", report, "--dump", "0x80060000:4:" + dump};
  const Args input = c.input(s);
  args.insert(args.end(), input.begin(), input.end());
  // The arguments carry their own --report already, and the old text in that file is no JSON, so
  // boot() would not do here.
  const SimRun run = run_board_sim(args, s);

  EXPECT_EQ(run.status, exit_usage) << run.err;
  std::string message = c.message;
  // Turns "@/image.elf: ..." into the full path of the file in this test's directory; a message
  // without the mark is searched for as it stands.
  if (message.compare(0, 2, "@/") == 0) message = s.path(message.substr(2));
  EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_TRUE(run.out.empty()) << "the board ran: " << run.out;
  EXPECT_EQ(slurp(report), "earlier report");
  EXPECT_EQ(slurp(dump), "earlier dump");
  // Looks for leftovers named after an output with a suffix, such as "report.json.abc". The dot in
  // the prefix keeps the output itself from matching.
  for (const char *name : {"report.json", "dump.bin"}) {
    const std::string listing = s.path("");
    DIR *dir = ::opendir(listing.c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent *entry = ::readdir(dir)) {
      const std::string file = entry->d_name;
      EXPECT_NE(file.rfind(std::string(name) + ".", 0), 0u) << "left behind: " << file;
    }
    ::closedir(dir);
  }
}

const std::string uart_elf = program("uart.elf");
const std::string uart_bin = program("uart.bin");

Args with_image(Args options) {
  options.insert(options.begin(), uart_elf);
  return options;
}

// Cases whose command line needs no files of their own.
std::function<Args(const Scratch &)> given(const Args &args) {
  // The list is copied into the function, because the argument is often a temporary that is gone
  // before the test runs.
  return [args](const Scratch &) { return args; };
}

// Most rows go just past one limit, so the check concerned has to be exact. The expected texts
// contain the addresses and sizes as board-sim prints them, and these must change along with the
// inputs.
const std::vector<RefusalCase> image_refusals = {
    {"segment_of_4_gib",
     [](const Scratch &s) { return Args{elf_written(s, 0x80060000, {{0x80060000, four_gib_less_one}})}; },
     "@/image.elf: loadable segment 0: 4294967295 bytes at 0x80060000 do not fit the board's "
     "RAM (32 MiB) through KSEG0/KSEG1"},
    {"six_segments_of_4_gib",
     [](const Scratch &s) {
       // Added up in 32 bits these sizes would wrap round to a small total, so each segment has to
       // be judged by itself; the first one is refused.
       return Args{elf_written(
           s, 0x80060000, std::vector<ElfSegment>(6, ElfSegment{0x80060000, four_gib_less_one}))};
     },
     "@/image.elf: loadable segment 0: 4294967295 bytes"},
    {"third_segment_past_ram_end",
     [](const Scratch &s) {
       // The first two segments fit, so the message must name number 2. The third starts at
       // 0x81fff000 and its 0x1001 bytes end one byte past the RAM.
       return Args{elf_written(s, 0x80060000,
                               {{0x80060000, 0x100}, {0x80070000, 0x100},
                                {ram_end_kseg0 - 0x1000, 0x1001}})};
     },
     "@/image.elf: loadable segment 2: 4097 bytes at 0x81fff000 do not fit"},
    {"segment_in_kuseg",
     [](const Scratch &s) { return Args{elf_written(s, 0x80060000, {{0x00060000, 0x100}})}; },
     "@/image.elf: loadable segment 0: 256 bytes at 0x00060000 do not fit"},
    {"segments_sharing_ram_through_kseg0_and_kseg1",
     [](const Scratch &s) {
       // The addresses differ, but the RAM behind them does not: the first segment covers physical
       // 0x60000 to 0x60FFF and the second starts at 0x60FFC, so they share four bytes.
       return Args{elf_written(s, 0x80060000, {{0x80060000, 0x1000}, {0xA0060FFC, 0x10}})};
     },
     "@/image.elf: loadable segments 0 and 1 overlap in RAM"},
    {"segment_beyond_the_file",
     [](const Scratch &s) {
       // The file is 52 + 32 = 84 bytes long. The segment's data would start at 0x50 = 80, inside
       // the file, and run on to 336, so checking the start alone would not be enough.
       return Args{elf_written(s, 0x80060000, {{0x80060000, 0x100, 0x50, 0x100}})};
     },
     "@/image.elf: loadable segment 0 reaches past the end of the file"},
    {"elf_larger_than_ram_and_headers",
     [](const Scratch &s) {
       // The allowance is 32 MiB plus 1 MiB, or 34603008 bytes; this file has one byte more.
       return Args{sparse_file(s, "image.elf", elf_file(0x80060000, {{0x80060000, 0x100}}),
                               default_ram_bytes + (1 << 20) + 1)};
     },
     "@/image.elf: more than 34603008 bytes, larger than the board's RAM (32 MiB) and 1 MiB of ELF "
     "headers"},
    {"unaligned_entry",
     [](const Scratch &s) { return Args{elf_written(s, 0x80060002, {{0x80060000, 0x100}})}; },
     "@/image.elf: entry 0x80060002 is not word-aligned"},
    {"entry_outside_ram",
     [](const Scratch &s) { return Args{elf_written(s, ram_end_kseg0, {{0x80060000, 0x100}})}; },
     "@/image.elf: entry 0x82000000 lies outside the board's RAM (32 MiB)"},
    {"entry_in_kuseg",
     [](const Scratch &s) { return Args{elf_written(s, 0x00060000, {{0x80060000, 0x100}})}; },
     "@/image.elf: entry 0x00060000 is not a KSEG0 or KSEG1 address"},
    {"entry_in_kseg2",
     [](const Scratch &s) { return Args{elf_written(s, 0xC0000000, {{0x80060000, 0x100}})}; },
     "@/image.elf: entry 0xc0000000 is not a KSEG0 or KSEG1 address"},
    {"raw_unaligned_entry", given({"--raw", "0x80060001", uart_bin}),
     uart_bin + ": entry 0x80060001 is not word-aligned"},
    // A raw image begins at its entry: outside RAM, the image is too.
    {"raw_outside_ram", given({"--raw", "0x82000000", uart_bin}),
     uart_bin + ": the raw image: 96 bytes at 0x82000000 do not fit the board's RAM (32 MiB)"},
    {"raw_past_ram_end", given({"--raw", "0x81fffff0", uart_bin}),
     uart_bin + ": the raw image: 96 bytes at 0x81fffff0 do not fit"},
    {"raw_empty", [](const Scratch &s) { return Args{"--raw", "0x80060000", written(s, "empty.bin", "")}; },
     "@/empty.bin: empty raw image"},
    {"raw_larger_than_ram",
     [](const Scratch &s) {
       // One byte more than the 33554432 a raw image may have. The load address is the very start
       // of RAM, so the size alone is at fault.
       return Args{"--raw", "0x80000000", sparse_file(s, "big.bin", "", default_ram_bytes + 1)};
     },
     "@/big.bin: more than 33554432 bytes, larger than the board's RAM (32 MiB)"},
    {"raw_endless_device", given({"--raw", "0x80060000", "/dev/zero"}),
     "/dev/zero: more than 33554432 bytes, larger than the board's RAM (32 MiB)"},
    {"elf_endless_device", given({"/dev/zero"}),
     "/dev/zero: more than 34603008 bytes, larger than the board's RAM (32 MiB) and 1 MiB of ELF "
     "headers"},
    {"image_is_a_directory", [](const Scratch &s) { return Args{directory(s)}; },
     "@/dir: is a directory"},
    {"expect_is_a_directory",
     [](const Scratch &s) { return with_image({"--expect", "0x80060000:" + directory(s)}); },
     "@/dir: is a directory"},
    {"expect_endless_device", given(with_image({"--expect", "0x80000000:/dev/zero"})),
     "/dev/zero: more than 33554432 bytes, larger than the board's RAM (32 MiB)"},
    {"expect_past_ram_end",
     [](const Scratch &s) {
       // Only 8 bytes of RAM remain from 0x81fffff8, so the 16 bytes start inside and end outside.
       return with_image({"--expect", "0x81fffff8:" + written(s, "expected.bin", std::string(16, 'x'))});
     },
     "@/expected.bin: 16 bytes at 0x81fffff8 do not lie in RAM (32 MiB)"},
};

// These outputs have to be refused before the board runs. The test's own --report and --dump come
// first on the command line, and a row's option is added behind them.
const std::vector<RefusalCase> output_refusals = {
    {"report_is_a_directory", [](const Scratch &s) { return with_image({"--report", directory(s)}); },
     "@/dir: is a directory"},
    {"report_in_a_missing_directory",
     [](const Scratch &s) { return with_image({"--report", s.path("missing/report.json")}); },
     "@/missing/report.json: cannot create a file there (No such file or directory)"},
    {"report_is_a_symbolic_link",
     [](const Scratch &s) {
       ::symlink(s.path("report.json").c_str(), s.path("link.json").c_str());
       // The link leads to the report file that already exists, so the refusal must come from
       // looking at the link itself, and the old report behind it must stay as it was.
       return with_image({"--report", s.path("link.json")});
     },
     "@/link.json: is not a regular file"},
    {"report_name_empty", given(with_image({"--report", ""})), "--report: empty file name"},
    {"dump_is_a_directory",
     [](const Scratch &s) { return with_image({"--dump", "0x80060000:4:" + directory(s)}); },
     "@/dir: is a directory"},
    {"report_and_dump_share_a_file",
     [](const Scratch &s) {
       // Neither output exists yet, so the clash can be found only by comparing the two names.
       return with_image({"--report", s.path("out"), "--dump", "0x80060000:4:" + s.path("out")});
     },
     "@/out: given for two outputs"},
    {"dump_is_a_fifo",
     [](const Scratch &s) {
       ::mkfifo(s.path("fifo").c_str(), 0644);
       // Opening a named pipe for writing waits until someone reads it, so a tool that opened
       // first and checked later would hang here.
       return with_image({"--dump", "0x80060000:4:" + s.path("fifo")});
     },
     "@/fifo: is not a regular file"},
};

// Many of these texts would pass the C library's strtoull, which skips leading blanks, takes a
// sign, reads "010" as octal and stops quietly at the first wrong character. The size rows go one
// past the range: 4294967296 is 2^32 and 18446744073709551616 is 2^64.
const std::vector<RefusalCase> number_refusals = {
    {"blank_before_minus_one", given(with_image({"--max-instructions", " -1"})),
     "--max-instructions: ' -1' is not a number"},
    {"leading_zero", given(with_image({"--ram-mib", "010"})), "--ram-mib: '010' has a leading zero"},
    {"plus_sign", given(with_image({"--a0", "+1"})), "--a0: '+1' is not a number"},
    {"bare_hex_prefix", given(with_image({"--a1", "0x"})), "--a1: '0x' is not a number"},
    {"trailing_blank", given(with_image({"--a2", "1 "})), "--a2: '1 ' is not a number"},
    {"empty", given(with_image({"--status", ""})), "--status: '' is not a number"},
    {"hex_digit_out_of_range", given(with_image({"--config", "0x1g"})),
     "--config: '0x1g' is not a number"},
    {"minus_zero", given(with_image({"--uart-busy", "-0"})), "--uart-busy: '-0' is not a number"},
    {"blank_before_raw_address", given({"--raw", " 0x80060000", uart_bin}),
     "--raw: ' 0x80060000' is not a number"},
    {"no_ram", given(with_image({"--ram-mib", "0"})), "--ram-mib: 0 is too small (at least 1)"},
    {"ram_over_256_mib", given(with_image({"--ram-mib", "257"})),
     "--ram-mib: 257 is too large (at most 256)"},
    {"busy_reads_over_32_bits", given(with_image({"--uart-busy", "4294967296"})),
     "--uart-busy: 4294967296 is too large"},
    {"limit_over_64_bits", given(with_image({"--max-instructions", "18446744073709551616"})),
     "--max-instructions: 18446744073709551616 is too large"},
    {"no_instructions", given(with_image({"--max-instructions", "0"})),
     "--max-instructions: 0 is too small (at least 1)"},
    {"unaligned_kernel_entry", given(with_image({"--kernel-entry", "0x80060002"})),
     "--kernel-entry: 0x80060002 is no word-aligned KSEG0/KSEG1 address in RAM (32 MiB)"},
    {"kernel_entry_outside_ram", given(with_image({"--kernel-entry", "0x82000000"})),
     "--kernel-entry: 0x82000000 is no word-aligned"},
    {"dump_length_over_32_bits",
     [](const Scratch &s) { return with_image({"--dump", "0x80000000:0x100000000:" + s.path("d")}); },
     "--dump: 0x100000000 is too large"},
    {"dump_past_ram_end",
     [](const Scratch &s) { return with_image({"--dump", "0x81fffffc:8:" + s.path("d")}); },
     "--dump: 8 bytes at 0x81fffffc do not lie in RAM (32 MiB)"},
    {"expect_address_with_leading_zero",
     [](const Scratch &s) { return with_image({"--expect", "010:" + written(s, "e.bin", "x")}); },
     "--expect: '010' has a leading zero"},
};

std::string refusal_name(const ::testing::TestParamInfo<RefusalCase> &info) {
  return info.param.name;
}

// The three tables share one test body; the prefix keeps their names apart, so a row such as
// "empty" may be named without regard to the other tables.
INSTANTIATE_TEST_SUITE_P(Images, HostileInput, ::testing::ValuesIn(image_refusals), refusal_name);
INSTANTIATE_TEST_SUITE_P(Outputs, HostileInput, ::testing::ValuesIn(output_refusals), refusal_name);
INSTANTIATE_TEST_SUITE_P(Numbers, HostileInput, ::testing::ValuesIn(number_refusals), refusal_name);

struct NumberCase {
  Args options;
  std::uint32_t a0;
};

class Numbers : public ::testing::TestWithParam<NumberCase> {};

// Uses entry_state.elf, which leaves a0 alone, so the register in the report is the number as
// board-sim parsed it.
TEST_P(Numbers, DecimalAndHexReachTheBoard) {
  Scratch s;
  Args args{program("entry_state.elf")};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  const SimRun run = boot(args, s);
  ASSERT_EQ(run.status, exit_halt) << run.err;
  EXPECT_EQ(run.report["regs"]["a0"], GetParam().a0);
}

// The counterpart of the number refusals: the largest accepted values are one below those refused
// there, such as 256 MiB of RAM and 2^64 - 1 instructions.
INSTANTIATE_TEST_SUITE_P(
    Forms, Numbers,
    ::testing::Values(NumberCase{{"--a0", "0"}, 0}, NumberCase{{"--a0", "0x0"}, 0},
                      NumberCase{{"--a0", "4294967295"}, 0xFFFFFFFF},
                      NumberCase{{"--a0", "0XaBcD"}, 0xABCD},
                      // Zeros after 0x are no octal marker.
                      NumberCase{{"--a0", "0x0010"}, 16},
                      // The ends of the ranges.
                      NumberCase{{"--a0", "7", "--ram-mib", "256", "--max-instructions",
                                  "18446744073709551615"},
                                 7},
                      NumberCase{{"--a0", "7", "--ram-mib", "1", "--max-instructions", "1000"}, 7}));

// ---- the console's bound ----

constexpr std::uint64_t console_kept = 1 << 20;

class ConsoleTail : public ::testing::TestWithParam<std::uint64_t> {};

// print_loop sends one byte per three instructions after one to set up, so
// 3n + 1 instructions send exactly n bytes.
TEST_P(ConsoleTail, KeepsTheLastMebibyteAndCountsEveryByte) {
  Scratch s;
  const std::uint64_t chars = GetParam();
  // For 1000 characters the limit is 3001 instructions, which sends the last byte and stops before
  // the next one.
  const SimRun run =
      boot({program("print_loop.elf"), "--max-instructions", std::to_string(3 * chars + 1)}, s);
  ASSERT_EQ(run.status, exit_limit) << run.err;
  std::string sent(chars, '\0');
  // The program counts up from 0x09 and wraps after 0xFF, so the byte at index 247 is 0x00. A lost
  // or doubled byte shifts the pattern from there on and is noticed.
  for (std::uint64_t i = 0; i < chars; ++i) sent[i] = static_cast<char>(0x09 + i);
  // Standard output gets every byte; the report counts them all and keeps
  // the tail.
  EXPECT_TRUE(run.out == sent) << run.out.size() << " bytes on standard output";
  EXPECT_EQ(run.report["uart"]["chars"], chars);
  const std::uint64_t kept = std::min(chars, console_kept);
  // For 2 * 1048576 + 1 characters the report keeps 1048576 and counts 1048577 as dropped; at
  // exactly 1048576 nothing is dropped.
  EXPECT_EQ(run.report["console_dropped"], chars - kept);
  const std::string console = console_bytes(run.report);
  // EXPECT_TRUE on the comparison prints just the size; EXPECT_EQ would put megabytes of console
  // text into the test log.
  EXPECT_TRUE(console == sent.substr(chars - kept)) << console.size() << " bytes in the report";
}

// The rows lie below the bound, exactly on it, one past it, and past two and three times its size,
// where a buffer that is trimmed or reused in turns would go wrong.
INSTANTIATE_TEST_SUITE_P(AroundTheBound, ConsoleTail,
                         ::testing::Values(1000, console_kept, console_kept + 1,
                                           2 * console_kept + 1, 3 * console_kept + 7));

// ---- the demo kernel ----

class DemoKernel : public ::testing::TestWithParam<Args> {};

TEST_P(DemoKernel, PrintsWhatItWasHandedOver) {
  Scratch s;
  Args args = GetParam();
  // The values have distinct digits where they can, so swapped registers or a wrong byte order
  // would show in the printed line.
  args.insert(args.end(), {"--run-kernel", "--a0", "1", "--a1", "0xFEDCBA98", "--a2", "0x80001234",
                           "--a3", "0", "--status", "0x10000000", "--config", "0x80000083"});
  const SimRun run = boot(args, s);
  // The image starts directly at its load address without passing the link address, so this is no
  // kernel entry and the run ends as a plain halt.
  ASSERT_EQ(run.status, exit_halt) << run.err;
  EXPECT_NE(run.out.find("a0=00000001 a1=fedcba98 a2=80001234 a3=00000000\n\r"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("status=10000000 config=80000083\n\r"), std::string::npos) << run.out;
  // No option sets sp, so the kernel has to print the junk value, bad01d1d, without the 0x that
  // hex() puts in front.
  EXPECT_NE(run.out.find("sp=" + hex(junk(29)).substr(2)), std::string::npos) << run.out;
}

// The same kernel as an ELF file and as a raw image; the raw form has no header to hold an
// address, so the command line supplies it.
INSTANTIATE_TEST_SUITE_P(
    Images, DemoKernel,
    ::testing::Values(Args{std::string(DEMO_KERNEL_DIR) + "/demo_kernel.elf"},
                      Args{"--raw", "0x80060000", std::string(DEMO_KERNEL_DIR) + "/demo_kernel.bin"}));

}  // namespace
