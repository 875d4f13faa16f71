#include "sim/cache_trace.hpp"

namespace sim {

void CacheTrace::on_cache(unsigned op, std::uint32_t address) {
  ++ops_;
  const std::uint32_t line = address & ~(line_size - 1);
  if (op == op_writeback_inv_d) {
    drop_pending();
    pending_writeback_ = line;
    return;
  }
  if (op == op_invalidate_i && pending_writeback_ == line) {
    pending_writeback_.reset();
    add_pair(line);
    return;
  }
  ++irregular_;
  drop_pending();
  end_pass(false);
}

void CacheTrace::on_sync() {
  ++syncs_;
  drop_pending();
  end_pass(true);
}

void CacheTrace::close() {
  drop_pending();
  end_pass(false);
}

// A writeback that no invalidate of its line follows fits no pass.
void CacheTrace::drop_pending() {
  if (!pending_writeback_) return;
  pending_writeback_.reset();
  ++irregular_;
  end_pass(false);
}

void CacheTrace::add_pair(std::uint32_t line) {
  if (open_ && line == open_->last + line_size) {
    open_->last = line;
    ++open_->lines;
    return;
  }
  end_pass(false);
  open_ = CachePass{line, line, 1, false};
}

void CacheTrace::end_pass(bool sync_after) {
  if (!open_) return;
  open_->sync_after = sync_after;
  if (passes_.size() < max_recorded_passes) {
    passes_.push_back(*open_);
  } else {
    ++omitted_;
  }
  open_.reset();
}

}  // namespace sim
