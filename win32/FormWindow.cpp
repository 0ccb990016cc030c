#include "win32/FormWindow.h"

#include <vector>

#include "platform/Error.h"
#include "platform/PathRules.h"
#include "win32/Resources.h"
#include "win32/WideText.h"
#include "win32/Win32Services.h"

namespace velmora::win32 {
namespace {

// Positions and sizes in twips, as the form was laid out: left, top, width, height.
struct TwipRect {
  int nLeft, nTop, nWidth, nHeight;
};
constexpr int kClientWidth = 4680;
constexpr int kClientHeight = 2175;
constexpr TwipRect kLabelRect{0, 0, 4575, 255};
constexpr TwipRect kDirectoryRect{2280, 480, 2295, 1665};
constexpr TwipRect kDriveRect{0, 1320, 2175, 315};
constexpr TwipRect kSetRect{0, 1920, 2175, 255};
constexpr TwipRect kFileRect{2520, 4200, 2295, 285};
constexpr int kIndentTwips = 150;

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

// Window classes of a DLL outlive it unless it unregisters them, so the class is registered
// while a window of it exists and unregistered with the last one.
CriticalSection& classLock() {
  static CriticalSection section;
  return section;
}
int g_nWindows = 0;

class FormWindow final : public platform::FormSurface {
 public:
  FormWindow() = default;
  ~FormWindow() override;
  FormWindow(const FormWindow&) = delete;
  FormWindow& operator=(const FormWindow&) = delete;

  void removeCloseItem() override;
  void setNormalState() override;
  void showModal(platform::FormModel& model) override;
  void hide() override;
  void refresh() override;

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT nMessage, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT nMessage, WPARAM wParam, LPARAM lParam);
  void make();
  void createControls();
  void dropCloseItem();
  HWND createControl(const wchar_t* sClass, const wchar_t* sText, DWORD nStyle, int nId,
                     const TwipRect& rect);
  int pixels(int nTwips) const { return ::MulDiv(nTwips, m_nDpi, 1440); }
  void onCommand(int nId, int nCode);
  void drawDirectoryItem(const DRAWITEMSTRUCT& item);
  void fillDirectoryList();
  void fillDriveList();

  HWND m_hwnd = nullptr;
  HFONT m_font = nullptr;
  int m_nDpi = 96;
  platform::FormModel* m_model = nullptr;
  HWND m_owner = nullptr;  // the window disabled while the form is shown
  bool m_bNoCloseItem = false;
  bool m_bShown = false;
  int m_nShowings = 0;
  std::vector<Text> m_itemPaths;  // the full path each directory-list item opens
};

HMODULE thisModule() {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&thisModule), &module);
  return module;
}

int screenDpi() {
  const HDC screen = ::GetDC(nullptr);
  const int nDpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ::ReleaseDC(nullptr, screen);
  return nDpi > 0 ? nDpi : 96;
}

// The window is made when it is first shown, not with the surface: switching on makes the
// surface, and a first window sets up the system's windowing for the process (under Wine its
// display driver, some megabytes), which a share that is never configured does not need.
void FormWindow::make() {
  if (m_hwnd) return;
  m_nDpi = screenDpi();
  {
    ScopedLock lock(classLock());
    if (g_nWindows++ == 0) {
      WNDCLASSEXW windowClass{};
      windowClass.cbSize = sizeof windowClass;
      windowClass.lpfnWndProc = &FormWindow::windowProc;
      windowClass.hInstance = thisModule();
      windowClass.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
      windowClass.hIcon = ::LoadIconW(nullptr, MAKEINTRESOURCEW(32516));      // IDI_INFORMATION
      windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
      windowClass.lpszClassName = form::kClassName;
      ::RegisterClassExW(&windowClass);
    }
  }
  RECT frame{0, 0, pixels(kClientWidth), pixels(kClientHeight)};
  ::AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
  m_hwnd = ::CreateWindowExW(kExStyle, form::kClassName, form::kCaption, kStyle, CW_USEDEFAULT,
                             CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                             nullptr, nullptr, thisModule(), this);
  if (!m_hwnd) {
    ScopedLock lock(classLock());
    if (--g_nWindows == 0) ::UnregisterClassW(form::kClassName, thisModule());
    throw Error(ErrorNumber::OutOfMemory, u"the configuration window cannot be created");
  }
  createControls();
  if (m_bNoCloseItem) dropCloseItem();
}

FormWindow::~FormWindow() {
  if (!m_hwnd) return;
  if (m_owner) ::EnableWindow(m_owner, TRUE);
  ::DestroyWindow(m_hwnd);
  if (m_font) ::DeleteObject(m_font);
  ScopedLock lock(classLock());
  if (--g_nWindows == 0) ::UnregisterClassW(form::kClassName, thisModule());
}

HWND FormWindow::createControl(const wchar_t* sClass, const wchar_t* sText, DWORD nStyle, int nId,
                               const TwipRect& rect) {
  const HWND control =
      ::CreateWindowExW(0, sClass, sText, WS_CHILD | WS_VISIBLE | nStyle, pixels(rect.nLeft),
                        pixels(rect.nTop), pixels(rect.nWidth), pixels(rect.nHeight), m_hwnd,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(nId)), thisModule(), nullptr);
  ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
  return control;
}

void FormWindow::createControls() {
  // The classic dialog font at the screen's size: 8 points.
  LOGFONTW logFont{};
  logFont.lfHeight = -::MulDiv(8, m_nDpi, 72);
  logFont.lfWeight = FW_NORMAL;
  logFont.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(logFont.lfFaceName, L"MS Shell Dlg", LF_FACESIZE);
  m_font = ::CreateFontIndirectW(&logFont);

  createControl(L"STATIC", L"Root Dir:", SS_LEFTNOWORDWRAP | SS_NOPREFIX, form::kLabelId,
                kLabelRect);
  createControl(L"LISTBOX", L"",
                WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
                    LBS_OWNERDRAWFIXED | LBS_HASSTRINGS,
                form::kDirectoryId, kDirectoryRect);
  // A drop-down list's height is that of the list when open; the closed box takes the
  // height of its font.
  createControl(L"COMBOBOX", L"", WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, form::kDriveId,
                {kDriveRect.nLeft, kDriveRect.nTop, kDriveRect.nWidth, kDriveRect.nHeight * 8});
  createControl(L"BUTTON", L"Set Directory", WS_TABSTOP | BS_DEFPUSHBUTTON, form::kSetId, kSetRect);
  createControl(L"LISTBOX", L"", WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, form::kFileId,
                kFileRect);
}

void FormWindow::removeCloseItem() {
  m_bNoCloseItem = true;
  if (m_hwnd) dropCloseItem();
}

void FormWindow::dropCloseItem() {
  const HMENU menu = ::GetSystemMenu(m_hwnd, FALSE);
  if (!menu) return;
  // On the standard system menu Close and the separator above it are the last two items.
  // Wine's menu ends with more ("About Wine"), so Close is looked up by its command instead
  // of by position; the window procedure refuses SC_CLOSE as well, whatever the menu holds.
  const int nCount = ::GetMenuItemCount(menu);
  for (int i = nCount - 1; i >= 0; --i) {
    if (::GetMenuItemID(menu, i) != SC_CLOSE) continue;
    ::RemoveMenu(menu, i, MF_BYPOSITION | MF_REMOVE);
    if (i > 0 && (::GetMenuState(menu, i - 1, MF_BYPOSITION) & MF_SEPARATOR) != 0) {
      ::RemoveMenu(menu, i - 1, MF_BYPOSITION | MF_REMOVE);
    }
    break;
  }
  ::DrawMenuBar(m_hwnd);
}

void FormWindow::setNormalState() {
  // A window not made yet is made in its normal state.
  if (!m_hwnd) return;
  if (!::IsIconic(m_hwnd) && !::IsZoomed(m_hwnd)) return;
  const bool bVisible = ::IsWindowVisible(m_hwnd) != FALSE;
  ::ShowWindow(m_hwnd, SW_RESTORE);
  if (!bVisible) ::ShowWindow(m_hwnd, SW_HIDE);
}

void FormWindow::showModal(platform::FormModel& model) {
  make();
  m_model = &model;
  refresh();
  if (m_bShown) {
    // Shown already (a host call made while it is up asked again): this showing returns with
    // the one that is running.
    ::SetForegroundWindow(m_hwnd);
  } else {
    const HWND active = ::GetActiveWindow();
    m_owner = active && active != m_hwnd && ::IsWindowEnabled(active) ? active : nullptr;
    if (m_owner) ::EnableWindow(m_owner, FALSE);
    m_bShown = true;
    ::SetPropW(m_hwnd, form::kShowingProperty,
               reinterpret_cast<HANDLE>(static_cast<INT_PTR>(++m_nShowings)));
    ::ShowWindow(m_hwnd, SW_SHOWNORMAL);
    ::SetForegroundWindow(m_hwnd);
    ::SetFocus(::GetDlgItem(m_hwnd, form::kDirectoryId));
  }
  MSG message{};
  while (m_bShown) {
    const BOOL nResult = ::GetMessageW(&message, nullptr, 0, 0);
    if (nResult == 0 || nResult == -1) {
      // The thread is ending: hand the quit message back to the loop that owns it.
      if (nResult == 0) ::PostQuitMessage(static_cast<int>(message.wParam));
      hide();
      throw Error(ErrorNumber::InternalError,
                  u"the configuration window closed with the program before \"Set Directory\"");
    }
    if (!::IsDialogMessageW(m_hwnd, &message)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
}

void FormWindow::hide() {
  // The owner is enabled again first, so that it, not some other program, becomes active.
  if (m_owner) ::EnableWindow(std::exchange(m_owner, nullptr), TRUE);
  m_bShown = false;
  if (m_hwnd) ::ShowWindow(m_hwnd, SW_HIDE);
}

void FormWindow::refresh() {
  if (!m_model || !m_hwnd) return;
  ::SetDlgItemTextW(m_hwnd, form::kLabelId, wide(m_model->labelText()).c_str());
  fillDirectoryList();
  fillDriveList();
}

void FormWindow::fillDirectoryList() {
  const HWND list = ::GetDlgItem(m_hwnd, form::kDirectoryId);
  ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
  m_itemPaths.clear();
  auto add = [&](const Text& sName, const Text& sPath, unsigned nDepth, bool bPathFolder) {
    const LRESULT nIndex =
        ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(sName).c_str()));
    ::SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(nIndex),
                   static_cast<LPARAM>(nDepth * 2 + (bPathFolder ? form::kPathFolderFlag : 0)));
    m_itemPaths.push_back(sPath);
  };

  // The folders of the current path, the drive's top directory first, each one level deeper.
  const Text sPath = m_model->directoryPath();
  unsigned nDepth = 0;
  if (!sPath.empty()) {
    std::size_t nBegin = 0;
    while (nBegin < sPath.size()) {
      std::size_t nEnd = sPath.find(u'\\', nBegin);
      if (nEnd == Text::npos) nEnd = sPath.size();
      const bool bTop = nBegin == 0;
      const Text sFolderPath = platform::normalizedDirectory(sPath.substr(0, nEnd));
      add(bTop ? sPath.substr(0, nEnd) + u"\\" : sPath.substr(nBegin, nEnd - nBegin), sFolderPath,
          nDepth++, true);
      nBegin = nEnd + 1;
    }
  }
  const std::size_t nCurrent = m_itemPaths.empty() ? 0 : m_itemPaths.size() - 1;
  const std::size_t nCount = m_model->subdirectoryCount();
  for (std::size_t i = 0; i < nCount; ++i) {
    const Text sName = m_model->subdirectoryName(i);
    add(sName, platform::joinPath(sPath, sName), nDepth, false);
  }
  ::SendMessageW(list, LB_SETCURSEL, nCurrent, 0);
  ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(list, nullptr, TRUE);
}

void FormWindow::fillDriveList() {
  const HWND combo = ::GetDlgItem(m_hwnd, form::kDriveId);
  ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  const Text sDrive = m_model->drive();
  for (const Text& sEntry : m_model->drives()) {
    const LRESULT nIndex =
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(sEntry).c_str()));
    if (sDrive.size() >= 2 && sEntry.size() >= 2 && (sEntry[0] | 0x20) == (sDrive[0] | 0x20)) {
      ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(nIndex), 0);
    }
  }
}

void FormWindow::onCommand(int nId, int nCode) {
  if (!m_model) return;
  // Nothing may leave the window procedure: a refused move beeps and leaves the lists as
  // they were.
  try {
    if (nId == form::kSetId && nCode == BN_CLICKED) {
      m_model->pressSetDirectory();
    } else if (nId == form::kDirectoryId && nCode == LBN_DBLCLK) {
      const LRESULT nIndex = ::SendDlgItemMessageW(m_hwnd, form::kDirectoryId, LB_GETCURSEL, 0, 0);
      if (nIndex >= 0 && static_cast<std::size_t>(nIndex) < m_itemPaths.size()) {
        m_model->openDirectory(m_itemPaths[static_cast<std::size_t>(nIndex)]);
      }
    } else if (nId == form::kDriveId && nCode == CBN_SELCHANGE) {
      wchar_t sDrive[16] = {};
      ::GetDlgItemTextW(m_hwnd, form::kDriveId, sDrive, 16);
      if (sDrive[0] != L'\0') m_model->changeDrive(textOf(std::wstring_view(sDrive)));
    }
  } catch (...) {
    ::MessageBeep(MB_ICONEXCLAMATION);
    refresh();
  }
}

void FormWindow::drawDirectoryItem(const DRAWITEMSTRUCT& item) {
  if (item.itemID == static_cast<UINT>(-1)) return;
  const HDC dc = item.hDC;
  const bool bSelected = (item.itemState & ODS_SELECTED) != 0;
  ::FillRect(dc, &item.rcItem, ::GetSysColorBrush(bSelected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  const unsigned nData = static_cast<unsigned>(item.itemData);
  const int nDepth = static_cast<int>(nData / 2);
  const bool bPathFolder = (nData & form::kPathFolderFlag) != 0;

  // A small folder: open (filled) for the folders of the path, closed for its subdirectories.
  const int nHeight = item.rcItem.bottom - item.rcItem.top;
  const int nLeft = item.rcItem.left + 2 + nDepth * pixels(kIndentTwips);
  const int nSize = nHeight - 4;
  RECT folder{nLeft, item.rcItem.top + 3, nLeft + nSize + 2, item.rcItem.bottom - 2};
  const HBRUSH fill = ::CreateSolidBrush(bPathFolder ? RGB(240, 200, 80) : RGB(255, 240, 170));
  ::FillRect(dc, &folder, fill);
  ::DeleteObject(fill);
  ::FrameRect(dc, &folder, static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH)));

  wchar_t sText[MAX_PATH] = {};
  ::SendMessageW(item.hwndItem, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(sText));
  RECT text = item.rcItem;
  text.left = folder.right + 4;
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(bSelected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  ::DrawTextW(dc, sText, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  if (item.itemState & ODS_FOCUS) ::DrawFocusRect(dc, &item.rcItem);
}

LRESULT CALLBACK FormWindow::windowProc(HWND hwnd, UINT nMessage, WPARAM wParam, LPARAM lParam) {
  if (nMessage == WM_NCCREATE) {
    auto* window =
        static_cast<FormWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    window->m_hwnd = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* window = reinterpret_cast<FormWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (nMessage == WM_NCDESTROY) {
    ::RemovePropW(hwnd, form::kShowingProperty);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  }
  return window ? window->handle(nMessage, wParam, lParam)
                : ::DefWindowProcW(hwnd, nMessage, wParam, lParam);
}

LRESULT FormWindow::handle(UINT nMessage, WPARAM wParam, LPARAM lParam) {
  switch (nMessage) {
    case WM_CLOSE:
      return 0;  // only "Set Directory" hides the window
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) return 0;
      break;
    case WM_COMMAND:
      onCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      measure->itemHeight = static_cast<UINT>(::MulDiv(16, m_nDpi, 96));
      return TRUE;
    }
    case WM_DRAWITEM:
      if (wParam == form::kDirectoryId) {
        drawDirectoryItem(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        return TRUE;
      }
      break;
    case WM_CTLCOLORSTATIC:
      ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    default:
      break;
  }
  return ::DefWindowProcW(m_hwnd, nMessage, wParam, lParam);
}

}  // namespace

std::unique_ptr<platform::FormSurface> makeFormWindow() {
  return std::make_unique<FormWindow>();
}

}  // namespace velmora::win32
