// What a network host gives the serving core (ServingHost): how a line reaches a contact, how
// a file is offered and expected, how a contact is named, and the host's own typed commands.
// Every call comes on the network's thread, and the core calls back only there.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::hosts {

class ContactTransport {
 public:
  virtual ~ContactTransport() = default;

  /// Runs work on the network's thread; may be called from any thread.
  virtual void post(std::function<void()> work) = 0;
  /// The key that is the same for one contact whichever address of theirs is used (a folded
  /// nick, a bare address): their conversation, their limits and their queue of lines.
  virtual std::string contactKey(const std::string& sTo) const = 0;
  /// The contact as the console shows them.
  virtual std::string shownName(const std::string& sTo) const = 0;
  /// The conversation the local user types into; empty when none is picked.
  virtual std::string conversation() const = 0;

  /// Sends a line the local user's side made (typed chat, or a line of the plug-in's answer to
  /// a typed command: chat or a request) to the contact.
  virtual void sendTyped(const std::string& sTo, const std::string& sText) = 0;
  /// Why a request cannot go as one message; nothing when it can.
  virtual std::optional<std::string> requestTooLong(const std::string& sTo,
                                                    const std::string& sText) const {
    (void)sTo;
    (void)sText;
    return std::nullopt;
  }
  /// Sends the lines of an answer to a contact's request and prints them.
  virtual void sendAnswer(const std::string& sTo, const std::vector<std::string>& lines) = 0;
  /// Sends one line of the host's own to a contact (a refusal, a failure).
  virtual void sendNote(const std::string& sTo, std::string_view sText) = 0;
  /// Sends the last line a contact gets as the host leaves, ahead of whatever still waits to go.
  virtual void sendLast(const std::string& sTo, std::string_view sText) { sendNote(sTo, sText); }
  /// Offers a file that an answer names; bTellContact: the contact hears of it in words too
  /// (and of a failure).
  virtual void offerFile(const std::string& sTo, const std::filesystem::path& file,
                         bool bTellContact) = 0;
  /// A request whose answer may be a file went to sTo: a file from them is now expected.
  virtual void expectFile(const std::string& sTo) = 0;

  /// The host's own command ("/quit", "/query NICK"): true when it took it.
  virtual bool hostCommand(const std::string& sWord, const std::string& sRest) = 0;
};

}  // namespace velmora::hosts
