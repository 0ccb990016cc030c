// The bytes of a file sent by Jingle, whatever carries them: the file read a block at a time
// (never held whole) and its SHA-256; and a received stream written into a nameless file,
// held to the size and hash the offer declared, the floor of speed and the cancel flag, so
// that a stream which sends more, stalls, or sends other bytes leaves nothing behind.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "hosts/common/console/ProgressBar.h"
#include "hosts/common/console/ReceivedFiles.h"
#include "hosts/common/console/Sha256.h"
#include "hosts/common/console/TransferLimits.h"
#include "hosts/xmpp/jingle/Socks5.h"

namespace velmora::xmpp::jingle {

std::string toBase64(const char* pData, std::size_t nSize);
inline std::string toBase64(const std::string& sBytes) {
  return toBase64(sBytes.data(), sBytes.size());
}
/// The bytes of base64 text; nothing when it is not base64.
std::optional<std::string> fromBase64(const std::string& sText);

/// The SHA-256 of a file's bytes, in base64. Raises std::runtime_error when it cannot be
/// read, or when bCancel turns true.
std::string sha256OfFile(const std::filesystem::path& path, const std::atomic<bool>& bCancel);

/// Where a received stream's bytes come from.
class ByteSource {
 public:
  struct Piece {
    enum class Kind { Data, Nothing, End, Broken } kind = Kind::Nothing;
    std::string sData;  // the bytes, or why the stream broke
  };
  virtual ~ByteSource() = default;
  /// The next bytes, or Nothing when none came within the wait.
  virtual Piece read(Millis wait) = 0;
};

/// The bytes of a connected socket.
class SocketSource : public ByteSource {
 public:
  explicit SocketSource(int nFd) : m_nFd(nFd) {}
  Piece read(Millis wait) override;

 private:
  int m_nFd;
};

struct DeclaredFile {
  std::uint64_t nSize = 0;
  std::string sSha256;  // base64
};

struct StreamLimits {
  hosts::TransferLimits pace;  // its floor of speed and window
  const std::atomic<bool>* pCancel = nullptr;
};

/// Reads the declared number of bytes into the file; the reason when the stream ends short,
/// sends more than declared, moves under the floor, is cancelled, or its SHA-256 is not the
/// one declared. The file is only written, never kept: that is the caller's to do on success.
std::optional<std::string> receiveStream(ByteSource& source, hosts::ReceivedFile& file,
                                         const DeclaredFile& declared, const StreamLimits& limits,
                                         const hosts::ProgressReport& progress);

/// Where a sent file's blocks go: the reason when a block cannot be passed on.
using BlockSink = std::function<std::optional<std::string>(const char* pData, std::size_t nSize)>;

/// Reads the file a block of nBlock bytes at a time into the sink; the reason when it fails,
/// the file no longer has the size that was offered, it falls under the floor or is
/// cancelled.
std::optional<std::string> sendStream(const std::filesystem::path& path, std::uint64_t nSize,
                                      std::size_t nBlock, const BlockSink& sink,
                                      const StreamLimits& limits,
                                      const hosts::ProgressReport& progress);

}  // namespace velmora::xmpp::jingle
