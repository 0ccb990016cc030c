// The host's file transfer: what carries out a "#/dropfile " line once the host has found the
// file on the sender's side. The conversation only asks for a delivery; a console host copies
// the file into the receiver's folder, a network host would stream it to the other machine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "hosts/chat/Participant.h"

namespace velmora::hosts {

struct Delivery {
  bool bDelivered = false;
  /// What went wrong, in words for the user ("no such file"), when nothing was delivered.
  std::string sProblem;
  std::string sFileName;   // the name the file arrived under
  std::string sShownPath;  // where it arrived, as transcripts name it
  std::filesystem::path savedPath;
  std::uint64_t nBytes = 0;
};

/// Called as the bytes go: how many are done of how many.
using TransferProgress = std::function<void(std::uint64_t nDone, std::uint64_t nTotal)>;

class FileTransfer {
 public:
  virtual ~FileTransfer() = default;
  virtual Delivery send(const Participant& from, const Participant& to,
                        const std::filesystem::path& source, const TransferProgress& progress) = 0;
};

/// Copies the file into the receiver's received folder under its own name; when that name is
/// taken, under "name (2).ext", "name (3).ext" and so on, so nothing that arrived earlier is
/// overwritten. The copy is written beside its final name and renamed at the end, so a copy
/// that fails half-way never shows up as a received file.
class LocalCopyTransfer final : public FileTransfer {
 public:
  explicit LocalCopyTransfer(std::size_t nChunkBytes = 1 << 20) : m_nChunkBytes(nChunkBytes) {}
  Delivery send(const Participant& from, const Participant& to, const std::filesystem::path& source,
                const TransferProgress& progress) override;

 private:
  std::size_t m_nChunkBytes;
};

/// The first free name for fileName in folder: the name itself, then "stem (2)ext" and so on.
std::filesystem::path freeNameIn(const std::filesystem::path& folder,
                                 const std::filesystem::path& fileName);

}  // namespace velmora::hosts
