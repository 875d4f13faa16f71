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
//   console       the transmitted bytes, one code point per byte
//   expect        {ok, first_mismatch} with --expect
// Exit status: 0 kernel entered (and every --expect matched), 1 halted,
// 3 instruction limit, 4 fault or --expect mismatch, 2 bad usage or file.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "sim/elf_loader.hpp"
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

struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// Writes through a temporary file and renames it, so a failed write leaves
// nothing half-written behind.
void write_whole_file(const std::string &path, const void *data, std::size_t size) {
  const std::string temporary = path + ".tmp." + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (out) out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
    if (!out) {
      std::remove(temporary.c_str());
      throw FileError(path + ": cannot write file");
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw FileError(path + ": cannot write file");
  }
}

sim::BootImage load_image(const Options &o) {
  const auto bytes = sim::read_file(o.image);
  return sim::load_boot_image(o.image, bytes, o.raw_address, o.ram_mib << 20);
}

struct Expectation {
  std::uint32_t address;
  std::vector<std::uint8_t> bytes;
};

std::vector<Expectation> load_expectations(const Options &o, const Board &board) {
  std::vector<Expectation> out;
  for (const auto &e : o.expects) {
    auto bytes = sim::read_file(e.file);
    if (!board.in_ram(e.address, static_cast<std::uint32_t>(bytes.size()))) {
      throw FileError(e.file + ": " + std::to_string(bytes.size()) + " bytes at " + hex(e.address) +
                      " do not lie in RAM");
    }
    out.push_back({e.address, std::move(bytes)});
  }
  return out;
}

void check_dumps(const Options &o, const Board &board) {
  for (const auto &d : o.dumps) {
    if (!board.in_ram(d.address, d.length)) {
      throw sim::UsageError("--dump: " + std::to_string(d.length) + " bytes at " + hex(d.address) +
                            " do not lie in RAM");
    }
  }
}

void place_image(const Options &o, const sim::BootImage &image, Board &board) {
  for (const auto &segment : image.segments) {
    if (!board.place(segment.address, segment.bytes)) {
      throw sim::ImageError(o.image + ": " + std::to_string(segment.bytes.size()) +
                            " bytes at " + hex(segment.address) +
                            " do not fit the board's RAM through KSEG0/KSEG1");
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
    write_whole_file(d.file, bytes.data(), bytes.size());
  }
}

int exit_status(const Options &o, const Board &board, const std::optional<sim::ExpectResult> &expect) {
  if (expect && !expect->ok) {
    std::cerr << "board-sim: memory differs from the expected bytes at " << hex(*expect->first_mismatch)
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
      std::cerr << "board-sim: instruction limit reached at " << hex(board.stop_pc()) << "\n";
      return exit_limit;
    case sim::Outcome::fault:
      break;
  }
  const auto &f = board.fault();
  std::cerr << "board-sim: fault at pc " << hex(board.stop_pc()) << ": " << f.kind;
  if (f.address) std::cerr << " at " << hex(*f.address);
  std::cerr << " (" << f.detail << ")\n";
  return exit_fault;
}

int run(const Options &o) {
  const auto image = load_image(o);
  sim::BoardConfig config{o.ram_mib,  o.uart_busy, o.kernel_entry, o.max_instructions,
                          o.run_kernel, o.status,  o.config,       o.args};
  Board board(config, stdout);
  check_dumps(o, board);
  const auto expectations = load_expectations(o, board);
  place_image(o, image, board);

  board.run(image.entry);
  std::fflush(stdout);

  const auto expect = compare(expectations, board);
  write_dumps(o, board);
  if (o.report) {
    const std::string text = sim::make_report(board, expect).dump(1) + "\n";
    write_whole_file(*o.report, text.data(), text.size());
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
  } catch (const FileError &e) {
    std::cerr << "board-sim: " << e.what() << "\n";
    return exit_usage;
  } catch (const std::exception &e) {
    std::cerr << "board-sim: " << e.what() << "\n";
    return exit_fault;
  }
}
