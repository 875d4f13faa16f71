// The boot sequence: from startup's jump to the jump into the kernel, or to
// the halt after saying why.
//
// boot_main runs at the link address on the stack that startup set up. It
// prints the banner, points the payload reader at the stream, has the header
// judged and the kernel decoded to its load address, makes the caches
// coherent over the kernel and enters it with a0..a3 as the boot monitor
// passed them.
#include "boot/kernel_decode.hpp"
#include "boot/messages.hpp"
#include "boot/payload.hpp"
#include "boot/statics.hpp"
#include "console/console.hpp"
#include "image/layout.h"
#include "platform/hw.hpp"

namespace {

// What the header step leaves in kernel_size for a stream whose decoded size
// was not recorded. A recorded size this large is refused by the header step,
// so after acceptance the value means "unknown" and nothing else.
constexpr std::uint32_t kernel_size_unknown = 0xFFFFFFFFu;

constexpr std::uint32_t entry_arg_count = 4;

[[noreturn]] void halt() {
  console_printf(msg_system_halted);
  hw::spin_forever();
}

void announce() {
  console_printf(msg_banner);
  console_printf(msg_notice);
}

// Keeps the compiler from moving static stores across it, so that the
// stores happen in the order the boot sequence gives them.
inline void in_this_order() { asm volatile("" : : : "memory"); }

void point_reader_at_stream() {
  kernel_load_addr = layout::load_address;
  in_this_order();
  stream_pos = stream_start;
  in_this_order();
  // Both ends are link-time symbols: the length is taken at run time from
  // the image this code was linked into.
  stream_remaining = static_cast<std::uint32_t>(stream_end - stream_start);
}

// Halts on a header the boot stage cannot decode into the kernel's room.
void accept_header_or_halt() {
  const HeaderOutcome outcome = read_stream_header();
  if (outcome == HeaderOutcome::accepted)
    return;
  console_printf(outcome == HeaderOutcome::too_large ? msg_kernel_too_large
                                                     : msg_bad_properties);
  halt();
}

// Returns the number of bytes written from the load address; halts on a
// damaged or short stream.
std::uint32_t decode_or_halt() {
  console_printf(msg_decompressing);
  const DecodeResult result = decode_kernel();
  if (!result.ok) {
    console_printf(msg_failed);
    console_printf(msg_data_error);
    halt();
  }
  console_printf(msg_done);
  return result.decoded;
}

// Every line holding a byte of [start, start + length): the data written
// back and dropped, the instruction cache's copy dropped, so that the
// kernel's first fetches see what the decoder stored. The kernel brings its
// own barriers; none is issued here.
void make_kernel_coherent(std::uintptr_t start, std::uint32_t length) {
  if (length == 0)
    return;
  constexpr std::uintptr_t line_mask = ~std::uintptr_t{layout::cache_line - 1};
  const std::uintptr_t last = (start + length - 1) & line_mask;
  for (std::uintptr_t line = start & line_mask;; line += layout::cache_line) {
    hw::dcache_writeback_invalidate(line);
    hw::icache_invalidate(line);
    if (line == last)
      break;
  }
}

// Everything between keeping the entry arguments and the jump. An ordinary
// function that returns, kept out of line, so that the o32 rules restore
// every callee-saved register the work below uses before the hand-off: the
// kernel finds s0..s8 and gp as the boot monitor left them.
__attribute__((noinline)) std::uintptr_t load_kernel() {
  announce();
  point_reader_at_stream();
  accept_header_or_halt();
  const std::uint32_t decoded = decode_or_halt();

  const std::uintptr_t entry = kernel_load_addr;
  const std::uint32_t declared = kernel_size;
  make_kernel_coherent(entry, declared == kernel_size_unknown ? decoded : declared);
  console_printf(msg_starting_kernel, entry);
  return entry;
}

// a0..a3 back as they came, sp back at its value on boot_main's entry (the
// frame is gone), and a plain jump: no link, nothing to come back to.
[[noreturn]] inline __attribute__((always_inline)) void enter_kernel(
    std::uintptr_t entry, const volatile std::uint32_t (&args)[entry_arg_count]) {
  const std::uintptr_t entry_sp =
      reinterpret_cast<std::uintptr_t>(stack_top) - layout::stack_reserve;
  register std::uint32_t a0 asm("$4") = args[0];
  register std::uint32_t a1 asm("$5") = args[1];
  register std::uint32_t a2 asm("$6") = args[2];
  register std::uint32_t a3 asm("$7") = args[3];
  asm volatile(
      ".set push\n\t"
      ".set noreorder\n\t"
      "move $sp, %[sp]\n\t"
      "jr %[entry]\n\t"
      "nop\n\t"
      ".set pop"
      :
      : "r"(a0), "r"(a1), "r"(a2), "r"(a3), [entry] "r"(entry), [sp] "r"(entry_sp));
  __builtin_unreachable();
}

}  // namespace

// Entered by startup's jump, never called: the four parameters are a0..a3 as
// the boot monitor left them, the kernel's arguments. They go into the frame
// before anything else happens and are read back only for the hand-off.
extern "C" [[noreturn]] void boot_main(std::uint32_t a0, std::uint32_t a1,
                                       std::uint32_t a2, std::uint32_t a3) {
  volatile std::uint32_t entry_args[entry_arg_count] = {a0, a1, a2, a3};
  const std::uintptr_t entry = load_kernel();
  enter_kernel(entry, entry_args);
}
