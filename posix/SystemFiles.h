// What the POSIX platform's file services share: the error a failed system call on a path
// means to a caller, and a file descriptor that closes itself.
#pragma once

#include <unistd.h>

#include <utility>

#include "platform/Error.h"

namespace velmora::posix {

/// The error that errno nErrno of a call on sPath means to a caller of the platform.
Error errorFor(int nErrno, const Text& sPath);

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      if (m_fd >= 0) ::close(m_fd);
      m_fd = other.release();
    }
    return *this;
  }
  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

}  // namespace velmora::posix
