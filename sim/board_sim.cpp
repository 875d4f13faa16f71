// board-sim: boots an image on a simulated AR7XXX/AR9XXX board and reports
// what happened.
//
// Standard output carries exactly the bytes the UART transmitted. With
// --report FILE the run's observations are written as JSON:
//   outcome       "kernel" | "halt" | "limit" | "fault"
//   pc            where the run stopped (for a processor exception: the
//                 start of the block it came from)
//   halt_pc       the halt's address, when halted
//   kernel_entered, fault {kind, detail, address?, exception?}
//   regs          general registers at the stop, by name
//   cp0           last value written to status, config, cause, watchlo,
//                 watchhi, count, compare (null if never); writes, the
//                 ordered MTC0s and the Status changes of EI, DI and ERET
//                 as {reg, sel, value}; write_count; unmodelled_reads, the
//                 reads of Status or Config that got the core's value (an
//                 MFC0 in a delay slot, EI or DI with a register)
//   cache         ops, passes [{first, last, lines, sync_after, first_at,
//                 last_at, sync_at}], passes_omitted, irregular, sync_log
//                 (the index of each SYNC); *_at are instruction indices
//                 (instructions executed before the one meant)
//   syncs         executed SYNCs
//   uart          chars, illegal (including any access through KSEG0),
//                 lsr_reads (legal LSR reads), overruns (THR stores while
//                 the line status would not show THRE, see uart.hpp)
//   instructions  total (executed before the stop), to_link (before the
//                 first instruction in KSEG0 at the link address or above;
//                 all of them if none ran there), at_kernel_entry
//   console       the transmitted bytes, one code point per byte: the last
//                 MiB of them when more were sent (uart.chars counts all)
//   console_dropped  transmitted bytes cut from the front of console
//   expect        {ok, first_mismatch} with --expect
// Exit status: 0 kernel entered (and every --expect matched), 1 halted,
// 3 instruction limit, 4 fault or --expect mismatch, 2 bad usage or file.
//
// Input is judged before the board runs: the options, the outputs' paths,
// the image (read no further than the RAM could hold, every segment and
// the entry checked against the RAM) and the --expect files. A refusal is
// one line on stderr naming the input and exit status 2, with no output
// file touched.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/board_memory.hpp"
#include "sim/elf_loader.hpp"
#include "sim/files.hpp"
#include "sim/machine.hpp"
#include "sim/options.hpp"
#include "sim/report.hpp"

namespace {

using sim::Board;
using sim::Options;

constexpr int exit_kernel = 0;
constexpr int exit_halt = 1;
constexpr int exit_usage = 2;
constexpr int exit_limit = 3;
constexpr int exit_fault = 4;

std::uint32_t ram_bytes(const Options &o) { return o.ram_mib * sim::mib; }

std::string ram_text(const Options &o) { return "the board's " + sim::ram_text(ram_bytes(o)); }

// Every output is judged before the run, so that a bad path stops
// board-sim before the console has printed anything.
void check_outputs(const Options &o) {
  std::vector<std::string> paths;
  if (o.report) paths.push_back(*o.report);
  for (const auto &d : o.dumps) paths.push_back(d.file);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    sim::check_output_path(paths[i]);
    // One output would silently replace the other.
    for (std::size_t j = 0; j < i; ++j) {
      if (paths[j] == paths[i]) throw sim::FileError(paths[i] + ": given for two outputs");
    }
  }
}

// An image file is read no further than its largest useful size, and
// judged whole before the board exists.
sim::BootImage load_image(const Options &o) {
  const bool raw = o.raw_address.has_value();
  const std::string what_fits =
      raw ? ram_text(o) : ram_text(o) + " and " + std::to_string(sim::elf_file_allowance >> 20) +
                              " MiB of ELF headers";
  const auto bytes =
      sim::read_input_file(o.image, sim::max_image_file_size(raw, ram_bytes(o)), what_fits);
  return sim::load_boot_image(o.image, bytes, o.raw_address, ram_bytes(o));
}

struct Expectation {
  std::uint32_t address;
  std::vector<std::uint8_t> bytes;
};

std::vector<Expectation> load_expectations(const Options &o) {
  std::vector<Expectation> out;
  for (const auto &e : o.expects) {
    auto bytes = sim::read_input_file(e.file, ram_bytes(o), ram_text(o));
    if (!sim::ram_offset(e.address, bytes.size(), ram_bytes(o))) {
      throw sim::FileError(e.file + ": " + std::to_string(bytes.size()) + " bytes at " +
                           sim::hex_word(e.address) + " do not lie in " + sim::ram_text(ram_bytes(o)));
    }
    out.push_back({e.address, std::move(bytes)});
  }
  return out;
}

// The image was judged against this RAM already; a refusal here is the
// board disagreeing with that judgement.
void place_image(const Options &o, const sim::BootImage &image, Board &board) {
  for (const auto &segment : image.segments) {
    if (!board.place(segment.address, segment.bytes)) {
      throw std::logic_error(o.image + ": " + std::to_string(segment.bytes.size()) + " bytes at " +
                             sim::hex_word(segment.address) + " were judged to fit RAM but do not");
    }
  }
}

std::optional<sim::ExpectResult> compare(const std::vector<Expectation> &expectations,
                                         const Board &board) {
  if (expectations.empty()) return std::nullopt;
  for (const auto &e : expectations) {
    const auto actual = *board.read(e.address, static_cast<std::uint32_t>(e.bytes.size()));
    for (std::size_t i = 0; i < actual.size(); ++i) {
      if (actual[i] != e.bytes[i]) {
        return sim::ExpectResult{false, e.address + static_cast<std::uint32_t>(i)};
      }
    }
  }
  return sim::ExpectResult{true, std::nullopt};
}

void write_dumps(const Options &o, const Board &board) {
  for (const auto &d : o.dumps) {
    const auto bytes = *board.read(d.address, d.length);
    sim::write_file_atomically(d.file, bytes.data(), bytes.size());
  }
}

int exit_status(const Options &o, const Board &board, const std::optional<sim::ExpectResult> &expect) {
  if (expect && !expect->ok) {
    std::cerr << "board-sim: memory differs from the expected bytes at " << sim::hex_word(*expect->first_mismatch)
              << "\n";
    return exit_fault;
  }
  switch (board.outcome()) {
    case sim::Outcome::kernel:
      return exit_kernel;
    case sim::Outcome::halt:
      // With --run-kernel a halt in the kernel is the run's ordinary end.
      return o.run_kernel && board.kernel_entered() ? exit_kernel : exit_halt;
    case sim::Outcome::limit:
      std::cerr << "board-sim: instruction limit reached at " << sim::hex_word(board.stop_pc()) << "\n";
      return exit_limit;
    case sim::Outcome::fault:
      break;
  }
  const auto &f = board.fault();
  std::cerr << "board-sim: fault at pc " << sim::hex_word(board.stop_pc()) << ": " << f.kind;
  if (f.address) std::cerr << " at " << sim::hex_word(*f.address);
  std::cerr << " (" << f.detail << ")\n";
  return exit_fault;
}

// unicorn 2.0.1 can crash in its own translator on code that rewrites
// itself over and over (it follows a jump into a translation it has already
// thrown away). That is the emulator failing, not the simulated program:
// say so and stop with the fault status rather than die without a word.
// Only async-signal-safe calls here; what the UART sent is on stdout up to
// its last line.
void on_emulator_crash(int) {
  static const char message[] =
      "\nboard-sim: the emulator (unicorn) crashed inside its translator; no report or dump "
      "was written\n";
  ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
  (void)ignored;
  ::_exit(exit_fault);
}

// The handler runs on a stack of its own, in case the crash is a stack
// overflow.
void report_emulator_crashes() {
  static char alternate_stack[1 << 16];
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = on_emulator_crash;
  action.sa_flags = SA_ONSTACK;
  ::sigemptyset(&action.sa_mask);
  for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) ::sigaction(signal, &action, nullptr);
}

int run(const Options &o) {
  check_outputs(o);
  const auto image = load_image(o);
  const auto expectations = load_expectations(o);
  sim::BoardConfig config{o.ram_mib,  o.uart_busy, o.kernel_entry, o.max_instructions,
                          o.run_kernel, o.status,  o.config,       o.args};
  Board board(config, stdout);
  place_image(o, image, board);

  report_emulator_crashes();
  board.run(image.entry);
  std::fflush(stdout);

  const auto expect = compare(expectations, board);
  write_dumps(o, board);
  if (o.report) {
    const std::string text = sim::make_report(board, expect).dump(1) + "\n";
    sim::write_file_atomically(*o.report, text.data(), text.size());
  }
  return exit_status(o, board, expect);
}

}  // namespace

int main(int argc, char **argv) {
  try {
    const Options o = sim::parse_options(argc, argv);
    if (o.help) {
      std::cout << sim::usage_text();
      return 0;
    }
    return run(o);
  } catch (const sim::UsageError &e) {
    std::cerr << "board-sim: " << e.what() << " (board-sim --help shows the usage)\n";
    return exit_usage;
  } catch (const sim::ImageError &e) {
    std::cerr << "board-sim: " << e.what() << "\n";
    return exit_usage;
  } catch (const sim::FileError &e) {
    std::cerr << "board-sim: " << e.what() << "\n";
    return exit_usage;
  } catch (const std::exception &e) {
    std::cerr << "board-sim: " << e.what() << "\n";
    return exit_fault;
  }
}
