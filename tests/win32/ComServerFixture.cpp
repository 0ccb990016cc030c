/*
 * Gives the COM tests a disposable copy of the plug-in and plain access to registry values, files
 * and text. Constructing a ServerCopy makes a folder and copies the DLL into it; regsvr32 then
 * runs on that copy, and destruction deletes the folder with its contents. Unregister before
 * destroying the copy, because the destructor leaves the registry alone. The remaining helpers are
 * stateless and report a missing key, value or file as an empty result.
 */
#include "ComServerFixture.h"

#include <vector>

#include "win32/Resources.h"

namespace velmora::testing {
namespace {

std::wstring moduleFolderOfThisProgram() {
  // Room for 1040 characters; the returned length leaves out the terminator, so resizing to it
  // cuts the unused zeros.
  std::wstring sPath(MAX_PATH * 4, L'\0');
  const DWORD nLength =
      ::GetModuleFileNameW(nullptr, sPath.data(), static_cast<DWORD>(sPath.size()));
  sPath.resize(nLength);
  return sPath.substr(0, sPath.find_last_of(L'\\'));
}

void removeTree(const std::wstring& sFolder) {
  WIN32_FIND_DATAW data{};
  win32::FindHandle find(::FindFirstFileW((sFolder + L"\\*").c_str(), &data));
  if (find) {
    do {
      const std::wstring sName = data.cFileName;
      if (sName == L"." || sName == L"..") continue;
      const std::wstring sPath = sFolder + L"\\" + sName;
      ::SetFileAttributesW(sPath.c_str(), FILE_ATTRIBUTE_NORMAL);
      // Read-only files refuse deletion, hence the attribute reset above. The directory bit tested
      // here was read by the search beforehand, so the reset does not affect it.
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removeTree(sPath);
      } else {
        ::DeleteFileW(sPath.c_str());
      }
    } while (::FindNextFileW(find.get(), &data));
  }
  // An open search handle would keep the folder from being removed.
  find.reset();
  ::RemoveDirectoryW(sFolder.c_str());
}

}  // namespace

ServerCopy::ServerCopy() {
  wchar_t sTemp[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH + 1, sTemp);
  // Counts the copies made by this process; together with the process id it keeps folder names
  // apart.
  static LONG nCounter = 0;
  m_sFolder = std::wstring(sTemp) + L"velmora-com-" + std::to_wstring(::GetCurrentProcessId()) +
              L"-" + std::to_wstring(::InterlockedIncrement(&nCounter));
  while (!m_sFolder.empty() && m_sFolder.back() == L'\\') m_sFolder.pop_back();
  ::CreateDirectoryW(m_sFolder.c_str(), nullptr);
  const std::wstring sSource = moduleFolderOfThisProgram() + L"\\Velmora.dll";
  if (!::CopyFileW(sSource.c_str(), dll().c_str(), FALSE)) {
    ADD_FAILURE() << "cannot copy Velmora.dll from beside the test program";
  }
}

ServerCopy::~ServerCopy() {
  removeTree(m_sFolder);
}

DWORD ServerCopy::regsvr32(const std::wstring& sSwitches) const {
  // The system folder of this process' own bitness: a 32-bit program on 64-bit Windows is
  // redirected to SysWOW64, where the 32-bit regsvr32 lives.
  wchar_t sSystem[MAX_PATH] = {};
  ::GetSystemDirectoryW(sSystem, MAX_PATH);
  const std::wstring sProgram = std::wstring(sSystem) + L"\\regsvr32.exe";
  // CreateProcessW may write to its command line, so this must be a modifiable string. With L"/s"
  // it reads "...\regsvr32.exe" /s "...\Velmora.dll".
  std::wstring sCommand = L"\"" + sProgram + L"\" " + sSwitches + L" \"" + dll() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(sProgram.c_str(), sCommand.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
    // A failed start yields a nonzero error code, so a caller expecting 0 notices it too.
    return ::GetLastError();
  }
  const win32::KernelHandle processHandle(process.hProcess);
  const win32::KernelHandle threadHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, 60000);
  // After a wait of 60 seconds without an end, the code read here is STILL_ACTIVE (259), again not
  // 0.
  DWORD nExitCode = 0;
  ::GetExitCodeProcess(process.hProcess, &nExitCode);
  return nExitCode;
}

std::optional<std::wstring> registryValue(HKEY root, const std::wstring& sKey,
                                          const std::wstring& sName) {
  win32::RegistryKey key;
  if (::RegOpenKeyExW(root, sKey.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD nType = 0;
  DWORD nBytes = 0;
  // A null name asks for the key's default value.
  const wchar_t* pName = sName.empty() ? nullptr : sName.c_str();
  if (::RegQueryValueExW(key.get(), pName, nullptr, &nType, nullptr, &nBytes) != ERROR_SUCCESS ||
      nType != REG_SZ) {
    return std::nullopt;
  }
  // The size is in bytes, and stored text may lack its terminator; the extra zero element supplies
  // one. "Apartment" stored with its terminator takes 20 bytes and gets 11 elements.
  std::vector<wchar_t> buffer(nBytes / sizeof(wchar_t) + 1, L'\0');
  ::RegQueryValueExW(key.get(), pName, nullptr, &nType, reinterpret_cast<BYTE*>(buffer.data()),
                     &nBytes);
  return std::wstring(buffer.data());
}

bool registryKeyExists(HKEY root, const std::wstring& sKey) {
  win32::RegistryKey key;
  return ::RegOpenKeyExW(root, sKey.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

std::string fileBytes(const std::wstring& sPath) {
  win32::FileHandle file(::CreateFileW(sPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
  if (!file) return {};
  std::string sBytes;
  char buffer[4096];
  DWORD nRead = 0;
  // At the end of the file ReadFile succeeds with zero bytes, which ends the loop.
  while (::ReadFile(file.get(), buffer, sizeof buffer, &nRead, nullptr) && nRead > 0) {
    sBytes.append(buffer, nRead);
  }
  return sBytes;
}

void writeFileBytes(const std::wstring& sPath, const std::string& sBytes) {
  win32::FileHandle file(
      ::CreateFileW(sPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD nWritten = 0;
  // A failed assertion leaves only this helper; the calling test runs on.
  ASSERT_TRUE(file && ::WriteFile(file.get(), sBytes.data(), static_cast<DWORD>(sBytes.size()),
                                  &nWritten, nullptr));
}

std::wstring wideOf(TextView sText) {
  // On Windows wchar_t and char16_t are both 16 bits wide, so the units carry over one to one.
  return std::wstring(reinterpret_cast<const wchar_t*>(sText.data()), sText.size());
}

Text textOf(const std::wstring& sText) {
  return Text(reinterpret_cast<const char16_t*>(sText.data()), sText.size());
}

}  // namespace velmora::testing
