// Follows the executed CACHE and SYNC instructions and groups them into
// passes: runs of Hit_Writeback_Inv_D (0x15) then Hit_Invalidate_I (0x10) on
// the same line, the lines ascending by one cache line each.
//
// Every operation comes with its instruction index (the number of
// instructions executed before it), so that a pass and its SYNC can be
// placed against the rest of the run.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

struct CachePass {
  std::uint32_t first;
  std::uint32_t last;
  std::uint32_t lines;
  bool sync_after;  // a SYNC came before any other cache operation
  std::uint64_t first_at;  // index of the pass's first operation
  std::uint64_t last_at;   // index of its last operation
  std::optional<std::uint64_t> sync_at;  // index of the SYNC behind it
};

class CacheTrace {
 public:
  static constexpr unsigned op_writeback_inv_d = 0x15;
  static constexpr unsigned op_invalidate_i = 0x10;
  static constexpr std::uint32_t line_size = 32;
  static constexpr std::size_t max_recorded_passes = 10000;
  static constexpr std::size_t max_recorded_syncs = 10000;

  void on_cache(unsigned op, std::uint32_t address, std::uint64_t at);
  void on_sync(std::uint64_t at);
  // Ends the open pass without a SYNC (kernel entry, end of the run).
  void close();

  std::uint64_t ops() const { return ops_; }
  std::uint64_t syncs() const { return syncs_; }
  std::uint64_t irregular() const { return irregular_; }
  const std::vector<CachePass> &passes() const { return passes_; }
  std::uint64_t passes_omitted() const { return omitted_; }
  // The index of every SYNC, up to max_recorded_syncs of them.
  const std::vector<std::uint64_t> &sync_log() const { return sync_log_; }

 private:
  struct PendingWriteback {
    std::uint32_t line;
    std::uint64_t at;
  };

  void drop_pending();
  void add_pair(std::uint32_t line, std::uint64_t first_at, std::uint64_t last_at);
  void end_pass(std::optional<std::uint64_t> sync_at);

  std::uint64_t ops_ = 0;
  std::uint64_t syncs_ = 0;
  std::uint64_t irregular_ = 0;
  std::optional<PendingWriteback> pending_writeback_;
  std::optional<CachePass> open_;
  std::vector<CachePass> passes_;
  std::uint64_t omitted_ = 0;
  std::vector<std::uint64_t> sync_log_;
};

}  // namespace sim
