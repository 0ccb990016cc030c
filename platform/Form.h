// The configuration window's two halves. The model (its logic and its lists) lives in the
// core; the surface (a real window, or a console stand-in) is the platform's. The surface only
// shows what the model holds and forwards what the user does; the model decides everything.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/Text.h"

namespace velmora::platform {

class FormModel {
 public:
  virtual ~FormModel() = default;

  /// The label's text ("Root Dir: " and the root stored when the window was created).
  virtual Text labelText() const = 0;
  /// The directory list's path, and its subdirectories' names in list order.
  virtual Text directoryPath() const = 0;
  virtual std::size_t subdirectoryCount() const = 0;
  virtual Text subdirectoryName(std::size_t nIndex) const = 0;
  /// The drive list's drive ("E:") and the drives it offers.
  virtual Text drive() const = 0;
  virtual std::vector<Text> drives() const = 0;

  /// The directory list's own move, to a subdirectory or an ancestor of its path. Raises an
  /// Error and stays where it was when the directory cannot be read.
  virtual void openDirectory(const Text& sPath) = 0;
  /// The drive list's drive changes; the directory list follows to that drive's top directory.
  /// Raises an Error (the drive list stays) when the drive cannot be read.
  virtual void changeDrive(const Text& sDrive) = 0;
  /// The "Set Directory" button: stores the root and hides the window.
  virtual void pressSetDirectory() = 0;
};

class FormSurface {
 public:
  virtual ~FormSurface() = default;

  /// Removes the system menu's Close item and the separator above it.
  virtual void removeCloseItem() = 0;
  /// Neither minimized nor maximized.
  virtual void setNormalState() = 0;
  /// Shows the window modally: returns once hide() has been called, or raises an Error when the
  /// window can take no more input.
  virtual void showModal(FormModel& model) = 0;
  virtual void hide() = 0;
  /// The model's lists or label changed while the window may be on screen.
  virtual void refresh() = 0;
};

}  // namespace velmora::platform
