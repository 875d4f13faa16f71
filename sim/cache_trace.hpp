// Follows the executed CACHE and SYNC instructions and groups them into
// passes: runs of Hit_Writeback_Inv_D (0x15) then Hit_Invalidate_I (0x10) on
// the same line, the lines ascending by one cache line each.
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
};

class CacheTrace {
 public:
  static constexpr unsigned op_writeback_inv_d = 0x15;
  static constexpr unsigned op_invalidate_i = 0x10;
  static constexpr std::uint32_t line_size = 32;
  static constexpr std::size_t max_recorded_passes = 10000;

  void on_cache(unsigned op, std::uint32_t address);
  void on_sync();
  // Ends the open pass without a SYNC (kernel entry, end of the run).
  void close();

  std::uint64_t ops() const { return ops_; }
  std::uint64_t syncs() const { return syncs_; }
  std::uint64_t irregular() const { return irregular_; }
  const std::vector<CachePass> &passes() const { return passes_; }
  std::uint64_t passes_omitted() const { return omitted_; }

 private:
  void drop_pending();
  void add_pair(std::uint32_t line);
  void end_pass(bool sync_after);

  std::uint64_t ops_ = 0;
  std::uint64_t syncs_ = 0;
  std::uint64_t irregular_ = 0;
  std::optional<std::uint32_t> pending_writeback_;
  std::optional<CachePass> open_;
  std::vector<CachePass> passes_;
  std::uint64_t omitted_ = 0;
};

}  // namespace sim
