// The soak: 100,000 mixed requests through the by-name boundary, as hosts on both sides of a
// conversation would send them, against one plug-in object on a real share tree. Every call
// must end as it should (handled, not handled, or the failed call that a wrong name or count
// deserves), and the resident memory after the last tenth may not have grown beyond a small
// allowance over the first tenth. Leaks are the sanitizer build's LeakSanitizer's to find.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include <unistd.h>

#include "platform/NativePlatform.h"
#include "plugin/Automation.h"
#include "support/QuietUser.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_UNDER_ASAN 1
#endif

#ifdef VELMORA_UNDER_ASAN
// AddressSanitizer keeps freed memory in a quarantine of 256 MiB by default, which would make
// the resident memory climb through the whole run; a small one keeps it flat once full.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=8:detect_leaks=1";
}
#endif

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using plugin::CallResult;
using plugin::Variant;

constexpr int kRequests = 100000;
// What the resident memory may grow by from the first tenth to the end.
constexpr long kAllowedGrowthBytes = 2L << 20;

long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long nPages = 0, nResident = 0;
  statm >> nPages >> nResident;
  return nResident * ::sysconf(_SC_PAGESIZE);
}

class SoakTest : public ::testing::Test {
 protected:
  SoakTest()
      : m_base(fs::temp_directory_path() /
               ("velmora-soak-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
    for (const char* sDir : {"share/Docs/Deep", "share/Music", "share/Big", "own"}) {
      fs::create_directories(m_base / sDir);
    }
    for (const char* sFile : {"share/readme.txt", "share/Docs/a.txt", "share/Docs/b.txt",
                              "share/Docs/Deep/c.txt", "share/Music/song.mp3"}) {
      std::ofstream(m_base / sFile) << "x";
    }
    for (int i = 0; i < 40; ++i) {
      std::ofstream(m_base / "share/Big" / (std::to_string(100 + i) + std::string(30, 'x')));
    }
    platform::NativeOptions options;
    options.driveFolders['E'] = (m_base / "share").string();
    options.sOwnFolder = platform::dosPathOf(options, (m_base / "own").string());
    std::ofstream(m_base / "own/maxdir.txt", std::ios::binary) << "E:|E:\\\r\n";
    m_user = std::make_shared<QuietUser>(platform::makeNativeServices(options), 0);
    m_object = plugin::createObject(plugin::kProgId, m_user);
  }
  ~SoakTest() override {
    m_object.reset();
    std::error_code ignored;
    fs::remove_all(m_base, ignored);
  }

  CallResult notify(TextView sCode, TextView sText, TextView sContact) {
    std::vector<Variant> args{Text(sCode), Text(sText), Text(sContact), plugin::ObjectRef{}, u""};
    return m_object->invoke(u"ReceiveNotify", args);
  }
  CallResult command(TextView sCommand, TextView sArg) {
    std::vector<Variant> args{Text(sCommand), Text(sArg), plugin::ObjectRef{}, u""};
    return m_object->invoke(u"ParseCommand", args);
  }
  CallResult byName(TextView sName, std::vector<Variant> args) {
    return m_object->invoke(sName, args);
  }

  fs::path m_base;
  std::shared_ptr<QuietUser> m_user;
  std::unique_ptr<plugin::AutomationObject> m_object;
};

TEST_F(SoakTest, AHundredThousandMixedRequestsKeepMemoryFlat) {
  ASSERT_TRUE(command(u"/xdorvo", u"on").bSucceeded);
  static constexpr TextView kContacts[] = {u"Alice", u"Bob", u"alice", u""};
  static constexpr TextView kCdTexts[] = {u"!cd Docs", u"!cd Deep", u"!cd ..",    u"!cd music",
                                          u"!cd Big",  u"!cd none", u"!cd ",      u"!cd",
                                          u"!",        u"!cd .. ",  u"!cd \\..\\"};
  static constexpr TextView kGetTexts[] = {
      u"!get a.txt", u"!get README.TXT", u"!get none", u"!get ", u"!get", u"!g"};
  static constexpr TextView kTyped[] = {u"dir", u"cd Docs", u"get a.txt", u"beg", u"end",
                                        u"sta", u"xyz",     u"get",       u"cd"};

  std::mt19937 random(20261222);
  int nUnexpectedFailures = 0;
  int nBigListings = 0;
  long nFirstTenth = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRequests; ++i) {
    if (i == kRequests / 10) nFirstTenth = residentBytes();
    const unsigned nRoll = random() % 1000;
    const TextView sContact = kContacts[random() % 4 == 0 ? random() % 4 : 0];
    CallResult result;
    bool bMayFail = false;
    if (nRoll < 120) {
      result = notify(u"begin", u"!Begin session", sContact);
    } else if (nRoll < 300) {
      result = notify(u"dir--", u"!dir", sContact);
    } else if (nRoll < 520) {
      result = notify(u"cd---", kCdTexts[random() % std::size(kCdTexts)], sContact);
    } else if (nRoll < 660) {
      result = notify(u"get--", kGetTexts[random() % std::size(kGetTexts)], sContact);
    } else if (nRoll < 720) {
      result = notify(u"statu", u"!Status", sContact);
    } else if (nRoll < 780) {
      result = notify(u"end--", u"!End Session", sContact);
    } else if (nRoll < 800) {
      result = notify(random() % 2 ? u"BEGIN" : u"xyzzy", u"!?", sContact);
    } else if (nRoll < 900) {
      result = command(u"/xclient", kTyped[random() % std::size(kTyped)]);
    } else if (nRoll < 930) {
      result = command(u"/XDORVO", random() % 2 ? u"status" : u"forceend");
    } else if (nRoll < 935) {
      result = command(u"/xdorvo", u"off");
      if (result.bSucceeded) result = command(u"/xdorvo", u"on");
    } else if (nRoll < 945) {
      // The overflowing listing writes the listing file.
      notify(u"begin", u"!Begin session", u"Alice");
      notify(u"cd---", u"!cd ..", u"Alice");
      notify(u"cd---", u"!cd Big", u"Alice");
      result = notify(u"dir--", u"!dir", u"Alice");
      ++nBigListings;
    } else if (nRoll < 975) {
      result = byName(u"GetFile", {Text(kGetTexts[random() % std::size(kGetTexts)])});
    } else if (nRoll < 990) {
      result = byName(u"ChangeDir", {Text(kCdTexts[random() % std::size(kCdTexts)])});
    } else if (nRoll < 995) {
      bMayFail = true;
      result = byName(u"NoSuchOperation", {});
    } else {
      bMayFail = true;
      result = byName(u"DirList", {});  // a wrong argument count
    }
    if (!result.bSucceeded && !bMayFail) {
      ++nUnexpectedFailures;
      ADD_FAILURE() << "request " << i << ": " << toUtf8(result.sErrorDescription);
      if (nUnexpectedFailures > 10) break;
    }
  }
  const long nLast = residentBytes();
  const double nSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  EXPECT_EQ(nUnexpectedFailures, 0);
  EXPECT_GT(nBigListings, 100);
  EXPECT_LE(nLast - nFirstTenth, kAllowedGrowthBytes)
      << "resident memory grew from " << nFirstTenth << " to " << nLast << " bytes";
  std::cout << kRequests << " requests in " << nSeconds << " s; resident memory "
            << nFirstTenth / 1024 << " KiB after the first tenth, " << nLast / 1024
            << " KiB at the end; " << m_user->nNotices << " notices\n";
}

}  // namespace
}  // namespace velmora::testing
