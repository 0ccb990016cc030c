/*
 * Delivers a file by copying it into the receiver's folder. LocalCopyTransfer::send() checks the
 * source, picks a free name, has copyInto() fill a ".part" file beside it and renames that once it
 * is complete. The helpers return their trouble as text, with an empty text for success, and
 * send() turns it into an undelivered Delivery instead of throwing.
 */
#include "hosts/chat/FileTransfer.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

namespace velmora::hosts {
namespace {

// The streams open files through the C library, which leaves the reason in errno.
std::string errnoText() {
  // Call it straight after the failure, before another library call can change errno.
  return std::generic_category().message(errno);
}

Delivery refused(std::string sProblem) {
  Delivery delivery;
  delivery.sProblem = std::move(sProblem);
  return delivery;
}

// Why a source cannot be sent, or an empty text when it is a plain file.
std::string problemWith(const std::filesystem::path& source) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(source, error);
  // Asked before the error code, because a missing file may set that as well and would then read
  // as unreachable. Links are followed, so a link to a plain file passes.
  if (status.type() == std::filesystem::file_type::not_found) return "no such file";
  if (error) return "cannot reach it: " + error.message();
  if (status.type() == std::filesystem::file_type::directory) return "it is a folder, not a file";
  if (status.type() != std::filesystem::file_type::regular) return "it is not a plain file";
  return {};
}

// Copies the stream into a new file chunk by chunk; the problem in words, or empty.
std::string copyInto(std::ifstream& input, const std::filesystem::path& target,
                     std::uint64_t nTotal, const TransferProgress& progress,
                     std::size_t nChunkBytes) {
  // Cleared so that a failure is not explained by an older error.
  errno = 0;
  std::ofstream output(target, std::ios::binary | std::ios::trunc);
  if (!output) return "cannot store it: " + errnoText();
  std::vector<char> buffer(nChunkBytes);
  std::uint64_t nDone = 0;
  // The last, short read puts the stream into a failed state but still counts its bytes, so they
  // are written before the loop ends. With chunks of 4, a file of 10 bytes goes as 4, 4 and 2; one
  // of 8 goes as 4 and 4, and a third read of 0 breaks out.
  while (input) {
    input.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto nRead = static_cast<std::size_t>(input.gcount());
    if (input.bad()) return "cannot read it: " + errnoText();
    if (nRead == 0) break;
    if (!output.write(buffer.data(), static_cast<std::streamsize>(nRead))) {
      return "cannot store it: " + errnoText();
    }
    nDone += nRead;
    // A file that grows during the copy must not show more done than there is: 12 bytes done of an
    // expected 10 are reported as 12 of 12.
    if (progress) progress(nDone, std::max(nTotal, nDone));
  }
  // Closed by hand, because the last buffered bytes may be written only now and the destructor
  // would hide a failure.
  output.close();
  if (!output) return "cannot store it: " + errnoText();
  return {};
}

}  // namespace

std::filesystem::path freeNameIn(const std::filesystem::path& folder,
                                 const std::filesystem::path& fileName) {
  std::filesystem::path candidate = folder / fileName;
  // When "a.txt" is taken it tries "a (2).txt", then "a (3).txt". Only the last extension is split
  // off, so "a.tar.gz" becomes "a.tar (2).gz".
  for (int n = 2; std::filesystem::exists(candidate); ++n) {
    candidate = folder / (fileName.stem().string() + " (" + std::to_string(n) + ")" +
                          fileName.extension().string());
  }
  return candidate;
}

Delivery LocalCopyTransfer::send(const Participant&, const Participant& to,
                                 const std::filesystem::path& source,
                                 const TransferProgress& progress) {
  if (std::string sProblem = problemWith(source); !sProblem.empty()) return refused(sProblem);
  errno = 0;
  std::ifstream input(source, std::ios::binary);
  if (!input) return refused("cannot read it: " + errnoText());

  std::error_code ignored;
  const std::uint64_t nTotal = std::filesystem::file_size(source, ignored);
  // A folder that cannot be made is reported a little later, when copyInto() fails to open its
  // target.
  std::filesystem::create_directories(to.place().receivedFolder, ignored);
  const std::filesystem::path target = freeNameIn(to.place().receivedFolder, source.filename());
  std::filesystem::path partial = target;
  partial += ".part";

  std::error_code error;
  const std::string sProblem = copyInto(input, partial, nTotal, progress, m_nChunkBytes);
  if (sProblem.empty()) std::filesystem::rename(partial, target, error);
  // error can only come from the rename, which runs only after a complete copy, so at most one of
  // the two problems is set.
  if (!sProblem.empty() || error) {
    std::filesystem::remove(partial, ignored);
    return refused(sProblem.empty() ? "cannot store it: " + error.message() : sProblem);
  }

  Delivery delivery;
  delivery.bDelivered = true;
  delivery.sFileName = target.filename().string();
  delivery.sShownPath = to.place().sShownReceivedFolder + "/" + delivery.sFileName;
  delivery.savedPath = target;
  delivery.nBytes = std::filesystem::file_size(target, ignored);
  return delivery;
}

}  // namespace velmora::hosts
