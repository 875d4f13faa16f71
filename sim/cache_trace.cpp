/*
 * Matches each data writeback with an invalidate of the same line and merges neighbouring pairs
 * into passes. A writeback waits in pending_writeback_, a matched pair extends or replaces open_,
 * and end_pass moves that into passes_. close() must come last, or the open pass stays unrecorded.
 */
#include "sim/cache_trace.hpp"

namespace sim {

void CacheTrace::on_cache(unsigned op, std::uint32_t address, std::uint64_t at) {
  ++ops_;
  // Rounds down to the line start: 0x80001234 becomes 0x80001220.
  const std::uint32_t line = address & ~(line_size - 1);
  if (op == op_writeback_inv_d) {
    drop_pending();
    pending_writeback_ = PendingWriteback{line, at};
    return;
  }
  if (op == op_invalidate_i && pending_writeback_ && pending_writeback_->line == line) {
    const std::uint64_t first_at = pending_writeback_->at;
    pending_writeback_.reset();
    add_pair(line, first_at, at);
    return;
  }
  // An invalidate of the wrong line counts twice: here, and in drop_pending for the writeback it
  // strands.
  ++irregular_;
  drop_pending();
  end_pass(std::nullopt);
}

void CacheTrace::on_sync(std::uint64_t at) {
  ++syncs_;
  if (sync_log_.size() < max_recorded_syncs) sync_log_.push_back(at);
  // A stranded writeback ends the pass first, so that pass gets no SYNC.
  drop_pending();
  end_pass(at);
}

void CacheTrace::close() {
  drop_pending();
  end_pass(std::nullopt);
}

// A writeback that no invalidate of its line follows fits no pass.
void CacheTrace::drop_pending() {
  if (!pending_writeback_) return;
  pending_writeback_.reset();
  ++irregular_;
  end_pass(std::nullopt);
}

void CacheTrace::add_pair(std::uint32_t line, std::uint64_t first_at, std::uint64_t last_at) {
  if (open_ && line == open_->last + line_size) {
    open_->last = line;
    ++open_->lines;
    open_->last_at = last_at;
    return;
  }
  end_pass(std::nullopt);
  open_ = CachePass{line, line, 1, false, first_at, last_at, std::nullopt};
}

void CacheTrace::end_pass(std::optional<std::uint64_t> sync_at) {
  if (!open_) return;
  open_->sync_after = sync_at.has_value();
  open_->sync_at = sync_at;
  if (passes_.size() < max_recorded_passes) {
    passes_.push_back(*open_);
  } else {
    ++omitted_;
  }
  open_.reset();
}

}  // namespace sim
