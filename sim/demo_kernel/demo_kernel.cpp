// The demo kernel's report of what it found at its entry.
#include <cstdint>

#include "console/console.hpp"

namespace {

// Filled by demo_entry in this order.
struct BootState {
  std::uint32_t args[4];
  std::uint32_t sp;
  std::uint32_t status;
  std::uint32_t config;
};

}  // namespace

extern "C" {

BootState demo_boot_state;
void demo_entry();

void demo_main() {
  const BootState &s = demo_boot_state;
  console_printf("\nQuenvar demo kernel running at %08x\n",
                 static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&demo_entry)));
  console_printf("a0=%08x a1=%08x a2=%08x a3=%08x\n", s.args[0], s.args[1], s.args[2], s.args[3]);
  console_printf("sp=%08x status=%08x config=%08x\n", s.sp, s.status, s.config);
  console_printf("Demo kernel done, halting.\n");
}
}
