// Where a conversation tells what happens in it. The conversation holds no console or network
// code: a console host renders these events as lines with times, a network host as messages.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "hosts/chat/FileTransfer.h"
#include "hosts/chat/Participant.h"

namespace velmora::hosts {

class Transcript {
 public:
  virtual ~Transcript() = default;

  /// The host's own remark (who is in the conversation, what a plug-in publishes).
  virtual void note(std::string_view sText) = 0;
  /// A typed line that a plug-in took as its command; it is not sent to anybody.
  virtual void command(const Participant& who, TextView sLine) = 0;
  /// A message in the conversation, as every participant sees it; lines end in CR LF.
  virtual void chat(const Participant& from, TextView sText) = 0;
  /// A notify message that travels from one plug-in to the others' ReceiveNotify; it is never
  /// shown raw.
  virtual void request(const Participant& from, const std::vector<const Participant*>& to,
                       TextView sCode, TextView sText) = 0;
  /// A plug-in did not handle a notify message (a switched-off server, no session): the
  /// conversation sees nothing, this says so.
  virtual void unanswered(const Participant& who, TextView sCode) = 0;
  /// A call to a plug-in failed with an error number and description.
  virtual void callFailed(const Participant& who, std::string_view sOperation, std::int32_t nNumber,
                          TextView sDescription) = 0;
  /// Bytes of a file on their way; a renderer may draw a progress bar for large files.
  virtual void fileProgress(const Participant& from, const Participant& to, std::uint64_t nDone,
                            std::uint64_t nTotal) = 0;
  /// A file of the sender, named by its DOS path, arrived at the receiver.
  virtual void fileArrived(const Participant& from, const Participant& to, TextView sDosPath,
                           const Delivery& delivery) = 0;
  virtual void fileFailed(const Participant& from, const Participant& to, TextView sDosPath,
                          std::string_view sProblem) = 0;
};

}  // namespace velmora::hosts
