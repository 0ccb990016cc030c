// Turning a text that the plug-in or the user hands to the host into PRIVMSG texts: one message
// per line, and a line too long for the server's line limit cut into pieces that each fit,
// never inside a UTF-8 sequence.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::irc {

/// The bytes that the text of one PRIVMSG to sTarget may take, so that the line the server
/// relays (":" prefix " PRIVMSG " target " :" text CR LF) stays within the line limit.
/// nPrefixLength is the length of our own "nick!user@host" as the server shows it.
std::size_t privmsgTextBudget(std::size_t nPrefixLength, std::string_view sTarget);

/// Splits UTF-8 text into message texts of at most nBudget bytes each: one per line (CR LF, CR
/// and LF all end a line; empty lines are left out, IRC cannot carry them) and a long line cut
/// at a character boundary, after the last blank or comma of the piece where one lies in its
/// last quarter, so that listings break between entries. NUL bytes are dropped.
std::vector<std::string> splitIntoMessages(std::string_view sText, std::size_t nBudget);

}  // namespace velmora::irc
