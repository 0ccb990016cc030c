#include "hosts/xmpp/Http.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "hosts/xmpp/DownloadCheck.h"

namespace velmora::xmpp {
namespace {

struct CurlRelease {
  void operator()(CURL* pCurl) const { curl_easy_cleanup(pCurl); }
};
struct HeaderListRelease {
  void operator()(curl_slist* pList) const { curl_slist_free_all(pList); }
};
struct FileClose {
  void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};

struct StoreRelease {
  void operator()(X509_STORE* pStore) const { X509_STORE_free(pStore); }
};
using StoreHandle = std::unique_ptr<X509_STORE, StoreRelease>;

// libcurl's own bundle and folder of the system's certificates (from how it was built), and
// the extra file (empty: none), in a new store; null when one cannot be read.
StoreHandle readTrustStore(CURL* pCurl, const std::string& sExtraCaFile) {
  StoreHandle store(X509_STORE_new());
  if (!store) return store;
  char* pBundle = nullptr;
  char* pFolder = nullptr;
  curl_easy_getinfo(pCurl, CURLINFO_CAINFO, &pBundle);
  curl_easy_getinfo(pCurl, CURLINFO_CAPATH, &pFolder);
  const bool bRead =
      (!pBundle || X509_STORE_load_file(store.get(), pBundle) == 1) &&
      (!pFolder || X509_STORE_load_path(store.get(), pFolder) == 1) &&
      (sExtraCaFile.empty() || X509_STORE_load_file(store.get(), sExtraCaFile.c_str()) == 1);
  if (!bRead) return nullptr;
  // As libcurl sets its own store: an intermediate certificate trusted is an anchor.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
  return store;
}

// The certificates a request trusts, read once for each extra file and shared by every
// request's TLS context (libcurl, left to itself, reads its bundle again for each new
// request: 25-50 ms each time here, as long as the TLS handshake and 2 MiB of an upload on
// loopback together). A file that cannot be read is tried again by the next request.
CURLcode trustCertificates(CURL* pCurl, void* pSslCtx, void* pExtraCaFile) {
  static std::mutex mutex;
  static std::map<std::string, StoreHandle> stores;
  const auto& sExtraCaFile = *static_cast<const std::string*>(pExtraCaFile);
  const std::lock_guard lock(mutex);
  auto found = stores.find(sExtraCaFile);
  if (found == stores.end()) {
    StoreHandle store = readTrustStore(pCurl, sExtraCaFile);
    if (!store) return CURLE_SSL_CACERT_BADFILE;
    found = stores.emplace(sExtraCaFile, std::move(store)).first;
  }
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(pSslCtx), found->second.get());
  return CURLE_OK;
}

// What curl's progress callback watches: the bar, the floor of speed and the cancel flag. The
// reason a transfer was given up on is kept for the caller.
struct ProgressTarget {
  const Progress* pProgress;
  bool bUpload;
  hosts::RateWatch pace;
  const std::atomic<bool>* pCancel;
  std::string sGaveUp;
};

int reportProgress(void* pTarget, curl_off_t nDownTotal, curl_off_t nDown, curl_off_t nUpTotal,
                   curl_off_t nUp) {
  auto* pWhere = static_cast<ProgressTarget*>(pTarget);
  const auto nDone = static_cast<std::uint64_t>(pWhere->bUpload ? nUp : nDown);
  const auto nTotal = static_cast<std::uint64_t>(pWhere->bUpload ? nUpTotal : nDownTotal);
  if (*pWhere->pCancel) {
    pWhere->sGaveUp = "cancelled: the host is quitting";
    return 1;
  }
  if (pWhere->pace.tooSlow(hosts::RateWatch::Clock::now(), nDone)) {
    pWhere->sGaveUp = pWhere->pace.reason();
    return 1;
  }
  if (*pWhere->pProgress) (*pWhere->pProgress)(nDone, nTotal);
  return 0;
}

ProgressTarget progressTarget(const Progress& progress, bool bUpload, const HttpSettings& settings,
                              const std::atomic<bool>& bCancel) {
  ProgressTarget target{
      &progress,
      bUpload,
      hosts::RateWatch(settings.limits.nMinBytesPerSecond, settings.limits.window),
      &bCancel,
      {}};
  // The window runs from the start, whenever curl first reports.
  target.pace.tooSlow(hosts::RateWatch::Clock::now(), 0);
  return target;
}

std::unique_ptr<CURL, CurlRelease> newRequest(const std::string& sUrl, const HttpSettings& settings,
                                              ProgressTarget& progress, char* pError) {
  std::unique_ptr<CURL, CurlRelease> curl(curl_easy_init());
  if (!curl) return curl;
  CURL* p = curl.get();
  curl_easy_setopt(p, CURLOPT_URL, sUrl.c_str());
  curl_easy_setopt(p, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(p, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(p, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(p, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(p, CURLOPT_NOSIGNAL, 1L);
  // The wait to connect is the pace's window, as for a DCC connection.
  curl_easy_setopt(p, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.limits.window.count()));
  // A transfer under the floor of speed is cut by the progress callback, which curl calls
  // about once a second even while nothing arrives.
  curl_easy_setopt(p, CURLOPT_ERRORBUFFER, pError);
  curl_easy_setopt(p, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(p, CURLOPT_XFERINFOFUNCTION, reportProgress);
  curl_easy_setopt(p, CURLOPT_XFERINFODATA, &progress);
  curl_easy_setopt(p, CURLOPT_USERAGENT, "velmora-xmpp/1.0");
  // The trusted certificates come from trustCertificates, not from libcurl's own reading.
  curl_easy_setopt(p, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(p, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(p, CURLOPT_SSL_CTX_FUNCTION, trustCertificates);
  curl_easy_setopt(p, CURLOPT_SSL_CTX_DATA, &settings.sExtraCaFile);
  return curl;
}

std::string failure(CURLcode code, const char* pError, const ProgressTarget& progress) {
  if (code == CURLE_ABORTED_BY_CALLBACK && !progress.sGaveUp.empty()) return progress.sGaveUp;
  return pError[0] ? std::string(pError) : std::string(curl_easy_strerror(code));
}

std::optional<std::string> statusProblem(CURL* pCurl, long nLow, long nHigh) {
  long nStatus = 0;
  curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &nStatus);
  if (nStatus >= nLow && nStatus <= nHigh) return std::nullopt;
  return "the server answered HTTP " + std::to_string(nStatus);
}

long responseStatus(CURL* pCurl) {
  long nStatus = 0;
  curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &nStatus);
  return nStatus;
}

std::optional<std::uint64_t> declaredLength(CURL* pCurl) {
  curl_off_t nLength = -1;
  curl_easy_getinfo(pCurl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &nLength);
  if (nLength < 0) return std::nullopt;
  return static_cast<std::uint64_t>(nLength);
}

// The free space is read again each time this much more has arrived.
constexpr std::uint64_t kRoomStep = 1024 * 1024;

// Where a download's body goes. Its first bytes come after the headers: the status and the
// declared length are judged then, before anything is written.
struct DownloadSink {
  DownloadSink(CURL* pRequest, hosts::ReceivedFile& file, const hosts::TransferLimits& limits)
      : pCurl(pRequest), pFile(&file), pLimits(&limits) {}

  CURL* pCurl;
  hosts::ReceivedFile* pFile;
  const hosts::TransferLimits* pLimits;
  std::uint64_t nReceived = 0;
  std::uint64_t nRoomCheckedUpTo = 0;
  bool bHeadersJudged = false;
  std::string sRefusal;

  std::optional<std::string> judgeHeaders() {
    bHeadersJudged = true;
    if (auto refusal = refuseStatus(responseStatus(pCurl))) return refusal;
    if (const auto nLength = declaredLength(pCurl)) {
      nRoomCheckedUpTo = *nLength;
      return refuseSize(*nLength, *pLimits, hosts::hasRoomFor(pFile->folder(), *nLength));
    }
    return std::nullopt;
  }

  std::optional<std::string> judgeGrowth(std::uint64_t nTotal) {
    if (nTotal <= nRoomCheckedUpTo) return refuseSize(nTotal, *pLimits, true);
    nRoomCheckedUpTo = nTotal + kRoomStep;
    return refuseSize(nTotal, *pLimits, hosts::hasRoomFor(pFile->folder(), kRoomStep));
  }
};

std::size_t writeDownload(char* pData, std::size_t nSize, std::size_t nCount, void* pSink) {
  auto* pTarget = static_cast<DownloadSink*>(pSink);
  const std::size_t nBytes = nSize * nCount;
  auto refusal = pTarget->bHeadersJudged ? std::nullopt : pTarget->judgeHeaders();
  if (!refusal) refusal = pTarget->judgeGrowth(pTarget->nReceived + nBytes);
  if (refusal) {
    pTarget->sRefusal = std::move(*refusal);
    return 0;
  }
  if (!pTarget->pFile->write(pData, nBytes)) {
    pTarget->sRefusal = "the file cannot be written (disk full?)";
    return 0;
  }
  pTarget->nReceived += nBytes;
  return nBytes;
}

}  // namespace

namespace {

// How long a PUT's body waits for the server's "100 Continue" after the headers. prosody's
// answer is held back about 40 ms by the acknowledgement of its TLS 1.3 session tickets; a
// server reads a request's head within a millisecond or two, which is all the wait must cover.
constexpr std::chrono::milliseconds kContinueWait{20};

// The file read for a PUT, each piece given to the digest as it goes.
struct UploadSource {
  std::FILE* pFile;
  BytesRead* pRead;
};

std::size_t readUpload(char* pBuffer, std::size_t nSize, std::size_t nCount, void* pSource) {
  auto& source = *static_cast<UploadSource*>(pSource);
  const std::size_t nRead = std::fread(pBuffer, 1, nSize * nCount, source.pFile);
  if (nRead == 0 && std::ferror(source.pFile)) return CURL_READFUNC_ABORT;
  if (source.pRead) {
    source.pRead->digest.update(pBuffer, nRead);
    source.pRead->nBytes += nRead;
  }
  return nRead;
}

// The body of the server's answer to a PUT: only its status is read, and libcurl's default
// would print whatever the server sends on the console.
std::size_t ignoreAnswerBody(char*, std::size_t nSize, std::size_t nCount, void*) {
  return nSize * nCount;
}

}  // namespace

std::optional<std::string> putFile(const std::string& sUrl, const std::string& sPath,
                                   const std::vector<std::pair<std::string, std::string>>& headers,
                                   const HttpSettings& settings, const Progress& progress,
                                   const std::atomic<bool>& bCancel, BytesRead* pRead) {
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(sPath.c_str(), "rb"));
  if (!file) return "cannot read " + sPath;
  std::error_code error;
  const std::uintmax_t nSize = std::filesystem::file_size(sPath, error);
  if (error) return "cannot read " + sPath + ": " + error.message();
  char error_buffer[CURL_ERROR_SIZE] = {};
  ProgressTarget target = progressTarget(progress, true, settings, bCancel);
  auto curl = newRequest(sUrl, settings, target, error_buffer);
  if (!curl) return std::string("libcurl cannot start a request");
  curl_slist* pList = nullptr;
  // The headers go out alone and the body follows the server's "100 Continue", or a short
  // wait for it: a server that reads the head together with the first of the body can go on
  // reading the whole body out of step with its TLS records (prosody then pauses the
  // connection after each read and takes the upload at a third of its speed). A server that
  // never answers 100-continue costs that wait once, and one that refuses at once is spared
  // the body.
  pList = curl_slist_append(pList, "Expect: 100-continue");
  pList = curl_slist_append(pList, "Content-Type: application/octet-stream");
  for (const auto& [sName, sValue] : headers) {
    pList = curl_slist_append(pList, (sName + ": " + sValue).c_str());
  }
  const std::unique_ptr<curl_slist, HeaderListRelease> headerList(pList);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
  UploadSource source{file.get(), pRead};
  curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, readUpload);
  curl_easy_setopt(curl.get(), CURLOPT_READDATA, &source);
  curl_easy_setopt(curl.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(nSize));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, ignoreAnswerBody);
  curl_easy_setopt(curl.get(), CURLOPT_EXPECT_100_TIMEOUT_MS,
                   static_cast<long>(kContinueWait.count()));
  const CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) return failure(code, error_buffer, target);
  return statusProblem(curl.get(), 200, 299);
}

std::optional<std::string> getFile(const std::string& sUrl, hosts::ReceivedFile& file,
                                   const HttpSettings& settings, const Progress& progress,
                                   const std::atomic<bool>& bCancel, std::uint64_t& nReceived) {
  char error_buffer[CURL_ERROR_SIZE] = {};
  ProgressTarget target = progressTarget(progress, false, settings, bCancel);
  auto curl = newRequest(sUrl, settings, target, error_buffer);
  if (!curl) return std::string("libcurl cannot start a request");
  DownloadSink sink(curl.get(), file, settings.limits);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, writeDownload);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(curl.get());
  nReceived = sink.nReceived;
  if (!sink.sRefusal.empty()) return sink.sRefusal;
  // An answer without a body is judged here, as the first bytes would have been.
  if (code == CURLE_OK && !sink.bHeadersJudged) {
    if (auto refusal = sink.judgeHeaders()) return refusal;
  }
  const auto nDeclared = declaredLength(curl.get());
  if (code == CURLE_PARTIAL_FILE || (code == CURLE_OK && nDeclared && nReceived < *nDeclared)) {
    return cutShort(nReceived, nDeclared);
  }
  if (code != CURLE_OK) return failure(code, error_buffer, target);
  return std::nullopt;
}

}  // namespace velmora::xmpp
