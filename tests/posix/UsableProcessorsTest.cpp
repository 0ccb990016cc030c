// The processors a process may run on, which a big sort spreads over: a thread confined to one
// of them (as `taskset` confines a process) is told one, not the machine's count.
#include <gtest/gtest.h>
#include <sched.h>

#include "platform/NativePlatform.h"

namespace velmora::testing {
namespace {

// Confines the calling thread to the first processor it may run on, for the scope.
class ConfinedToOne {
 public:
  ConfinedToOne() {
    EXPECT_EQ(::sched_getaffinity(0, sizeof m_before, &m_before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int nCpu = 0; nCpu < CPU_SETSIZE; ++nCpu) {
      if (CPU_ISSET(nCpu, &m_before)) {
        CPU_SET(nCpu, &one);
        break;
      }
    }
    EXPECT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  }
  ~ConfinedToOne() { ::sched_setaffinity(0, sizeof m_before, &m_before); }
  ConfinedToOne(const ConfinedToOne&) = delete;
  ConfinedToOne& operator=(const ConfinedToOne&) = delete;
  std::size_t before() const { return static_cast<std::size_t>(CPU_COUNT(&m_before)); }

 private:
  cpu_set_t m_before{};
};

TEST(UsableProcessorsTest, AConfinedProcessIsToldTheProcessorsItMayRunOn) {
  const std::shared_ptr<platform::Services> services = platform::makeNativeServices({});
  std::size_t nBefore = 0;
  {
    const ConfinedToOne confined;
    nBefore = confined.before();
    EXPECT_EQ(services->usableProcessors(), 1u);
  }
  EXPECT_EQ(services->usableProcessors(), nBefore);
  EXPECT_GE(nBefore, 1u);
}

}  // namespace
}  // namespace velmora::testing
