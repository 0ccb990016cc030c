#include "posix/TextFile.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/WholePairs.h"
#include "posix/SystemFiles.h"
#include "posix/WriteBehind.h"

namespace velmora::posix {
namespace {

using platform::WholePairs;

class PosixTextFile final : public platform::TextFileWriter {
 public:
  PosixTextFile(std::string sNative, Text sPath, platform::Durability durability)
      : m_sNative(std::move(sNative)),
        m_sTemporary(m_sNative + ".XXXXXX"),
        m_sPath(std::move(sPath)),
        m_durability(durability),
        m_fd(::mkstemp(m_sTemporary.data())),
        m_text(m_fd.get()) {
    if (m_fd.get() < 0) throw errorFor(errno, m_sPath);
  }
  ~PosixTextFile() override {
    if (m_fd.get() >= 0) ::unlink(m_sTemporary.c_str());  // not committed
  }
  PosixTextFile(const PosixTextFile&) = delete;
  PosixTextFile& operator=(const PosixTextFile&) = delete;

  void write(TextView sText) override {
    m_pairs.add(sText, [this](TextView sWhole) { stage(sWhole); });
  }

  void commit() override {
    m_pairs.finish([this](TextView sLone) { stage(sLone); });
    try {
      m_text.finish();
    } catch (const std::system_error& failure) {
      throw errorFor(failure.code().value(), m_sPath);
    }
    if (::fchmod(m_fd.get(), 0644) != 0) throw errorFor(errno, m_sPath);
    if (m_durability == platform::Durability::Durable && ::fsync(m_fd.get()) != 0) {
      throw errorFor(errno, m_sPath);
    }
    // From here on the file is closed, and a failure removes it here.
    const bool bClosed = ::close(m_fd.release()) == 0;
    if (!bClosed || ::rename(m_sTemporary.c_str(), m_sNative.c_str()) != 0) {
      const int nErrno = errno;
      ::unlink(m_sTemporary.c_str());
      throw errorFor(nErrno, m_sPath);
    }
  }

 private:
  // Buffers of 128 Ki units (up to 384 KiB as UTF-8): the kernel fills a file's pages faster
  // from large writes than from many small ones, and fresh pages for bigger buffers cost more
  // than they save.
  static constexpr std::size_t kBufferUnits = std::size_t{128} << 10;

  void stage(TextView sText) {
    Text& sBuffer = m_text.buffer();
    sBuffer += sText;
    if (sBuffer.size() >= kBufferUnits) submit();
  }

  void submit() {
    try {
      m_text.submit();
    } catch (const std::system_error& failure) {
      throw errorFor(failure.code().value(), m_sPath);
    }
  }

  std::string m_sNative;
  std::string m_sTemporary;
  Text m_sPath;
  platform::Durability m_durability;
  FileDescriptor m_fd;
  WriteBehind m_text;  // after m_fd: stops writing before the file is closed
  WholePairs m_pairs;
};

}  // namespace

std::unique_ptr<platform::TextFileWriter> makeTextFile(const std::string& sNative,
                                                       const Text& sPath,
                                                       platform::Durability durability) {
  return std::make_unique<PosixTextFile>(sNative, sPath, durability);
}

}  // namespace velmora::posix
