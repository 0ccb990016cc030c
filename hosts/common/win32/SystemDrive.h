// A drive letter given to a folder for the whole logon session, the way "subst" gives one, so
// that every module in the process sees it: the host's own code and each participant's private
// copy of the plug-in DLL, which keeps its own drive mapping and knows nothing of the host's.
#pragma once

#include <string>

#include "platform/Text.h"

namespace velmora::hosts {

class SystemDrive {
 public:
  /// Gives cLetter to sFolder (a full Windows path, UTF-8) with DefineDosDeviceW, and checks
  /// that the letter now leads to that folder. A letter that already does (a drive the system
  /// was given beforehand, as Wine's prefix must be) is left as it is. Raises DeviceUnavailable
  /// when the letter leads elsewhere.
  SystemDrive(char cLetter, const std::string& sFolder);
  /// Takes back a definition this object made.
  ~SystemDrive();
  SystemDrive(const SystemDrive&) = delete;
  SystemDrive& operator=(const SystemDrive&) = delete;

 private:
  void undefine();

  std::wstring m_sDevice;  // "E:"
  std::wstring m_sTarget;
  bool m_bDefined = false;
};

}  // namespace velmora::hosts
