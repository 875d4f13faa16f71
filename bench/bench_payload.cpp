// bench-payload: writes one of the benchmark's generated kernels, the same
// bytes on every machine.
//
//   bench-payload (log | noise) BYTES OUT
//
// log:   a boot log's text, timestamped lines from a few dozen templates:
//        what a highly compressible kernel section looks like.
// noise: pseudo-random bytes that no coder can shrink, the decoder's
//        slowest path (every byte a literal).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_tool.hpp"
#include "image/layout.h"
#include "image/tool_io.hpp"

namespace {

using tool_io::Bytes;

// The largest kernel the boot stage accepts: nothing bigger is worth making.
constexpr std::uint64_t max_payload_bytes = layout::kernel_room;

// splitmix64: a full-period generator with well-mixed output bits.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }

 private:
  std::uint64_t state_;
};

constexpr std::uint64_t payload_seed = 20300269;

Bytes noise(std::size_t size) {
  Random random(payload_seed);
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t word = random.next();
    for (std::size_t k = 0; k < 8 && i + k < size; ++k)
      bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  return bytes;
}

// Each template takes one number; the subsystem and the timestamp vary too.
const char *const subsystems[] = {"eth0", "ath9k", "usb 1-1", "mtd", "jffs2", "squashfs",
                                  "br-lan", "wlan0", "pci 0000:00:00.0", "spi0", "gpio",
                                  "serial8250", "NET", "TCP", "VFS", "clocksource"};
const char *const messages[] = {
    "link up, 100Mbps, full-duplex, lpa 0x%04X",
    "registered new interface driver, minor %u",
    "found %u partitions on flash device",
    "mounted root (squashfs filesystem) readonly on device 31:%u",
    "Creating %u MTD partitions on \"spi0.0\":",
    "port %u(eth0) entered forwarding state",
    "hash table entries: %u (order: 4, 65536 bytes)",
    "Freeing unused kernel memory: %uk freed",
    "irq %u: nobody cared (try booting with the \"irqpoll\" option)",
    "nf_conntrack version 0.5.0 (%u buckets, 16384 max)",
    "initialized with %u bytes of cache, 32-byte lines",
    "using random self ethernet address, cookie %08x",
};

void append(Bytes &out, const char *text) {
  while (*text != '\0') out.push_back(static_cast<std::uint8_t>(*text++));
}

Bytes log_text(std::size_t size) {
  Random random(payload_seed);
  Bytes bytes;
  bytes.reserve(size + 256);
  std::uint64_t micros = 0;
  char line[256];
  char message[160];
  while (bytes.size() < size) {
    micros += 1 + random.below(4000);
    const char *subsystem = subsystems[random.below(std::size(subsystems))];
    const char *format = messages[random.below(std::size(messages))];
    std::snprintf(message, sizeof message, format, random.below(64));
    std::snprintf(line, sizeof line, "[%5u.%06u] %s: %s\n",
                  static_cast<unsigned>(micros / 1000000), static_cast<unsigned>(micros % 1000000),
                  subsystem, message);
    append(bytes, line);
  }
  bytes.resize(size);
  return bytes;
}

// A size the boot stage could carry, or a Fault naming the argument.
std::size_t parse_size(const std::string &text) {
  char *end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || text[0] == '-' || *end != '\0' || value == 0 || value > max_payload_bytes)
    throw tool_io::Fault(text, "not a payload size (1.." + std::to_string(max_payload_bytes) + ")");
  return static_cast<std::size_t>(value);
}

}  // namespace

int main(int argc, char **argv) {
  return bench_tool::run("bench-payload", "(log | noise) BYTES OUT", 3, argc, argv,
                           [](char **arguments) {
                             const std::string kind = arguments[0];
                             const std::size_t size = parse_size(arguments[1]);
                             if (kind != "log" && kind != "noise")
                               throw tool_io::Fault(kind, "not a payload kind (log or noise)");
                             tool_io::write_atomically(arguments[2],
                                                       kind == "log" ? log_text(size) : noise(size));
                           });
}
