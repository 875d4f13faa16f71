// A recording stand-in for platform/hw.hpp, for host tests.
//
// Every call into namespace hw is appended, in order, to one log:
//   read32        address and the value it returned
//   write32       address and the value stored
//   dcache_writeback_invalidate / icache_invalidate   the line address
//   spin_forever  (no operands); it then throws hw_fake::Halted, so a test
//                 sees that the halt was reached and what came before it.
//
// Reads return scripted values: hw_fake::queue_reads(address, {...}) hands
// the given values, in order, to the next reads of that address; once the
// queue is empty, reads return the default read value, 0x60 unless
// set_default_read() says otherwise (0x60 is an idle UART's line status:
// holding register and transmitter empty).
//
// The fake is one global instance: call hw_fake::reset() at the start of
// each test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

namespace hw_fake {

enum class Op { read32, write32, dcache_writeback_invalidate, icache_invalidate, spin_forever };

struct Call {
  Op op;
  std::uintptr_t address;  // 0 for spin_forever
  std::uint32_t value;     // the value read or written; 0 for the others

  bool operator==(const Call &other) const {
    return op == other.op && address == other.address && value == other.value;
  }
};

std::ostream &operator<<(std::ostream &out, const Call &call);

// Shorthands for building expected logs.
inline Call read(std::uintptr_t address, std::uint32_t value) { return {Op::read32, address, value}; }
inline Call write(std::uintptr_t address, std::uint32_t value) { return {Op::write32, address, value}; }
inline Call halt() { return {Op::spin_forever, 0, 0}; }

// Thrown by hw::spin_forever once it has been logged.
struct Halted {};

// Forgets the log and every scripted read; the default read is 0x60 again.
void reset();

// The calls made since the last reset, oldest first.
const std::vector<Call> &calls();

// The values stored to `address`, in order.
std::vector<std::uint32_t> writes_to(std::uintptr_t address);

// The next reads of `address` return these values in order (appended behind
// any still queued); later reads return the default.
void queue_reads(std::uintptr_t address, std::initializer_list<std::uint32_t> values);
void queue_reads(std::uintptr_t address, std::uint32_t value, std::size_t times);

// What a read of an address with an empty queue returns.
void set_default_read(std::uint32_t value);

}  // namespace hw_fake
