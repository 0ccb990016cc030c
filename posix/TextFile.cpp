#include "posix/TextFile.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
        m_bytes(m_fd.get(), {&encodeUnits, WriteBehind::kBufferBytes / sizeof(char16_t) * 3}) {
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
  // The units go to the writer's buffers as they are, in slices that keep surrogate pairs
  // whole, and its worker encodes each buffer as UTF-8 (at most three bytes per unit) on the
  // way to the file: encoding a big listing costs about as much as building it.
  static constexpr std::size_t kSliceUnits = 4096;

  static char* encodeUnits(const char* pBegin, const char* pEnd, char* pOut) {
    // The units were copied in by encode(), at even offsets of a buffer from new.
    const auto nUnits = static_cast<std::size_t>(pEnd - pBegin) / sizeof(char16_t);
    return encodeUtf8(TextView(reinterpret_cast<const char16_t*>(pBegin), nUnits), pOut);
  }

  void encode(TextView sText) {
    while (!sText.empty()) {
      std::size_t nSlice = std::min(sText.size(), kSliceUnits);
      if (nSlice < sText.size() && isHighSurrogate(sText[nSlice - 1])) ++nSlice;  // keep pairs
      try {
        char* const p = m_bytes.room(nSlice * sizeof(char16_t));
        std::memcpy(p, sText.data(), nSlice * sizeof(char16_t));
        m_bytes.fill(p + nSlice * sizeof(char16_t));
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
