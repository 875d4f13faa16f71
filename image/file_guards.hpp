// Owners for what a host tool opens or creates on its way to an output:
// a file descriptor closed on every road out, and a temporary file removed
// unless the rename into place has taken it over. Shared by the image tools
// and board-sim.
#ifndef QUENVAR_IMAGE_FILE_GUARDS_HPP
#define QUENVAR_IMAGE_FILE_GUARDS_HPP

#include <unistd.h>

#include <string>
#include <utility>

namespace file_guards {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { release(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now; the result is close()'s, so a late write error is seen.
  int release() {
    const int result = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

}  // namespace file_guards

#endif
