/*
 * Counts calls on their way to the real platform services and makes a chosen one fail. Most
 * overrides first call enter with their service, which spends or raises an armed countdown, and
 * only then forward to the base class. Overrides that name the same service share one countdown,
 * so the order of mixed calls decides which of them fails. Text files differ: the real file is
 * created first, and the fault is held back until commit.
 */
#include "faults/FaultyServices.h"

namespace velmora::testing {

// Rearming replaces the countdown but leaves nCalls and nFaults alone, so the tallies run on for
// the life of the object.
void FaultyServices::arm(Service service, ErrorNumber number, int nPassing, bool bPersistent) {
  Countdown& countdown = slot(service);
  countdown.number = number;
  countdown.nPassing = nPassing;
  countdown.bPersistent = bPersistent;
}

void FaultyServices::disarm(Service service) {
  slot(service).number.reset();
}

void FaultyServices::disarmAll() {
  for (Countdown& countdown : m_countdowns) countdown.number.reset();
}

int FaultyServices::totalFaults() const {
  int nTotal = 0;
  for (const Countdown& countdown : m_countdowns) nTotal += countdown.nFaults;
  return nTotal;
}

// With nPassing 2, the first two calls lower it to 1 and 0 and the third throws. A persistent
// fault keeps number set and nPassing at 0, so the calls after it throw too.
void FaultyServices::enter(Service service, const Text& sPath) {
  Countdown& countdown = slot(service);
  ++countdown.nCalls;
  if (!countdown.number) return;
  if (countdown.nPassing > 0) {
    --countdown.nPassing;
    return;
  }
  // Copied out first, because the reset below empties the optional.
  const ErrorNumber number = *countdown.number;
  if (!countdown.bPersistent) countdown.number.reset();
  ++countdown.nFaults;
  throw Error(number, sPath);
}

platform::DirectoryContents FaultyServices::readDirectory(const Text& sPath) {
  enter(Service::ReadDirectory, sPath);
  return ForwardingServices::readDirectory(sPath);
}

platform::DirectoryContents FaultyServices::readOpenedDirectory(
    const platform::DirectoryHandle& directory, platform::Entries entries,
    platform::FileBatchListener* pListener) {
  enter(Service::ReadDirectory, Text());
  return ForwardingServices::readOpenedDirectory(directory, entries, pListener);
}

std::unique_ptr<platform::DirectoryHandle> FaultyServices::openDirectory(const Text& sPath) {
  enter(Service::OpenBeneath, sPath);
  return ForwardingServices::openDirectory(sPath);
}

std::unique_ptr<platform::DirectoryHandle> FaultyServices::openBeneath(
    const platform::DirectoryHandle& root, const std::vector<Text>& names) {
  enter(Service::OpenBeneath, Text());
  return ForwardingServices::openBeneath(root, names);
}

platform::Resolved FaultyServices::resolveBeneath(const platform::DirectoryHandle& root,
                                                  const std::vector<Text>& names) {
  enter(Service::OpenBeneath, Text());
  return ForwardingServices::resolveBeneath(root, names);
}

Text FaultyServices::readFirstLine(const Text& sPath) {
  enter(Service::ReadFirstLine, sPath);
  return ForwardingServices::readFirstLine(sPath);
}

namespace {

// A file whose commit fails with the fault's error before it reaches the real file, which is
// then dropped unfinished, as after a disk that filled up on the way.
class FailingTextFile final : public platform::TextFileWriter {
 public:
  FailingTextFile(std::unique_ptr<platform::TextFileWriter> inner, Error error)
      : m_inner(std::move(inner)), m_error(std::move(error)) {}
  void write(TextView sText) override { m_inner->write(sText); }
  void commit() override { throw m_error; }

 private:
  std::unique_ptr<platform::TextFileWriter> m_inner;
  Error m_error;
};

}  // namespace

std::unique_ptr<platform::TextFileWriter> FaultyServices::createTextFile(
    const Text& sPath, platform::Durability durability) {
  // A failure of the real creation leaves from here, outside the try, and is neither counted nor
  // put off until commit.
  std::unique_ptr<platform::TextFileWriter> file =
      ForwardingServices::createTextFile(sPath, durability);
  try {
    enter(Service::WriteTextFile, sPath);
  } catch (const Error& error) {
    return std::make_unique<FailingTextFile>(std::move(file), error);
  }
  return file;
}

}  // namespace velmora::testing
