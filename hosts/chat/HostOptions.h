// velmora-chat's command line.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace velmora::hosts::chat {

struct Options {
  std::string sStateFolder = "velmora-state";
  std::vector<std::string> users;  // empty: the script's @users, else "you" and "contact"
  std::optional<std::string> scriptFile;
  bool bDemo = false;
  bool bSampleShare = false;
  std::optional<platform::LocalTime> clock;  // a fixed clock starting there
  std::optional<int> paceMilliseconds;
  bool bHelp = false;
  bool bVersion = false;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Raises UsageError for an unknown option or a bad value.
Options parseOptions(const std::vector<std::string>& arguments);

/// Raises UsageError unless the names can be participants: two or more, each of letters,
/// digits, "_" and "-", no two alike without regard to case.
void checkUsers(const std::vector<std::string>& users);

const char* usageText();

}  // namespace velmora::hosts::chat
