// The console stand-ins: the notice box and the configuration window driven by typed lines.
#include <sstream>

#include "platform/Error.h"
#include "platform/NativePlatform.h"
#include "plugin/Velmora.h"
#include "support/TestServices.h"

namespace velmora::testing {
namespace {

class ConsoleUiTest : public ShareTest {
 protected:
  // A plug-in on console services that read the given lines.
  std::shared_ptr<platform::Services> consoleServices(const std::string& sTyped) {
    m_input.str(sTyped);
    // The new variable hides the fixture's options() within its own initializer, hence this->.
    platform::NativeOptions options = this->options();
    options.pInput = &m_input;
    options.pOutput = &m_output;
    return platform::makeNativeServices(options);
  }
  std::istringstream m_input;
  std::ostringstream m_output;
};

TEST_F(ConsoleUiTest, ANoticeIsABoxWithTheTitleThatWaitsForEnter) {
  // The empty first line dismisses the notice; "next" must still be in the stream afterwards.
  auto services = consoleServices("\nnext");
  services->showNotice(u"Server Enabled at 10:00:00");
  const std::string sShown = m_output.str();
  EXPECT_NE(sShown.find("MSN Messenger Velmora"), std::string::npos);
  EXPECT_NE(sShown.find("| Server Enabled at 10:00:00"), std::string::npos);
  std::string sRest;
  std::getline(m_input, sRest);
  EXPECT_EQ(sRest, "next");  // exactly one line was taken
}

TEST_F(ConsoleUiTest, TheWindowOpensEntriesGoesUpAndSetsTheDirectory) {
  makeDirectory("Share/Music");
  makeDirectory("Share/Photos");
  // Opens Share by its number, then Photos, goes back up and opens Photos again. The entries 9 and
  // bogus must leave the window where it is, since set then stores Photos. The last empty line
  // answers the notice.
  plugin::Velmora velmora(consoleServices("drive E\n1\n2\n..\n2\n9\nbogus\nset\n\n"));
  Text sResult;
  EXPECT_TRUE(velmora.ParseCommand(u"/xdorvo", u"setdir", {}, sResult));
  const std::string sShown = m_output.str();
  EXPECT_NE(sShown.find("Velmora Configuration"), std::string::npos);
  EXPECT_NE(sShown.find("1. [Share]"), std::string::npos);
  EXPECT_NE(sShown.find("No entry 9."), std::string::npos);
  EXPECT_NE(sShown.find("Directory Set"), std::string::npos);
  // The stored line holds the parent, a bar and the chosen directory.
  EXPECT_EQ(readFile(own("maxdir.txt")), "E:\\Share|E:\\Share\\Photos\r\n");
}

TEST_F(ConsoleUiTest, TheWindowFailsTheShowingWhenInputEnds) {
  plugin::Velmora velmora(consoleServices("1\n"));
  Text sResult;
  try {
    velmora.ParseCommand(u"/xdorvo", u"setdir", {}, sResult);
    // Reached only when the showing returns normally, which would otherwise go unnoticed because
    // the catch is skipped.
    ADD_FAILURE() << "returned";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), ErrorNumber::InputPastEnd);
  }
  // The exception must not leave the window marked as shown.
  EXPECT_FALSE(velmora.Form1().isShown());
}

}  // namespace
}  // namespace velmora::testing
