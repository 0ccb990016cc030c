#include "hosts/xmpp/Http.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <memory>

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

// Adds the extra certificates to the store curl has already filled from the system's.
CURLcode trustMore(CURL*, void* pSslCtx, void* pCaFile) {
  X509_STORE* pStore = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(pSslCtx));
  if (X509_STORE_load_locations(pStore, static_cast<const char*>(pCaFile), nullptr) != 1) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

struct ProgressTarget {
  const Progress* pProgress;
  bool bUpload;
};

int reportProgress(void* pTarget, curl_off_t nDownTotal, curl_off_t nDown, curl_off_t nUpTotal,
                   curl_off_t nUp) {
  const auto* pWhere = static_cast<ProgressTarget*>(pTarget);
  if (*pWhere->pProgress) {
    if (pWhere->bUpload) {
      (*pWhere->pProgress)(static_cast<std::uint64_t>(nUp), static_cast<std::uint64_t>(nUpTotal));
    } else {
      (*pWhere->pProgress)(static_cast<std::uint64_t>(nDown),
                           static_cast<std::uint64_t>(nDownTotal));
    }
  }
  return 0;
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
  curl_easy_setopt(p, CURLOPT_CONNECTTIMEOUT, 20L);
  // A transfer that moves less than a byte a second for a minute has stalled.
  curl_easy_setopt(p, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(p, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(p, CURLOPT_ERRORBUFFER, pError);
  curl_easy_setopt(p, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(p, CURLOPT_XFERINFOFUNCTION, reportProgress);
  curl_easy_setopt(p, CURLOPT_XFERINFODATA, &progress);
  curl_easy_setopt(p, CURLOPT_USERAGENT, "velmora-xmpp/1.0");
  if (!settings.sExtraCaFile.empty()) {
    curl_easy_setopt(p, CURLOPT_SSL_CTX_FUNCTION, trustMore);
    curl_easy_setopt(p, CURLOPT_SSL_CTX_DATA, settings.sExtraCaFile.c_str());
  }
  return curl;
}

std::string failure(CURLcode code, const char* pError) {
  return pError[0] ? std::string(pError) : std::string(curl_easy_strerror(code));
}

std::optional<std::string> statusProblem(CURL* pCurl, long nLow, long nHigh) {
  long nStatus = 0;
  curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &nStatus);
  if (nStatus >= nLow && nStatus <= nHigh) return std::nullopt;
  return "the server answered HTTP " + std::to_string(nStatus);
}

struct DownloadSink {
  hosts::ReceivedFile* pFile;
  std::uint64_t nLimit;
  std::uint64_t nReceived = 0;
  bool bTooBig = false;
  bool bWriteFailed = false;
};

std::size_t writeDownload(char* pData, std::size_t nSize, std::size_t nCount, void* pSink) {
  auto* pTarget = static_cast<DownloadSink*>(pSink);
  const std::size_t nBytes = nSize * nCount;
  if (pTarget->nReceived + nBytes > pTarget->nLimit) {
    pTarget->bTooBig = true;
    return 0;
  }
  if (!pTarget->pFile->write(pData, nBytes)) {
    pTarget->bWriteFailed = true;
    return 0;
  }
  pTarget->nReceived += nBytes;
  return nBytes;
}

}  // namespace

std::optional<std::string> putFile(const std::string& sUrl, const std::string& sPath,
                                   const std::vector<std::pair<std::string, std::string>>& headers,
                                   const HttpSettings& settings, const Progress& progress) {
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(sPath.c_str(), "rb"));
  if (!file) return "cannot read " + sPath;
  std::error_code error;
  const std::uintmax_t nSize = std::filesystem::file_size(sPath, error);
  if (error) return "cannot read " + sPath + ": " + error.message();
  char error_buffer[CURL_ERROR_SIZE] = {};
  ProgressTarget target{&progress, true};
  auto curl = newRequest(sUrl, settings, target, error_buffer);
  if (!curl) return std::string("libcurl cannot start a request");
  curl_slist* pList = nullptr;
  // Without an empty "Expect:" curl waits for a "100 Continue" some servers never send.
  pList = curl_slist_append(pList, "Expect:");
  pList = curl_slist_append(pList, "Content-Type: application/octet-stream");
  for (const auto& [sName, sValue] : headers) {
    pList = curl_slist_append(pList, (sName + ": " + sValue).c_str());
  }
  const std::unique_ptr<curl_slist, HeaderListRelease> headerList(pList);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_READDATA, file.get());
  curl_easy_setopt(curl.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(nSize));
  const CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) return failure(code, error_buffer);
  return statusProblem(curl.get(), 200, 299);
}

std::optional<std::string> getFile(const std::string& sUrl, hosts::ReceivedFile& file,
                                   const HttpSettings& settings, const Progress& progress,
                                   std::uint64_t& nReceived) {
  char error_buffer[CURL_ERROR_SIZE] = {};
  ProgressTarget target{&progress, false};
  auto curl = newRequest(sUrl, settings, target, error_buffer);
  if (!curl) return std::string("libcurl cannot start a request");
  DownloadSink sink{&file, settings.nMaxDownload};
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, writeDownload);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(settings.nMaxDownload));
  const CURLcode code = curl_easy_perform(curl.get());
  nReceived = sink.nReceived;
  if (sink.bTooBig || code == CURLE_FILESIZE_EXCEEDED) {
    return "the file is larger than the limit of " + std::to_string(settings.nMaxDownload) +
           " bytes";
  }
  if (sink.bWriteFailed) return std::string("the file cannot be written (disk full?)");
  if (code != CURLE_OK) return failure(code, error_buffer);
  return std::nullopt;
}

}  // namespace velmora::xmpp
