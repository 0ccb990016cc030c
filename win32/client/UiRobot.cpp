/*
 * A background thread polls a process's visible top-level windows, tells notices from
 * configuration forms by window class and title, and passes them to callbacks. FormDriver reads
 * and works a form through its window handle alone and keeps no copy of the contents, so each
 * query asks the window afresh. A change of directory or drive is posted to the form, then
 * confirmed by polling the directory list until it shows the effect. Callbacks run on the polling
 * thread itself, so a notice raised during one is answered only after it returns. That thread
 * shares one State with its owner, filled before the thread starts and freed after it is joined.
 */
#include "win32/client/UiRobot.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "platform/Error.h"
#include "platform/PathRules.h"
#include "win32/FormWindow.h"
#include "win32/WideText.h"

namespace velmora::win32 {
namespace {

constexpr wchar_t kNoticeTitle[] = L"MSN Messenger Velmora";
// The window class of standard dialogs, message boxes included. Other dialogs share it, so a
// notice must match the title as well.
constexpr wchar_t kDialogClass[] = L"#32770";
// The message box's text is the static control with this id, on Windows and Wine alike.
constexpr int kMessageTextId = 0xFFFF;
constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr auto kEffectTimeout = std::chrono::seconds(10);

// Messages to the window's thread go with a timeout, so a window that stopped answering
// fails the robot's step instead of hanging it.
LRESULT sendTo(HWND window, UINT nMessage, WPARAM wParam = 0, LPARAM lParam = 0) {
  DWORD_PTR nResult = 0;
  // A failed or timed-out send gives -1, the same value as LB_ERR and CB_ERR. Callers need one
  // test for both: a count of -1 skips their loops, a length of -1 reads as empty text.
  if (!::SendMessageTimeoutW(window, nMessage, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &nResult)) {
    return -1;
  }
  return static_cast<LRESULT>(nResult);
}

// Uses messages because GetWindowTextW cannot fetch the text of a control in another process.
Text windowText(HWND window) {
  const LRESULT nLength = sendTo(window, WM_GETTEXTLENGTH);
  if (nLength <= 0) return {};
  std::wstring sText(static_cast<std::size_t>(nLength) + 1, L'\0');
  const LRESULT nCopied =
      sendTo(window, WM_GETTEXT, sText.size(), reinterpret_cast<LPARAM>(sText.data()));
  // The length reported beforehand may be larger than the real one, so the count actually copied
  // decides. It leaves out the terminator: for "Drive" the buffer has 6 characters and 5 remain.
  sText.resize(nCopied > 0 ? static_cast<std::size_t>(nCopied) : 0);
  return textOf(sText);
}

Text className(HWND window) {
  wchar_t sName[128] = {};
  const int nLength = ::GetClassNameW(window, sName, 128);
  return textOf(std::wstring_view(sName, nLength > 0 ? static_cast<std::size_t>(nLength) : 0));
}

Text listItem(HWND list, WPARAM nIndex) {
  const LRESULT nLength = sendTo(list, LB_GETTEXTLEN, nIndex);
  if (nLength <= 0) return {};
  // LB_GETTEXTLEN does not count the terminator that LB_GETTEXT writes, hence one character more
  // here and the cut afterwards.
  std::wstring sText(static_cast<std::size_t>(nLength) + 1, L'\0');
  sendTo(list, LB_GETTEXT, nIndex, reinterpret_cast<LPARAM>(sText.data()));
  sText.resize(static_cast<std::size_t>(nLength));
  return textOf(sText);
}

// Compares code units without regard to case or the user's locale, as file names need: "C:\Temp"
// equals "c:\TEMP".
bool sameName(TextView a, TextView b) {
  return a.size() == b.size() &&
         ::CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.data()),
                                static_cast<int>(a.size()),
                                reinterpret_cast<const wchar_t*>(b.data()),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

template <typename Done>
bool waitFor(Done&& done) {
  const auto deadline = std::chrono::steady_clock::now() + kEffectTimeout;
  // The condition is tested before the deadline, so an effect already visible costs no wait. One
  // test may itself block in sendTo, so the whole wait can run past kEffectTimeout.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

// Carries the filter and the results through the single LPARAM of EnumWindows, which finishes its
// callbacks before it returns, so a local variable can hold it.
struct VisibleWindows {
  DWORD nProcess;
  std::vector<HWND> windows;
};

BOOL CALLBACK collectVisibleWindow(HWND window, LPARAM lParam) {
  auto& found = *reinterpret_cast<VisibleWindows*>(lParam);
  DWORD nProcess = 0;
  ::GetWindowThreadProcessId(window, &nProcess);
  if (nProcess == found.nProcess && ::IsWindowVisible(window)) found.windows.push_back(window);
  // TRUE keeps the enumeration going; FALSE would end it at this window.
  return TRUE;
}

std::vector<HWND> visibleWindowsOf(DWORD nProcess) {
  VisibleWindows found{nProcess, {}};
  ::EnumWindows(&collectVisibleWindow, reinterpret_cast<LPARAM>(&found));
  return found.windows;
}

}  // namespace

Text FormDriver::caption() const {
  return windowText(m_window);
}

SIZE FormDriver::clientSize() const {
  RECT client{};
  ::GetClientRect(m_window, &client);
  return {client.right - client.left, client.bottom - client.top};
}

std::vector<FormDriver::Control> FormDriver::controls() const {
  std::vector<Control> controls;
  for (HWND child = ::GetWindow(m_window, GW_CHILD); child;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    // Treated as two corner points, the screen rectangle is moved into client coordinates. With
    // the client origin at (100, 200), a corner at (110, 230) becomes (10, 30).
    RECT rect{};
    ::GetWindowRect(child, &rect);
    ::MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&rect), 2);
    controls.push_back({::GetDlgCtrlID(child), className(child), windowText(child), rect});
  }
  return controls;
}

Text FormDriver::currentPath() const {
  const HWND list = control(form::kDirectoryId);
  const LRESULT nCount = sendTo(list, LB_GETCOUNT);
  Text sPath;
  for (LRESULT i = 0; i < nCount; ++i) {
    const auto nData = static_cast<unsigned>(sendTo(list, LB_GETITEMDATA, static_cast<WPARAM>(i)));
    // The path folders stand at the top of the list, so the first item without the flag ends the
    // path.
    if ((nData & form::kPathFolderFlag) == 0) break;
    const Text sFolder = listItem(list, static_cast<WPARAM>(i));
    // The root entry already ends in a backslash and must not get a second one: "C:\", "Users" and
    // "Docs" give "C:\Users\Docs".
    if (!sPath.empty() && sPath.back() != u'\\') sPath += u'\\';
    sPath += sFolder;
  }
  return sPath;
}

// The counterpart of currentPath: the same list, but only the items without the path folder flag.
std::vector<Text> FormDriver::subdirectories() const {
  const HWND list = control(form::kDirectoryId);
  const LRESULT nCount = sendTo(list, LB_GETCOUNT);
  std::vector<Text> names;
  for (LRESULT i = 0; i < nCount; ++i) {
    const auto nData = static_cast<unsigned>(sendTo(list, LB_GETITEMDATA, static_cast<WPARAM>(i)));
    if ((nData & form::kPathFolderFlag) == 0)
      names.push_back(listItem(list, static_cast<WPARAM>(i)));
  }
  return names;
}

Text FormDriver::drive() const {
  return windowText(control(form::kDriveId));
}

Text FormDriver::labelText() const {
  return windowText(control(form::kLabelId));
}

Text FormDriver::subdirectoryName(std::size_t nIndex) const {
  const std::vector<Text> names = subdirectories();
  // The names are read anew on each call, so an index taken from an earlier count can be out of
  // range by now. With three names, index 3 raises the error.
  if (nIndex >= names.size()) throw Error(ErrorNumber::SubscriptOutOfRange);
  return names[nIndex];
}

std::vector<Text> FormDriver::drives() const {
  const HWND combo = control(form::kDriveId);
  const LRESULT nCount = sendTo(combo, CB_GETCOUNT);
  std::vector<Text> drives;
  for (LRESULT i = 0; i < nCount; ++i) {
    const LRESULT nLength = sendTo(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i));
    // Entries without text are left out, so positions in the result need not match those in the
    // combo box.
    if (nLength <= 0) continue;
    std::wstring sText(static_cast<std::size_t>(nLength) + 1, L'\0');
    sendTo(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(sText.data()));
    sText.resize(static_cast<std::size_t>(nLength));
    drives.push_back(textOf(sText));
  }
  return drives;
}

void FormDriver::openDirectory(const Text& sPath) {
  // No matching entry and a list that did not change in time both end in this one error.
  if (!openPath(sPath)) throw Error(ErrorNumber::PathNotFound, sPath);
}

void FormDriver::changeDrive(const Text& sDrive) {
  if (sDrive.empty() || !chooseDrive(sDrive[0])) {
    throw Error(ErrorNumber::DeviceUnavailable, sDrive);
  }
}

bool FormDriver::openSubdirectory(TextView sName) const {
  return openPath(platform::joinPath(currentPath(), sName));
}

// Rebuilds the full path of each list item and compares it with the wanted one, so only folders
// now in the list can be reached, not arbitrary paths.
bool FormDriver::openPath(TextView sPath) const {
  const HWND list = control(form::kDirectoryId);
  const LRESULT nCount = sendTo(list, LB_GETCOUNT);
  const Text sBefore = currentPath();
  Text sFolders;  // the path of the path folders read so far
  for (LRESULT i = 0; i < nCount; ++i) {
    const auto nData = static_cast<unsigned>(sendTo(list, LB_GETITEMDATA, static_cast<WPARAM>(i)));
    const Text sName = listItem(list, static_cast<WPARAM>(i));
    Text sItemPath;
    if (nData & form::kPathFolderFlag) {
      // Path folders build on one another, so each one's full path is the join of those above it
      // and itself.
      sFolders = sFolders.empty() ? sName : platform::joinPath(sFolders, sName);
      sItemPath = platform::normalizedDirectory(sFolders);
    } else {
      // A subdirectory hangs directly under the path shown before the move.
      sItemPath = platform::joinPath(sBefore, sName);
    }
    if (!sameName(sItemPath, platform::normalizedDirectory(sPath))) continue;
    // Without this the wait below would look for a change that never comes, and report failure
    // after the timeout.
    if (sameName(sItemPath, sBefore)) return true;  // already there
    // What the list box does on a double-click: select the item, then tell its parent.
    sendTo(list, LB_SETCURSEL, static_cast<WPARAM>(i));
    ::PostMessageW(m_window, WM_COMMAND, MAKEWPARAM(form::kDirectoryId, LBN_DBLCLK),
                   reinterpret_cast<LPARAM>(list));
    // The posted message returns before the form has handled it, so success is read from the list
    // itself.
    return waitFor([&] { return currentPath() != sBefore; });
  }
  return false;
}

bool FormDriver::chooseDrive(char16_t cLetter) const {
  const HWND combo = control(form::kDriveId);
  const std::wstring sPrefix{static_cast<wchar_t>(cLetter), L':'};
  // Matches the start of an entry without regard to case, so "c:" also finds one with a volume
  // label after the letter. The -1 searches from the top.
  const LRESULT nIndex = sendTo(combo, CB_FINDSTRING, static_cast<WPARAM>(-1),
                                reinterpret_cast<LPARAM>(sPrefix.c_str()));
  if (nIndex < 0) return false;
  // What the drop-down list does when the user picks an entry: select it, then tell its parent.
  sendTo(combo, CB_SETCURSEL, static_cast<WPARAM>(nIndex));
  ::PostMessageW(m_window, WM_COMMAND, MAKEWPARAM(form::kDriveId, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
  return waitFor([&] {
    const Text sPath = currentPath();
    // Setting bit 0x20 folds ASCII letters to lower case: "C" (0x43) and "c" (0x63) both become
    // 0x63.
    return !sPath.empty() && (sPath[0] | 0x20) == (cLetter | 0x20);
  });
}

void FormDriver::pressSetDirectory() {
  // Posted, not sent: the click shows a notice, and the robot must be free to answer it.
  ::PostMessageW(control(form::kSetId), BM_CLICK, 0, 0);
}

bool FormDriver::resistsClosing() const {
  ::PostMessageW(m_window, WM_SYSCOMMAND, SC_CLOSE, 0);
  ::PostMessageW(m_window, WM_CLOSE, 0, 0);
  // Alt+F4 as the keyboard delivers it: a system key with the Alt bit (29) set in lParam.
  ::PostMessageW(m_window, WM_SYSKEYDOWN, VK_F4, (1 << 29) | 1);
  ::PostMessageW(m_window, WM_SYSKEYUP, VK_F4, (1 << 29) | (1u << 30) | (1u << 31) | 1);
  // Let the window handle all of them; a message sent now is answered only after them.
  sendTo(m_window, WM_NULL);
  // Handling one message can queue another: the default handling of Alt+F4 posts a close command.
  // The pause gives such followers time before the final check.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  sendTo(m_window, WM_NULL);
  return isShown();
}

bool FormDriver::systemMenuHasClose() const {
  // FALSE asks for the window's current menu; TRUE would reset it to the default one and spoil the
  // answer.
  const HMENU menu = ::GetSystemMenu(m_window, FALSE);
  if (!menu) return false;
  const int nCount = ::GetMenuItemCount(menu);
  for (int i = 0; i < nCount; ++i) {
    if (::GetMenuItemID(menu, i) == SC_CLOSE) return true;
  }
  return false;
}

bool FormDriver::isShown() const {
  return ::IsWindow(m_window) && ::IsWindowVisible(m_window);
}

struct UiRobot::State {
  NoticeHandler onNotice;
  FormHandler onForm;
  DWORD nProcess = 0;
  // Set by the owner's thread and read by the robot's, hence atomic.
  std::atomic<bool> bStop{false};
  std::set<HWND> answeredNotices;         // boxes already acknowledged, until they are gone
  std::map<HWND, HANDLE> drivenShowings;  // the last showing driven, by window
  std::thread thread;

  void run() {
    while (!bStop) {
      const std::vector<HWND> windows = visibleWindowsOf(nProcess);
      // Handle values are reused, so a box that is gone must be dropped, or a later notice with
      // the same handle would go unanswered.
      forget(answeredNotices, windows);
      // Kept while the window exists, even hidden, because the same window can be shown again and
      // its last showing must still be known.
      std::erase_if(drivenShowings, [](const auto& entry) { return !::IsWindow(entry.first); });
      for (const HWND window : windows) {
        const Text sClass = className(window);
        if (sClass == textOf(kDialogClass) && windowText(window) == textOf(kNoticeTitle)) {
          answerNotice(window);
        } else if (sClass == textOf(form::kClassName)) {
          driveForm(window);
        }
      }
      std::this_thread::sleep_for(kPollInterval);
    }
  }

  static void forget(std::set<HWND>& handled, const std::vector<HWND>& visible) {
    for (auto it = handled.begin(); it != handled.end();) {
      const bool bStillShown = std::find(visible.begin(), visible.end(), *it) != visible.end();
      // erase returns the following element, so the loop never steps from an erased one.
      it = bStillShown ? std::next(it) : handled.erase(it);
    }
  }

  void answerNotice(HWND box) {
    // A box stays visible for some passes until its posted OK is handled; insert reports false
    // then, and the handler is not called twice.
    if (!answeredNotices.insert(box).second) return;
    const Text sText = windowText(::GetDlgItem(box, kMessageTextId));
    if (onNotice) {
      try {
        onNotice(sText);
      } catch (...) {
        // A handler's failure is the test's to report; the box is answered all the same.
      }
    }
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(box, IDOK)));
  }

  void driveForm(HWND window) {
    // Each showing once: the window's showing count tells a new showing from the last one.
    const HANDLE showing = ::GetPropW(window, form::kShowingProperty);
    HANDLE& driven = drivenShowings[window];
    // Without the property nothing is recorded, so a later pass tries again. A window driven at
    // value 1 is skipped while it reads 1 and driven again at 2.
    if (!showing || driven == showing) return;
    // Recorded before the handler runs, so one that throws is not called again for the same
    // showing.
    driven = showing;
    FormDriver form(window);
    if (!onForm) {
      form.pressSetDirectory();
      return;
    }
    try {
      onForm(form);
    } catch (...) {
      form.pressSetDirectory();  // never leave a modal window up for good
    }
  }
};

UiRobot::UiRobot(NoticeHandler onNotice, FormHandler onForm, DWORD nProcess)
    : m_state(std::make_unique<State>()) {
  m_state->onNotice = std::move(onNotice);
  m_state->onForm = std::move(onForm);
  m_state->nProcess = nProcess ? nProcess : ::GetCurrentProcessId();
  // Started last, since the thread reads the handlers and process id without a lock. The raw
  // pointer holds because State stays at its heap address until the destructor has joined.
  m_state->thread = std::thread([state = m_state.get()] { state->run(); });
}

UiRobot::~UiRobot() {
  m_state->bStop = true;
  // Waits for a running handler to finish, so the robot must not be destroyed from inside one of
  // its own handlers.
  m_state->thread.join();
}

}  // namespace velmora::win32
