// Secrets of the network hosts (a server password, an account password): read from a file
// that only its owner may read, or from the environment, never from the command line or the
// configuration file, which other users of the machine or of a backup may see.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::hosts {

/// What is wrong with a secret file; what() names the file and the fault.
class SecretFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The first line of a secret file (sWhat names it in errors: "password file"), without its
/// line break. The file is opened without following a link and must be a regular file of the
/// user running the host with no permission for group or others, not empty, with its first
/// line within 4096 bytes.
///
/// A file directly in pCredentialsDirectory (the service manager's $CREDENTIALS_DIRECTORY,
/// or null) was copied there for this service alone, and the service manager may grant the
/// access by an ACL on a file of root's: there it may belong to root or to the user and must
/// give others nothing.
std::string readSecretFile(const std::filesystem::path& path, std::string_view sWhat,
                           const char* pCredentialsDirectory);

}  // namespace velmora::hosts
