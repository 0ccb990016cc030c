// The Windows platform's text files: written beside their final name in the system's ANSI code
// page and moved over it once complete, so that a failure leaves the old content in place.
#include <algorithm>
#include <memory>

#include "platform/Error.h"
#include "platform/WholePairs.h"
#include "win32/DirectoryEntries.h"
#include "win32/Resources.h"
#include "win32/WideText.h"
#include "win32/Win32Error.h"
#include "win32/Win32Services.h"

namespace velmora::win32 {
namespace {

void writeAll(HANDLE file, const std::string& sBytes, const Text& sPath) {
  std::size_t nDone = 0;
  while (nDone < sBytes.size()) {
    const DWORD nChunk = static_cast<DWORD>(std::min<std::size_t>(sBytes.size() - nDone, 1u << 20));
    DWORD nWritten = 0;
    if (!::WriteFile(file, sBytes.data() + nDone, nChunk, &nWritten, nullptr)) {
      throw errorFor(::GetLastError(), sPath);
    }
    nDone += nWritten;
  }
}

// A name beside sPath that no other writer uses at the same time.
std::wstring temporaryNameBeside(const std::wstring& sPath) {
  static volatile LONG nCounter = 0;
  wchar_t sSuffix[64];
  ::wsprintfW(sSuffix, L".~%lx-%lx-%lx.tmp", ::GetCurrentProcessId(), ::GetTickCount(),
              static_cast<unsigned long>(::InterlockedIncrement(&nCounter)));
  return sPath + sSuffix;
}

// A text file written beside its final name in the ANSI code page and moved over it once
// complete; dropped before, it removes what it wrote.
class Win32TextFile final : public platform::TextFileWriter {
 public:
  Win32TextFile(std::wstring sTarget, Text sPath, platform::Durability durability)
      : m_sTarget(std::move(sTarget)),
        m_sTemporary(temporaryNameBeside(m_sTarget)),
        m_sPath(std::move(sPath)),
        m_durability(durability),
        m_file(::CreateFileW(m_sTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (!m_file) throw errorFor(::GetLastError(), m_sPath);
  }
  ~Win32TextFile() override {
    if (m_bCommitted) return;
    m_file.reset();
    ::DeleteFileW(m_sTemporary.c_str());
  }
  Win32TextFile(const Win32TextFile&) = delete;
  Win32TextFile& operator=(const Win32TextFile&) = delete;

  void write(TextView sText) override {
    m_pairs.add(sText, [this](TextView sWhole) { encode(sWhole); });
  }

  void commit() override {
    m_pairs.finish([this](TextView sLone) { encode(sLone); });
    writeAll(m_file.get(), m_sBytes, m_sPath);
    if (m_durability == platform::Durability::Durable && !::FlushFileBuffers(m_file.get())) {
      throw errorFor(::GetLastError(), m_sPath);
    }
    m_file.reset();
    if (!::MoveFileExW(m_sTemporary.c_str(), m_sTarget.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      throw errorFor(::GetLastError(), m_sPath);
    }
    m_bCommitted = true;
  }

 private:
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

  void encode(TextView sText) {
    m_sBytes += toAnsi(sText);
    if (m_sBytes.size() >= kBufferBytes) {
      writeAll(m_file.get(), m_sBytes, m_sPath);
      m_sBytes.clear();
    }
  }

  std::wstring m_sTarget;
  std::wstring m_sTemporary;
  Text m_sPath;
  platform::Durability m_durability;
  FileHandle m_file;
  std::string m_sBytes;
  platform::WholePairs m_pairs;
  bool m_bCommitted = false;
};

}  // namespace

std::unique_ptr<platform::TextFileWriter> Win32Services::createTextFile(
    const Text& sPath, platform::Durability durability) {
  std::wstring sTarget = systemPath(sPath);
  if (sTarget.back() == L'\\') throw Error(ErrorNumber::PathFileAccess, sPath);
  if (sTarget.find_first_of(L"*?") != std::wstring::npos) {
    throw Error(ErrorNumber::PathNotFound, sPath);
  }
  // Keep the name as the disk spells it: replacing "Some.txt" through "SOME.txt" must not
  // rename the file.
  WIN32_FIND_DATAW data{};
  if (FindHandle existing = findFirst(sTarget, data)) {
    sTarget = withoutFinalName(sTarget) + L"\\" + data.cFileName;
  }
  // Written beside the old file and moved over it, so a full disk or a crash leaves the old
  // content whole instead of a half-written file.
  return std::make_unique<Win32TextFile>(std::move(sTarget), sPath, durability);
}

}  // namespace velmora::win32
