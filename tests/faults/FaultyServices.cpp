#include "faults/FaultyServices.h"

namespace velmora::testing {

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

void FaultyServices::enter(Service service, const Text& sPath) {
  Countdown& countdown = slot(service);
  ++countdown.nCalls;
  if (!countdown.number) return;
  if (countdown.nPassing > 0) {
    --countdown.nPassing;
    return;
  }
  const ErrorNumber number = *countdown.number;
  if (!countdown.bPersistent) countdown.number.reset();
  ++countdown.nFaults;
  throw Error(number, sPath);
}

platform::DirectoryContents FaultyServices::readDirectory(const Text& sPath) {
  enter(Service::ReadDirectory, sPath);
  return ForwardingServices::readDirectory(sPath);
}

Text FaultyServices::readFirstLine(const Text& sPath) {
  enter(Service::ReadFirstLine, sPath);
  return ForwardingServices::readFirstLine(sPath);
}

void FaultyServices::writeTextFile(const Text& sPath, const Text& sContent,
                                   platform::Durability durability) {
  enter(Service::WriteTextFile, sPath);
  ForwardingServices::writeTextFile(sPath, sContent, durability);
}

}  // namespace velmora::testing
