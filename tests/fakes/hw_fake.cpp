/*
 * Implements the namespace hw calls by recording them in one shared State, so that host tests can
 * script reads and inspect what was done. A read takes its value from a per-address queue or the
 * default, and each hw call appends one entry to the log. Tests fill the queues before running the
 * code under test and look at the log afterwards.
 */
#include "tests/fakes/hw_fake.hpp"

#include <deque>
#include <map>

#include "platform/hw.hpp"

namespace hw_fake {
namespace {

constexpr std::uint32_t idle_line_status = 0x60;

struct State {
  std::vector<Call> log;
  std::map<std::uintptr_t, std::deque<std::uint32_t>> scripted;
  std::uint32_t default_read = idle_line_status;
};

State &state() {
  static State instance;
  return instance;
}

// Uses find rather than operator[], so reading an unscripted address adds no map entry. A drained
// queue stays in the map and counts as unscripted: with {1, 2} queued, three reads give 1, 2 and
// the default.
std::uint32_t next_read(std::uintptr_t address) {
  auto found = state().scripted.find(address);
  if (found == state().scripted.end() || found->second.empty()) return state().default_read;
  const std::uint32_t value = found->second.front();
  found->second.pop_front();
  return value;
}

const char *name_of(Op op) {
  switch (op) {
    case Op::read32: return "read32";
    case Op::write32: return "write32";
    case Op::dcache_writeback_invalidate: return "dcache_writeback_invalidate";
    case Op::icache_invalidate: return "icache_invalidate";
    case Op::spin_forever: return "spin_forever";
  }
  return "?";
}

}  // namespace

std::ostream &operator<<(std::ostream &out, const Call &call) {
  // std::hex stays set on a stream, so the caller's flags are saved here and put back after
  // printing.
  const auto flags = out.flags();
  out << name_of(call.op) << std::hex << "(0x" << call.address << ", 0x" << call.value << ")";
  out.flags(flags);
  return out;
}

// Assigns over the one instance, so a reference obtained from calls() stays valid but then shows
// an empty log.
void reset() { state() = State{}; }

const std::vector<Call> &calls() { return state().log; }

std::vector<std::uint32_t> writes_to(std::uintptr_t address) {
  std::vector<std::uint32_t> values;
  for (const Call &call : state().log)
    if (call.op == Op::write32 && call.address == address) values.push_back(call.value);
  return values;
}

void queue_reads(std::uintptr_t address, std::initializer_list<std::uint32_t> values) {
  auto &queue = state().scripted[address];
  queue.insert(queue.end(), values.begin(), values.end());
}

void queue_reads(std::uintptr_t address, std::uint32_t value, std::size_t times) {
  state().scripted[address].insert(state().scripted[address].end(), times, value);
}

void set_default_read(std::uint32_t value) { state().default_read = value; }

}  // namespace hw_fake

namespace hw {

std::uint32_t read32(std::uintptr_t address) {
  const std::uint32_t value = hw_fake::next_read(address);
  hw_fake::state().log.push_back(hw_fake::read(address, value));
  return value;
}

void write32(std::uintptr_t address, std::uint32_t value) {
  hw_fake::state().log.push_back(hw_fake::write(address, value));
}

void dcache_writeback_invalidate(std::uintptr_t line) {
  hw_fake::state().log.push_back({hw_fake::Op::dcache_writeback_invalidate, line, 0});
}

void icache_invalidate(std::uintptr_t line) {
  hw_fake::state().log.push_back({hw_fake::Op::icache_invalidate, line, 0});
}

void spin_forever() {
  // Logged before the throw, since nothing after it runs.
  hw_fake::state().log.push_back(hw_fake::halt());
  throw hw_fake::Halted{};
}

}  // namespace hw
