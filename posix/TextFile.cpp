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
        m_bytes(m_fd.get()) {
    if (m_fd.get() < 0) throw errorFor(errno, m_sPath);
  }
  ~PosixTextFile() override {
    if (m_fd.get() >= 0) ::unlink(m_sTemporary.c_str());  // not committed
  }
  PosixTextFile(const PosixTextFile&) = delete;
  PosixTextFile& operator=(const PosixTextFile&) = delete;

  void write(TextView sText) override {
    m_pairs.add(sText, [this](TextView sWhole) { encode(sWhole); });
  }

  void commit() override {
    m_pairs.finish([this](TextView sLone) { encode(sLone); });
    try {
      m_bytes.finish();
    } catch (const std::system_error& failure) {
      throw errorFor(failure.code().value(), m_sPath);
    }
    if (::fchmod(m_fd.get(), 0644) != 0) throw errorFor(errno, m_sPath);
    if (m_durability == platform::Durability::Durable && ::fsync(m_fd.get()) != 0) {
      throw errorFor(errno, m_sPath);
    }
    // From here on the file is closed, and a failure removes it here.
    const bool bClosed = ::close(m_fd.release()) == 0;
    // ext4 flushes a file that replaces another by rename, to protect programs that skip
    // fsync; for the listing file that flush cost more than writing it. A transient file's
    // old copy is therefore removed just before the new one takes its name: a reader that
    // has it open keeps reading it, and a crash in between only loses a file that the next
    // listing writes again.
    if (bClosed && m_durability == platform::Durability::Transient) ::unlink(m_sNative.c_str());
    if (!bClosed || ::rename(m_sTemporary.c_str(), m_sNative.c_str()) != 0) {
      const int nErrno = errno;
      ::unlink(m_sTemporary.c_str());
      throw errorFor(nErrno, m_sPath);
    }
  }

 private:
  // Encoded in slices, each with room for three bytes per unit, the most UTF-8 takes.
  static constexpr std::size_t kSliceUnits = WriteBehind::kBufferBytes / 3 / 16;

  void encode(TextView sText) {
    while (!sText.empty()) {
      std::size_t nSlice = std::min(sText.size(), kSliceUnits);
      if (nSlice < sText.size() && isHighSurrogate(sText[nSlice - 1])) ++nSlice;  // keep pairs
      try {
        char* const p = m_bytes.room(3 * nSlice);
        m_bytes.fill(encodeUtf8(sText.substr(0, nSlice), p));
      } catch (const std::system_error& failure) {
        throw errorFor(failure.code().value(), m_sPath);
      }
      sText.remove_prefix(nSlice);
    }
  }

  std::string m_sNative;
  std::string m_sTemporary;
  Text m_sPath;
  platform::Durability m_durability;
  FileDescriptor m_fd;
  WriteBehind m_bytes;  // after m_fd: stops writing before the file is closed
  WholePairs m_pairs;
};

}  // namespace

std::unique_ptr<platform::TextFileWriter> makeTextFile(const std::string& sNative,
                                                       const Text& sPath,
                                                       platform::Durability durability) {
  return std::make_unique<PosixTextFile>(sNative, sPath, durability);
}

}  // namespace velmora::posix
