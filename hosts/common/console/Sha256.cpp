/*
 * Wraps one OpenSSL digest context that takes data from construction on and is started again after
 * each final, so one object can compute digest after digest. Failures of OpenSSL surface as
 * exceptions.
 */
#include "hosts/common/console/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace velmora::hosts {
namespace {

void start(EVP_MD_CTX* pContext) {
  if (EVP_DigestInit_ex(pContext, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 cannot be started");
  }
}

}  // namespace

void Sha256::FreeContext::operator()(evp_md_ctx_st* pContext) const {
  EVP_MD_CTX_free(pContext);
}

Sha256::Sha256() : m_context(EVP_MD_CTX_new()) {
  if (!m_context) throw std::bad_alloc();
  start(m_context.get());
}

Sha256::~Sha256() = default;
// A moved-from object has no context left, so it must be assigned to before it is used again.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* pData, std::size_t nSize) {
  // An empty piece leaves the digest as it is, so OpenSSL need not be called.
  if (nSize > 0 && EVP_DigestUpdate(m_context.get(), pData, nSize) != 1) {
    throw std::runtime_error("SHA-256 cannot take more data");
  }
}

std::string Sha256::finalBytes() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned nLength = 0;
  if (EVP_DigestFinal_ex(m_context.get(), digest, &nLength) != 1) {
    throw std::runtime_error("SHA-256 cannot be finished");
  }
  // A finished context takes no more data until it is initialised again.
  start(m_context.get());
  return std::string(reinterpret_cast<const char*>(digest), nLength);
}

std::string Sha256::finalHex() {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string sHex;
  for (const unsigned char c : finalBytes()) {
    // High half first: 0xA3 gives "a", then "3".
    sHex += kDigits[c >> 4];
    sHex += kDigits[c & 0xF];
  }
  return sHex;
}

}  // namespace velmora::hosts
