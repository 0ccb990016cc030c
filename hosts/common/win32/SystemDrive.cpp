/*
 * Maps a drive letter to a folder and removes the mapping again when the object goes. Success is
 * judged by where the letter leads, comparing file system identities before and after the
 * definition, and m_bDefined records whether there is anything to take back.
 */
#include "hosts/common/win32/SystemDrive.h"

#include <utility>

#include "platform/Error.h"
#include "win32/Resources.h"
#include "win32/WideText.h"

namespace velmora::hosts {
namespace {

// The file system's identity of a folder, or zero when it cannot be opened. Two paths that
// reach the same folder have the same one.
unsigned long long folderIdentity(const std::wstring& sPath) {
  // Backup semantics are required to open a folder at all; an access of 0 is enough to query its
  // information.
  const win32::FileHandle folder(
      ::CreateFileW(sPath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!folder || !::GetFileInformationByHandle(folder.get(), &info)) return 0;
  // Joins the halves into one number: high 1 and low 5 give 4294967301.
  return (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

bool leadsTo(const std::wstring& sDevice, const std::wstring& sFolder) {
  const unsigned long long nFolder = folderIdentity(sFolder);
  // The zero test keeps two folders that both fail to open from counting as the same. The
  // backslash matters: "E:" alone means the current folder on that drive, not its root.
  return nFolder != 0 && folderIdentity(sDevice + L"\\") == nFolder;
}

}  // namespace

SystemDrive::SystemDrive(char cLetter, const std::string& sFolder)
    : m_sDevice{static_cast<wchar_t>(cLetter), L':'}, m_sTarget(win32::wide(fromUtf8(sFolder))) {
  // m_bDefined stays false, so the destructor leaves a mapping it did not make.
  if (leadsTo(m_sDevice, m_sTarget)) return;
  m_bDefined = ::DefineDosDeviceW(0, m_sDevice.c_str(), m_sTarget.c_str()) != FALSE;
  if (!leadsTo(m_sDevice, m_sTarget)) {
    // A constructor that throws gets no destructor call, so the definition is taken back here.
    undefine();
    throw Error(ErrorNumber::DeviceUnavailable,
                win32::textOf(m_sDevice) + u" cannot be given to " + win32::textOf(m_sTarget));
  }
}

SystemDrive::~SystemDrive() {
  undefine();
}

void SystemDrive::undefine() {
  // Clearing the flag first makes a repeated call do nothing. The exact match limits removal to
  // this target, sparing other definitions of the letter.
  if (std::exchange(m_bDefined, false)) {
    ::DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, m_sDevice.c_str(),
                       m_sTarget.c_str());
  }
}

}  // namespace velmora::hosts
