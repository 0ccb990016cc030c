#include "hosts/xmpp/jingle/FileStream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "hosts/xmpp/DownloadCheck.h"

namespace velmora::xmpp::jingle {
namespace {

constexpr std::size_t kReadSize = 64 * 1024;
constexpr Millis kPollEvery{200};

std::optional<std::string> givenUp(const StreamLimits& limits, StallWatch& watch,
                                   std::uint64_t nDone) {
  if (limits.pCancel && *limits.pCancel) return "cancelled: the host is quitting";
  if (watch.stalled(nDone, StallWatch::Clock::now())) return tooSlowReason(limits.floor);
  return std::nullopt;
}

struct FdClose {
  int nFd;
  ~FdClose() {
    if (nFd >= 0) ::close(nFd);
  }
};

}  // namespace

Sha256::Sha256() : m_ctx(EVP_MD_CTX_new()) {
  if (!m_ctx || EVP_DigestInit_ex(m_ctx.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
}

void Sha256::update(const char* pData, std::size_t nSize) {
  EVP_DigestUpdate(m_ctx.get(), pData, nSize);
}

std::string Sha256::base64() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int nLength = 0;
  EVP_DigestFinal_ex(m_ctx.get(), digest, &nLength);
  return toBase64(reinterpret_cast<const char*>(digest), nLength);
}

std::string toBase64(const char* pData, std::size_t nSize) {
  std::string sText(4 * ((nSize + 2) / 3), '\0');
  const int nLength =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(sText.data()),
                      reinterpret_cast<const unsigned char*>(pData), static_cast<int>(nSize));
  sText.resize(static_cast<std::size_t>(nLength));
  return sText;
}

std::optional<std::string> fromBase64(const std::string& sText) {
  std::string sClean;
  for (const char c : sText) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') sClean += c;
  }
  if (sClean.size() % 4 != 0) return std::nullopt;
  std::string sBytes(sClean.size() / 4 * 3, '\0');
  const int nLength = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(sBytes.data()),
                                      reinterpret_cast<const unsigned char*>(sClean.data()),
                                      static_cast<int>(sClean.size()));
  if (nLength < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t nPadding = 0;
  if (!sClean.empty() && sClean.back() == '=') ++nPadding;
  if (sClean.size() > 1 && sClean[sClean.size() - 2] == '=') ++nPadding;
  sBytes.resize(static_cast<std::size_t>(nLength) - nPadding);
  return sBytes;
}

std::string sha256OfFile(const std::filesystem::path& path, const std::atomic<bool>& bCancel) {
  FdClose file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.nFd < 0) throw std::runtime_error("cannot read " + path.filename().string());
  Sha256 hash;
  std::vector<char> buffer(kReadSize);
  for (;;) {
    if (bCancel) throw std::runtime_error("cancelled: the host is quitting");
    const ssize_t nRead = ::read(file.nFd, buffer.data(), buffer.size());
    if (nRead < 0 && errno == EINTR) continue;
    if (nRead < 0) throw std::runtime_error("cannot read " + path.filename().string());
    if (nRead == 0) break;
    hash.update(buffer.data(), static_cast<std::size_t>(nRead));
  }
  return hash.base64();
}

ByteSource::Piece SocketSource::read(Millis wait) {
  pollfd entry{m_nFd, POLLIN, 0};
  const int nReady = ::poll(&entry, 1, static_cast<int>(wait.count()));
  if (nReady == 0 || (nReady < 0 && errno == EINTR)) return {Piece::Kind::Nothing, {}};
  std::string sData(kReadSize, '\0');
  const ssize_t nRead = ::recv(m_nFd, sData.data(), sData.size(), 0);
  if (nRead < 0 && (errno == EAGAIN || errno == EINTR)) return {Piece::Kind::Nothing, {}};
  if (nRead < 0) return {Piece::Kind::Broken, "the connection broke"};
  if (nRead == 0) return {Piece::Kind::End, {}};
  sData.resize(static_cast<std::size_t>(nRead));
  return {Piece::Kind::Data, std::move(sData)};
}

std::optional<std::string> receiveStream(ByteSource& source, hosts::ReceivedFile& file,
                                         const DeclaredFile& declared, const StreamLimits& limits,
                                         const hosts::ProgressReport& progress) {
  using Kind = ByteSource::Piece::Kind;
  StallWatch watch(limits.floor, StallWatch::Clock::now());
  Sha256 hash;
  std::uint64_t nDone = 0;
  while (nDone < declared.nSize) {
    if (auto problem = givenUp(limits, watch, nDone)) return problem;
    ByteSource::Piece piece = source.read(kPollEvery);
    if (piece.kind == Kind::Nothing) continue;
    if (piece.kind == Kind::Broken) return piece.sData;
    if (piece.kind == Kind::End) return cutShort(nDone, declared.nSize);
    if (piece.sData.size() > declared.nSize - nDone) {
      return "the stream sent more than the " + std::to_string(declared.nSize) + " bytes offered";
    }
    if (!file.write(piece.sData.data(), piece.sData.size())) {
      return std::string("cannot write the file (disk full?)");
    }
    hash.update(piece.sData.data(), piece.sData.size());
    nDone += piece.sData.size();
    if (progress) progress(nDone, declared.nSize);
  }
  // Whatever is already waiting behind the declared end is more than was offered.
  const ByteSource::Piece after = source.read(Millis(0));
  if (after.kind == Kind::Data && !after.sData.empty()) {
    return "the stream sent more than the " + std::to_string(declared.nSize) + " bytes offered";
  }
  if (hash.base64() != declared.sSha256) return std::string("the SHA-256 is not the one offered");
  return std::nullopt;
}

std::optional<std::string> sendStream(const std::filesystem::path& path, std::uint64_t nSize,
                                      std::size_t nBlock, const BlockSink& sink,
                                      const StreamLimits& limits,
                                      const hosts::ProgressReport& progress) {
  FdClose file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.nFd < 0) return "cannot read " + path.filename().string();
  StallWatch watch(limits.floor, StallWatch::Clock::now());
  std::vector<char> buffer(nBlock);
  std::uint64_t nDone = 0;
  while (nDone < nSize) {
    if (auto problem = givenUp(limits, watch, nDone)) return problem;
    const std::size_t nWant =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), nSize - nDone));
    const ssize_t nRead = ::read(file.nFd, buffer.data(), nWant);
    if (nRead < 0 && errno == EINTR) continue;
    if (nRead <= 0) return std::string("the file changed while it was being sent");
    if (auto problem = sink(buffer.data(), static_cast<std::size_t>(nRead))) return problem;
    nDone += static_cast<std::size_t>(nRead);
    if (progress) progress(nDone, nSize);
  }
  return std::nullopt;
}

}  // namespace velmora::xmpp::jingle
