// A SHA-256 digest computed piece by piece, so that a file's digest comes from the very bytes
// sent while they are sent, never from a second read that might see another file.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace velmora::hosts {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(const void* pData, std::size_t nSize);
  void update(std::string_view sData) { update(sData.data(), sData.size()); }
  /// The digest of everything given since the start (or the last final), as its 32 bytes;
  /// the object then starts over.
  std::string finalBytes();
  /// The same as 64 lower-case hex digits.
  std::string finalHex();

 private:
  struct FreeContext {
    void operator()(evp_md_ctx_st* pContext) const;
  };
  std::unique_ptr<evp_md_ctx_st, FreeContext> m_context;
};

}  // namespace velmora::hosts
