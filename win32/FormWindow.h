// Form1 as a real window: the label, the directory list, the drive list, the "Set Directory"
// button and the file list at their twip positions, scaled to the screen's dots per inch. It is
// created hidden, shown modally (a message loop of its own runs until it is hidden), and
// destroyed only with the plug-in object. Neither the title bar, the system menu nor Alt+F4
// closes it: the only way back to hidden is "Set Directory".
//
// What it leaves out: the file list has no entries of its own to show (it lies below the
// client area and is never seen), and a drive or directory that cannot be opened is refused
// with a beep while the lists stay where they were.
#pragma once

#include <memory>

#include "platform/Form.h"

namespace velmora::win32 {

/// What a test or a scripted host finds in the window: the caption, the window class, and
/// the controls by their ids.
namespace form {
inline constexpr wchar_t kCaption[] = L"Velmora Configuration";
inline constexpr wchar_t kClassName[] = L"VelmoraConfigurationWindow";
inline constexpr int kLabelId = 101;      // STATIC "Root Dir: ..."
inline constexpr int kDirectoryId = 102;  // LISTBOX: the path's folders, then its subdirectories
inline constexpr int kDriveId = 103;      // COMBOBOX: the drives, as "C:"
inline constexpr int kSetId = 104;        // BUTTON "Set Directory"
inline constexpr int kFileId = 105;       // LISTBOX below the client area
/// The directory list's item data: the entry's depth times two, plus one for a folder of the
/// current path (as opposed to one of its subdirectories).
inline constexpr unsigned kPathFolderFlag = 1;
/// A window property that counts the showings, so that a watcher that polls can tell a new
/// showing from the last one even when the window was hidden only for a moment.
inline constexpr wchar_t kShowingProperty[] = L"VelmoraShowing";
}  // namespace form

std::unique_ptr<platform::FormSurface> makeFormWindow();

}  // namespace velmora::win32
