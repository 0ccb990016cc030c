// A stand-in for the user at the real user interface, for tests and scripted hosts. While it
// lives, a thread of its own watches the top-level windows of this process (or of another one,
// such as a script host the robot's program started): each notice box
// ("MSN Messenger Velmora") is read, handed to a callback and acknowledged with OK; each
// showing of the configuration window is handed to a callback as a FormDriver, which works
// the window's controls the way a user's clicks would reach them. The driver is also a
// FormModel, so that a host's own window surface (a console stand-in) can show the real window
// and work it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/Form.h"
#include "win32/WinApi.h"

namespace velmora::win32 {

/// The shown configuration window, driven from the robot's thread.
class FormDriver final : public platform::FormModel {
 public:
  explicit FormDriver(HWND window) : m_window(window) {}

  struct Control {
    int nId;
    Text sClass;
    Text sText;
    RECT rect;  // in the window's client coordinates
  };

  Text caption() const;
  SIZE clientSize() const;
  std::vector<Control> controls() const;
  /// The directory list's path: its path folders, joined.
  Text currentPath() const;
  std::vector<Text> subdirectories() const;
  /// Double-clicks a subdirectory by name (without regard to case); true once the list shows
  /// it.
  bool openSubdirectory(TextView sName) const;
  /// Double-clicks the entry for a full path: one of the path's folders or a subdirectory;
  /// true once the list shows it.
  bool openPath(TextView sPath) const;
  /// Picks a drive in the drive list; true once the directory list is on that drive.
  bool chooseDrive(char16_t cLetter) const;

  // The window as a model: what it shows, and the user's moves, which raise an Error when the
  // window refuses them (PathNotFound, DeviceUnavailable).
  Text labelText() const override;
  Text directoryPath() const override { return currentPath(); }
  std::size_t subdirectoryCount() const override { return subdirectories().size(); }
  Text subdirectoryName(std::size_t nIndex) const override;
  Text drive() const override;
  std::vector<Text> drives() const override;
  void openDirectory(const Text& sPath) override;
  void changeDrive(const Text& sDrive) override;
  /// Clicks "Set Directory". Returns at once: the notice that follows is the robot's to answer.
  void pressSetDirectory() override;
  /// Asks the window to close the three ways a user can (the system menu's Close, the title
  /// bar's close button, Alt+F4); true when it is still shown afterwards.
  bool resistsClosing() const;
  bool systemMenuHasClose() const;
  bool isShown() const;

 private:
  HWND control(int nId) const { return ::GetDlgItem(m_window, nId); }
  HWND m_window;
};

class UiRobot {
 public:
  using NoticeHandler = std::function<void(const Text& sText)>;
  using FormHandler = std::function<void(FormDriver& form)>;

  /// Without a form handler, the robot presses "Set Directory" at once. nProcess names the
  /// process whose windows it answers; 0 is this one.
  explicit UiRobot(NoticeHandler onNotice = {}, FormHandler onForm = {}, DWORD nProcess = 0);
  ~UiRobot();
  UiRobot(const UiRobot&) = delete;
  UiRobot& operator=(const UiRobot&) = delete;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace velmora::win32
