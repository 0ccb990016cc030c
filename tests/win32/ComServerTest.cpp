// Velmora.dll as the host meets it: registered with regsvr32, created through its ProgID,
// called purely by name with by-reference arguments, its notices read and closed and its
// configuration window driven by the robot, then unregistered without a trace.
#include <algorithm>
#include <mutex>

#include "ComServerFixture.h"
#include "plugin/Automation.h"
#include "support/PublishedInfo.h"
#include "win32/FormWindow.h"
#include "win32/Resources.h"
#include "win32/client/ComClient.h"
#include "win32/client/UiRobot.h"

namespace velmora::plugin {
// Readable values in failure messages.
void PrintTo(const Variant& value, std::ostream* out) {
  // Text is quoted so that an empty string can be told from an Empty value, and the number 1 from
  // the text "1".
  switch (value.kind()) {
    case Variant::Kind::Empty:
      *out << "Empty";
      break;
    case Variant::Kind::Text:
      *out << '"' << toUtf8(value.text()) << '"';
      break;
    case Variant::Kind::Integer:
      *out << value.integer();
      break;
    case Variant::Kind::Boolean:
      *out << (value.boolean() ? "True" : "False");
      break;
    case Variant::Kind::Object:
      *out << "Object " << value.object().pIdentity;
      break;
  }
}
void PrintTo(const CallResult& result, std::ostream* out) {
  // A successful call prints as its bare return value; a failed one prints its error number and
  // description.
  if (result.bSucceeded) {
    PrintTo(result.result, out);
  } else {
    *out << "failed: " << result.nErrorNumber << " " << toUtf8(result.sErrorDescription);
  }
}
}  // namespace velmora::plugin

namespace velmora::testing {
namespace {

using plugin::CallResult;
using plugin::ObjectRef;
using plugin::Variant;

using plugin::kProgId;

// --- Registration -------------------------------------------------------------------------

void expectRegisteredUnder(HKEY root, const ServerCopy& server) {
  // The root is a parameter because the same entries are expected in the merged view of
  // HKEY_CLASSES_ROOT and, for a per-user registration, in the user's own classes.
  const std::wstring sClass = kClassKey;
  EXPECT_EQ(registryValue(root, kProgIdKey + L"\\Clsid"), wideOf(plugin::kClassId));
  EXPECT_EQ(registryValue(root, sClass + L"\\InprocServer32"), server.dll());
  EXPECT_EQ(registryValue(root, sClass + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
  EXPECT_EQ(registryValue(root, sClass + L"\\ProgID"), kProgIdKey);
  EXPECT_EQ(registryValue(root, sClass + L"\\TypeLib"), wideOf(plugin::kTypeLibraryId));
  // The type library path is keyed by version, language 0 and platform. The pointer size of the
  // test picks win64 or win32, which fits because the regsvr32 used has the test's own bitness.
  const std::wstring sPlatform = L"\\" + wideOf(plugin::kTypeLibraryVersion) +
                                 (sizeof(void*) == 8 ? L"\\0\\win64" : L"\\0\\win32");
  EXPECT_EQ(registryValue(root, kTypeLibKey + sPlatform), server.dll());
  EXPECT_TRUE(registryKeyExists(root, kInterfaceKey));
}

void expectNothingRegisteredUnder(HKEY root) {
  // Checking the top keys is enough: a subkey cannot exist without its parent. The failing key's
  // name is added to the message.
  for (const std::wstring& sKey : {kProgIdKey, kClassKey, kTypeLibKey, kInterfaceKey}) {
    EXPECT_FALSE(registryKeyExists(root, sKey)) << toUtf8(textOf(sKey));
  }
}

HKEY userClasses() {
  // Opened once, at the first call, and held until the program ends, so the returned handle stays
  // valid for the callers. The key is created if the user has none yet.
  static win32::RegistryKey key = [] {
    win32::RegistryKey k;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_READ, nullptr,
                      k.put(), nullptr);
    return k;
  }();
  return key.get();
}

TEST(ComRegistration, RegistersLoadsByProgIdAndUnregistersCleanly) {
  // Declared before the server and so destroyed after it: the apartment is still there when the
  // folder is removed.
  const win32::ComApartment apartment;
  const ServerCopy server;
  ASSERT_EQ(server.regsvr32(L"/s"), 0u);
  expectRegisteredUnder(HKEY_CLASSES_ROOT, server);
  {
    // The inner scope releases the object before the unused libraries are freed and the DLL is
    // unregistered.
    const auto object = win32::createComObject(kProgId);
    ASSERT_NE(object, nullptr);
    std::vector<Variant> args{7, u"me@example.org", ObjectRef{}};
    EXPECT_EQ(object->invoke(u"Initialize", args).result, Variant(true));
  }
  ::CoFreeUnusedLibrariesEx(0, 0);
  ASSERT_EQ(server.regsvr32(L"/u /s"), 0u);
  expectNothingRegisteredUnder(HKEY_CLASSES_ROOT);
  // With the keys gone, the ProgID no longer leads to a class, so creation must yield null.
  EXPECT_EQ(win32::createComObject(kProgId), nullptr);
}

TEST(ComRegistration, PerUserRegistrationLivesUnderTheCurrentUser) {
  const ServerCopy server;
  // /n: no DllRegisterServer; /i:user: DllInstall(TRUE, "user").
  ASSERT_EQ(server.regsvr32(L"/n /i:user /s"), 0u);
  expectRegisteredUnder(userClasses(), server);
  // Windows finds the user's classes through HKEY_CLASSES_ROOT; Wine 8 does not merge them
  // in, so creating the object this way is left to Windows.
  ASSERT_EQ(server.regsvr32(L"/u /n /i:user /s"), 0u);
  // Looks into the user's own classes rather than the merged root, since this registration was
  // made there.
  expectNothingRegisteredUnder(userClasses());
}

TEST(ComRegistration, TheVersionRecordNamesTheProduct) {
  const ServerCopy server;
  DWORD nHandle = 0;
  const DWORD nSize = ::GetFileVersionInfoSizeW(server.dll().c_str(), &nHandle);
  ASSERT_GT(nSize, 0u);
  std::vector<char> data(nSize);
  ASSERT_TRUE(::GetFileVersionInfoW(server.dll().c_str(), 0, nSize, data.data()));
  // Looks up one string of the version record. The pointer it gets refers into data, so the text
  // is copied out; a missing entry gives an empty string, which then fails the comparison.
  auto value = [&](const wchar_t* sName) {
    wchar_t* pValue = nullptr;
    UINT nLength = 0;
    const std::wstring sPath = std::wstring(L"\\StringFileInfo\\040904B0\\") + sName;
    if (!::VerQueryValueW(data.data(), sPath.c_str(), reinterpret_cast<void**>(&pValue),
                          &nLength)) {
      return std::wstring();
    }
    return std::wstring(pValue);
  };
  EXPECT_EQ(value(L"ProductName"), L"Velmora");
  EXPECT_EQ(value(L"FileVersion"), wideOf(plugin::kVersionText));
  EXPECT_EQ(value(L"OriginalFilename"), L"Velmora.dll");
}

// --- The object by name ---------------------------------------------------------------------

/// One registered server for the suite; each test makes its own object and its own robot.
class ComServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Held by a plain pointer because the suite's static functions, not a test object, decide when
    // the copy goes.
    s_server = new ServerCopy();
    ASSERT_EQ(s_server->regsvr32(L"/s"), 0u);
  }
  static void TearDownTestSuite() {
    ::CoFreeUnusedLibrariesEx(0, 0);
    // Must come before the delete below: regsvr32 loads the DLL from the folder to have it
    // unregister itself.
    EXPECT_EQ(s_server->regsvr32(L"/u /s"), 0u);
    expectNothingRegisteredUnder(HKEY_CLASSES_ROOT);
    delete s_server;
    s_server = nullptr;
  }

  // Deleting the settings file gives each test a start without settings, though the folder is
  // shared by the suite. Folders made by earlier tests remain. A failed creation leaves m_object
  // null, so the tests assert it before their first call.
  ComServerTest()
      : m_robot([this](const Text& sText) { record(sText); },
                [this](win32::FormDriver& form) { driveForm(form); }) {
    ::DeleteFileW(settingsFile().c_str());
    m_object = win32::createComObject(kProgId);
  }

  // Takes the caller's own vector, so a test can look afterwards at what the call wrote back into
  // the arguments.
  CallResult call(TextView sName, std::vector<Variant>& args) {
    return m_object->invoke(sName, args);
  }
  // For arguments given in place, where nobody looks at what is written back.
  CallResult call(TextView sName, std::vector<Variant>&& args = {}) {
    return m_object->invoke(sName, args);
  }

  std::vector<Text> notices() {
    // Returns a copy made under the lock, because the robot may add a notice while a test is
    // reading.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notices;
  }
  /// What the user does in the configuration window's next showings.
  void inWindow(std::function<void(win32::FormDriver&)> onForm) {
    // The function stays in place for later showings until another call replaces it.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onForm = std::move(onForm);
  }

  static const std::wstring& folder() { return s_server->folder(); }
  static Text own() { return textOf(folder()); }
  static std::wstring settingsFile() { return folder() + L"\\maxdir.txt"; }
  static void makeFolder(const std::wstring& sRelative) {
    ::CreateDirectoryW((folder() + L"\\" + sRelative).c_str(), nullptr);
  }

  static ServerCopy* s_server;
  // Declared before m_object, so the object is released before the apartment is left.
  const win32::ComApartment m_apartment;
  std::unique_ptr<plugin::AutomationObject> m_object;

 private:
  void record(const Text& sText) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notices.push_back(sText);
  }
  void driveForm(win32::FormDriver& form) {
    // The function is copied under the lock and run without it. If it ran with the lock held, a
    // call to notices() or inWindow() from inside it would lock the same mutex twice and hang.
    std::function<void(win32::FormDriver&)> onForm;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      onForm = m_onForm;
    }
    if (onForm) onForm(form);
    form.pressSetDirectory();  // whatever the test did, the window must not stay up
  }

  std::mutex m_mutex;
  std::vector<Text> m_notices;
  std::function<void(win32::FormDriver&)> m_onForm;
  // Declared last: the robot starts once the mutex, the list and the function exist, and is
  // destroyed before them, so its callbacks do not meet members that are already gone.
  win32::UiRobot m_robot;
};

ServerCopy* ComServerTest::s_server = nullptr;

TEST_F(ComServerTest, HousekeepingByNameWritesOnlyWhatItMust) {
  ASSERT_NE(m_object, nullptr);
  // The name is in lower case here and PARSETAG below in capitals: names are matched without
  // regard to case.
  EXPECT_EQ(call(u"initialize", {7, u"me@example.org", ObjectRef{this}}).result, Variant(true));
  // A method without a return value gives an Empty result, which differs from False.
  EXPECT_EQ(call(u"Uninitialize").result, Variant());

  expectPublishedInfo(
      [&](TextView sName, std::vector<Variant>& args) { return call(sName, args); });
  std::vector<Variant> tag{1, u"n", u"v"};
  EXPECT_EQ(call(u"GetPublishTagInfo", tag).result, Variant());
  // The arguments must come back as they went in.
  EXPECT_EQ(tag, (std::vector<Variant>{1, u"n", u"v"}));
  std::vector<Variant> parseTag{u"<b>", ObjectRef{}, u"as passed"};
  EXPECT_EQ(call(u"PARSETAG", parseTag).result, Variant(false));
  EXPECT_EQ(parseTag[2], Variant(u"as passed"));
  EXPECT_TRUE(notices().empty());
}

TEST_F(ComServerTest, ASessionByName) {
  ASSERT_NE(m_object, nullptr);
  makeFolder(L"share");
  makeFolder(L"share\\Music");
  writeFileBytes(folder() + L"\\share\\Notes.txt", "x");
  const Text sShare = own() + u"\\share";
  // A settings line holds two paths parted by "|": the root with its last part cut off, then the
  // root itself. Here that is the server's folder, then its "share" subfolder.
  writeFileBytes(settingsFile(), toUtf8(own() + u"|" + sShare) + "\r\n");

  std::vector<Variant> typed{u"/xdorvo", u"on", ObjectRef{}, Variant()};
  const CallResult on = call(u"ParseCommand", typed);
  EXPECT_EQ(on.result, Variant(true)) << ::testing::PrintToString(on);
  EXPECT_EQ(typed[3], Variant());  // not written: the host's empty value stands
  // An assertion rather than an expectation, since the next line reads the first element.
  ASSERT_EQ(notices().size(), 1u);
  // Compares the 18 characters of the fixed beginning; the rest of the notice is left unchecked.
  EXPECT_EQ(notices()[0].substr(0, 18), u"Server Enabled at ");

  std::vector<Variant> begin{u"begin", u"!Begin session", u"Alice", ObjectRef{this}, u""};
  EXPECT_EQ(call(u"ReceiveNotify", begin).result, Variant(true));
  // The reply comes back in the fifth argument, while the return value just says True.
  EXPECT_EQ(begin[4].text().substr(0, 17), u"Session begun at ");
  EXPECT_EQ(begin[1], Variant(u"!Begin session"));

  std::vector<Variant> get{u"get--", u"!get notes.txt", u"Alice", ObjectRef{this}, u""};
  EXPECT_EQ(call(u"ReceiveNotify", get).result, Variant(true));
  EXPECT_EQ(get[1], Variant(u"!get notes.txt"));  // passed by value: never changed
  // The request said "notes.txt", but the reply bears the name as it is spelled on disk.
  EXPECT_EQ(get[4],
            Variant(u"Downloading file 'Notes.txt'\r\n#/dropfile " + sShare + u"\\Notes.txt"));

  std::vector<Variant> byRef{u"!get notes.txt"};
  EXPECT_EQ(call(u"GetFile", byRef).result.text().substr(0, 18), u"Downloading file '");
  // Called directly, GetFile strips the command word from its argument, so "!get notes.txt" comes
  // back as "notes.txt". Through ReceiveNotify the same text stayed whole.
  EXPECT_EQ(byRef[0], Variant(u"notes.txt"));  // by reference: the name comes back
  std::vector<Variant> cd{u"!cd music"};
  // Here the path keeps the typed spelling "music", although the folder was made as "Music".
  EXPECT_EQ(call(u"ChangeDir", cd).result, Variant(u"Currently browsing: " + sShare + u"\\music"));
  EXPECT_EQ(cd[0], Variant(u"music"));
  std::vector<Variant> up{u"!cd .."};
  EXPECT_EQ(call(u"ChangeDir", up).result, Variant(u"Currently browsing: " + sShare));
  std::vector<Variant> list{u"!dir"};
  // The listing sent as text has a blank after the bracketed folder and no line break at the end.
  // The list file checked below has no such blank and ends both lines with a line break.
  EXPECT_EQ(call(u"DirList", list).result, Variant(u"[Music] \r\nNotes.txt"));
  EXPECT_EQ(list[0], Variant(u"!dir"));
  EXPECT_EQ(call(u"SendList").result,
            Variant(u"Too many files in the directory, sending list...\r\n#/dropfile " + own() +
                    u"\\templist.txt"));
  // The reply spells the name in small letters; the file is found either way because Windows file
  // names ignore case.
  EXPECT_EQ(fileBytes(folder() + L"\\TempList.txt"), "[Music]\r\nNotes.txt\r\n");

  EXPECT_TRUE(call(u"TurnOn").bSucceeded);
  EXPECT_TRUE(call(u"ShowHelp").bSucceeded);
  const std::vector<Text> shown = notices();
  // One notice from switching on by command, one from TurnOn and one from ShowHelp: the session,
  // file and listing calls in between must show none.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1].substr(0, 18), u"Server Enabled at ");
  EXPECT_NE(shown[2].find(u"xdorvo"), Text::npos);  // the command summary
}

TEST_F(ComServerTest, FailuresAreExceptionsWithNumberAndDescription) {
  ASSERT_NE(m_object, nullptr);
  const CallResult unknown = call(u"DeleteEverything");
  EXPECT_FALSE(unknown.bSucceeded);
  // 438 answers an unknown name, 450 a wrong number of arguments and 13 an argument of the wrong
  // type.
  EXPECT_EQ(unknown.nErrorNumber, 438);

  const CallResult count = call(u"GetFile", {});
  EXPECT_FALSE(count.bSucceeded);
  EXPECT_EQ(count.nErrorNumber, 450);

  // The third argument must be an object, and text stands in its place.
  std::vector<Variant> wrong{u"/xdorvo", u"on", u"not an object", u""};
  EXPECT_EQ(call(u"ParseCommand", wrong).nErrorNumber, 13);

  // A failure inside the core: a settings line without "|".
  writeFileBytes(settingsFile(), "no bar\r\n");
  // The fourth argument carries a marker, to show below that a failed call leaves it unwritten.
  std::vector<Variant> typed{u"/xdorvo", u"on", ObjectRef{}, u"kept"};
  const CallResult failed = call(u"ParseCommand", typed);
  EXPECT_FALSE(failed.bSucceeded);
  EXPECT_EQ(failed.nErrorNumber, 9);
  EXPECT_EQ(failed.sErrorDescription, u"Subscript out of range");
  EXPECT_EQ(typed[3], Variant(u"kept"));
  // A stored root that is gone: the loading of the window fails with "Path not found".
  writeFileBytes(settingsFile(), toUtf8(own() + u"|" + own() + u"\\gone") + "\r\n");
  std::vector<Variant> on{u"/xdorvo", u"on", ObjectRef{}, u""};
  const CallResult gone = call(u"ParseCommand", on);
  EXPECT_FALSE(gone.bSucceeded);
  EXPECT_EQ(gone.nErrorNumber, 76);
  EXPECT_NE(gone.sErrorDescription.find(u"Path not found"), Text::npos);
  // The object lives on after failed calls.
  EXPECT_TRUE(call(u"ShowHelp").bSucceeded);
}

int pixels(int nTwips) {
  const HDC screen = ::GetDC(nullptr);
  const int nDpi = ::GetDeviceCaps(screen, LOGPIXELSX);
  ::ReleaseDC(nullptr, screen);
  // A twip is 1/1440 inch. At 96 dots per inch, 4680 twips make 312 pixels and 255 make 17; MulDiv
  // rounds to the nearest whole pixel.
  return ::MulDiv(nTwips, nDpi, 1440);
}

TEST_F(ComServerTest, TheConfigurationWindowPicksTheRootAndCannotBeClosed) {
  ASSERT_NE(m_object, nullptr);
  makeFolder(L"share");
  makeFolder(L"share\\Music");
  // Filled in while the window is up and checked after the call has returned. The two flags start
  // at the values that fail, so a window that was never driven cannot pass.
  struct Seen {
    Text sCaption;
    SIZE client{};
    std::vector<win32::FormDriver::Control> controls;
    bool bCloseItem = true;
    bool bResisted = false;
    Text sStartPath;
    std::vector<Text> subdirectories;
    bool bOpened = false;
  } seen;
  inWindow([&](win32::FormDriver& form) {
    seen.sCaption = form.caption();
    seen.client = form.clientSize();
    seen.controls = form.controls();
    seen.bCloseItem = form.systemMenuHasClose();
    seen.bResisted = form.resistsClosing();
    seen.sStartPath = form.currentPath();
    seen.subdirectories = form.subdirectories();
    // Opens two levels, ignoring case; the second is tried only if the first succeeded. The list
    // then stands at share\Music, which the Set Directory press in driveForm stores.
    seen.bOpened = form.openSubdirectory(u"SHARE") && form.openSubdirectory(u"music");
  });
  std::vector<Variant> setdir{u"/xdorvo", u"setdir", ObjectRef{}, u""};
  // The window is modal to this call, so seen is complete once it returns.
  const CallResult shown = call(u"ParseCommand", setdir);
  EXPECT_EQ(shown.result, Variant(true)) << ::testing::PrintToString(shown);

  EXPECT_EQ(seen.sCaption, u"Velmora Configuration");
  EXPECT_EQ(seen.client.cx, pixels(4680));
  EXPECT_EQ(seen.client.cy, pixels(2175));
  // Positions and sizes are in twips and go through pixels() before comparison, so the table holds
  // at any screen resolution.
  const struct {
    int nId;
    Text sClass;
    Text sText;
    int nLeft, nTop, nWidth, nHeight;  // twips; a height of 0 is not checked
  } kControls[] = {
      {win32::form::kLabelId, u"Static", u"Root Dir: ", 0, 0, 4575, 255},
      {win32::form::kDirectoryId, u"ListBox", u"", 2280, 480, 2295, 1665},
      {win32::form::kDriveId, u"ComboBox", textOf(folder().substr(0, 2)), 0, 1320, 2175, 0},
      {win32::form::kSetId, u"Button", u"Set Directory", 0, 1920, 2175, 255},
      {win32::form::kFileId, u"ListBox", u"", 2520, 4200, 2295, 285},
  };
  // With equal counts and each listed id found below, no unexpected control can slip in.
  ASSERT_EQ(seen.controls.size(), std::size(kControls));
  for (const auto& expected : kControls) {
    const auto found = std::find_if(seen.controls.begin(), seen.controls.end(),
                                    [&](const auto& c) { return c.nId == expected.nId; });
    // Must stop the test here, as the lines below read through the iterator.
    ASSERT_NE(found, seen.controls.end()) << expected.nId;
    EXPECT_TRUE(equalsIgnoringAsciiCase(found->sClass, expected.sClass)) << toUtf8(found->sClass);
    EXPECT_EQ(found->sText, expected.sText) << expected.nId;
    EXPECT_EQ(found->rect.left, pixels(expected.nLeft)) << expected.nId;
    EXPECT_EQ(found->rect.top, pixels(expected.nTop)) << expected.nId;
    EXPECT_EQ(found->rect.right - found->rect.left, pixels(expected.nWidth)) << expected.nId;
    if (expected.nHeight) {
      EXPECT_EQ(found->rect.bottom - found->rect.top, pixels(expected.nHeight)) << expected.nId;
    }
  }
  EXPECT_FALSE(seen.bCloseItem);
  EXPECT_TRUE(seen.bResisted);
  // Compares without regard to case, because the two paths may spell the same folder differently.
  EXPECT_EQ(::CompareStringOrdinal(wideOf(seen.sStartPath).c_str(), -1, folder().c_str(), -1, TRUE),
            CSTR_EQUAL)
      << toUtf8(seen.sStartPath);
  EXPECT_NE(std::find(seen.subdirectories.begin(), seen.subdirectories.end(), u"share"),
            seen.subdirectories.end());
  EXPECT_TRUE(seen.bOpened);
  // Exactly one notice: neither opening the window nor moving through the lists may show another.
  EXPECT_EQ(notices(), std::vector<Text>{u"Directory Set"});
  // Set Directory stores the list's path as the root, with its cut form.
  EXPECT_EQ(fileBytes(settingsFile()),
            toUtf8(textOf(folder()) + u"\\share|" + textOf(folder()) + u"\\share\\Music") + "\r\n");

  // A second showing: the same window, no new loading (the label stays), the lists where they
  // were; a drive picked in the drive list moves the directory list to that drive's top.
  char16_t cLastDrive = u'C';
  for (int i = 0; i < 26; ++i) {
    // Bit 0 stands for A:, bit 1 for B: and so on. The last set bit wins, so with bits 2 and 25
    // set the result is Z.
    if (::GetLogicalDrives() & (1u << i)) cLastDrive = static_cast<char16_t>(u'A' + i);
  }
  Text sSecondStart;
  Text sLabel;
  bool bChosen = false;
  // Replaces the function of the first showing; driveForm still presses Set Directory afterwards.
  inWindow([&](win32::FormDriver& form) {
    sSecondStart = form.currentPath();
    for (const auto& control : form.controls()) {
      if (control.nId == win32::form::kLabelId) sLabel = control.sText;
    }
    bChosen = form.chooseDrive(cLastDrive);
  });
  EXPECT_EQ(call(u"ParseCommand", setdir).result, Variant(true));
  EXPECT_EQ(sSecondStart, textOf(folder()) + u"\\share\\Music");
  EXPECT_EQ(sLabel, u"Root Dir: ");
  EXPECT_TRUE(bChosen);
  const Text sTop = Text(1, cLastDrive) + u":";
  // At the top of a drive the cut form loses just the backslash: for Z the line is "Z:|Z:\".
  EXPECT_EQ(fileBytes(settingsFile()), toUtf8(sTop + u"|" + sTop + u"\\") + "\r\n");
}

TEST_F(ComServerTest, TenThousandObjectsComeAndGoAndTheServerCanUnload) {
  ASSERT_NE(m_object, nullptr);
  // The fixture's own object has to go first, or it would keep the server in use and the unload
  // check at the end would fail.
  m_object.reset();
  makeFolder(L"soak");
  writeFileBytes(settingsFile(), toUtf8(own() + u"|" + own() + u"\\soak") + "\r\n");
  constexpr int kCycles = 10000;
  int nFailures = 0;
  for (int i = 0; i < kCycles; ++i) {
    auto object = win32::createComObject(kProgId);
    if (!object) {
      // Failures are counted rather than reported one by one, so a broken server gives one message
      // instead of thousands.
      ++nFailures;
      continue;
    }
    std::vector<Variant> info{u"", 0, 0};
    if (!object->invoke(u"GetPublishInfo", info).bSucceeded) ++nFailures;
    // Now and then a switch-on, which makes the real window and shows a notice.
    if (i % 1000 == 0) {
      std::vector<Variant> none;
      if (!object->invoke(u"TurnOn", none).bSucceeded) ++nFailures;
    }
  }
  EXPECT_EQ(nFailures, 0);
  // The switch-on runs at i = 0, 1000, ... 9000, which makes 10 notices for 10000 cycles.
  EXPECT_EQ(notices().size(), static_cast<std::size_t>(kCycles / 1000));

  // Finds the DLL if it is still loaded, without adding a reference, so nothing has to be freed.
  // The full path makes sure that it is this suite's copy.
  const HMODULE server = ::GetModuleHandleW(s_server->dll().c_str());
  ASSERT_NE(server, nullptr);
  using CanUnload = HRESULT(STDAPICALLTYPE*)();
  const auto canUnload = reinterpret_cast<CanUnload>(
      reinterpret_cast<void*>(::GetProcAddress(server, "DllCanUnloadNow")));
  ASSERT_NE(canUnload, nullptr);
  // S_OK says that no object or lock is outstanding; one leaked reference among the 10000 objects
  // would give S_FALSE.
  EXPECT_EQ(canUnload(), S_OK);
  // No window class of the DLL's is left behind either.
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  // The lookup fails when the class is not registered for this module, which is the wanted
  // outcome.
  EXPECT_FALSE(::GetClassInfoExW(server, win32::form::kClassName, &windowClass));
}

}  // namespace
}  // namespace velmora::testing
