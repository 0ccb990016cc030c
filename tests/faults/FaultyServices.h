// Fault injection through the platform seam, by countdown, the way a test VFS does it: a fault
// armed on a service lets a given number of calls pass and then makes the next one fail with
// the given error before it reaches the real service; a persistent fault goes on failing every
// later call, like a disk that stays full. Everything else is handed to the wrapped services.
#pragma once

#include <array>
#include <optional>

#include "platform/Error.h"
#include "platform/ForwardingServices.h"

namespace velmora::testing {

/// The services that can fail: those that touch the disk and report failures. ReadDirectory
/// stands for a pass by path and one from a held handle; OpenBeneath for opening the root, a
/// directory beneath it, and resolving a name beneath it.
enum class Service { ReadDirectory, ReadFirstLine, WriteTextFile, OpenBeneath };
inline constexpr std::size_t kServiceCount = 4;

class FaultyServices final : public platform::ForwardingServices {
 public:
  using ForwardingServices::ForwardingServices;

  /// The next nPassing calls of the service go through; the one after fails with number.
  void arm(Service service, ErrorNumber number, int nPassing = 0, bool bPersistent = false);
  void disarm(Service service);
  void disarmAll();
  /// Calls that reached the service, and how many of them the fault made fail.
  int calls(Service service) const { return slot(service).nCalls; }
  int faults(Service service) const { return slot(service).nFaults; }
  int totalFaults() const;

  platform::DirectoryContents readDirectory(const Text& sPath) override;
  Text readFirstLine(const Text& sPath) override;
  platform::DirectoryContents readOpenedDirectory(
      const platform::DirectoryHandle& directory, platform::Entries entries,
      platform::FileBatchListener* pListener = nullptr) override;
  std::unique_ptr<platform::DirectoryHandle> openDirectory(const Text& sPath) override;
  std::unique_ptr<platform::DirectoryHandle> openBeneath(const platform::DirectoryHandle& root,
                                                         const std::vector<Text>& names) override;
  platform::Resolved resolveBeneath(const platform::DirectoryHandle& root,
                                    const std::vector<Text>& names) override;
  /// A fault armed on WriteTextFile fails the file's commit, once its text has been written.
  std::unique_ptr<platform::TextFileWriter> createTextFile(
      const Text& sPath, platform::Durability durability) override;

 private:
  struct Countdown {
    std::optional<ErrorNumber> number;  // armed while set
    int nPassing = 0;
    bool bPersistent = false;
    int nCalls = 0;
    int nFaults = 0;
  };
  Countdown& slot(Service service) { return m_countdowns[static_cast<std::size_t>(service)]; }
  const Countdown& slot(Service service) const {
    return m_countdowns[static_cast<std::size_t>(service)];
  }
  /// Counts a call and raises when its countdown has run out.
  void enter(Service service, const Text& sPath);

  std::array<Countdown, kServiceCount> m_countdowns{};
};

}  // namespace velmora::testing
