// Form1, the configuration window's logic: where the local user picks the shared root. It shows
// the directory view that the plug-in object hands it, the same lists through which a contact
// browses, and moves them for the local user. It is created hidden on first use, shown only
// modally, and hidden again, never destroyed.
#pragma once

#include <memory>

#include "browse/DirectoryView.h"
#include "platform/Form.h"
#include "platform/Services.h"

namespace velmora::config {

class ConfigurationWindow final : public platform::FormModel {
 public:
  /// Creates the window hidden and sets it up at the stored root (setUpAtStoredRoot). A settings
  /// file that cannot be read fails the creation; a stored root that no longer exists does not:
  /// the directory list then stays on its start directory, so the window can always be opened
  /// to choose a new root. The view outlives the window.
  ConfigurationWindow(platform::Services& services, browse::DirectoryView& view);

  browse::DirectoryView& view() { return m_view; }

  /// Shows the window and returns once it is hidden again.
  void showModal();
  bool isShown() const { return m_bShown; }

  // What the surface shows and forwards.
  Text labelText() const override { return m_sLabel; }
  Text directoryPath() const override { return m_view.directoryPath(); }
  std::size_t subdirectoryCount() const override;
  Text subdirectoryName(std::size_t nIndex) const override;
  Text drive() const override { return m_view.drive(); }
  std::vector<Text> drives() const override { return m_services.drives(); }
  void openDirectory(const Text& sPath) override;
  void changeDrive(const Text& sDrive) override;
  void pressSetDirectory() override;

 private:
  /// Run once, at creation: takes the Close item away, points the three lists at the stored
  /// root and writes the label, which names that root from then on.
  void setUpAtStoredRoot();
  void hide();

  platform::Services& m_services;
  std::unique_ptr<platform::FormSurface> m_surface;
  browse::DirectoryView& m_view;
  Text m_sLabel = u"Root Dir:";
  bool m_bShown = false;
};

}  // namespace velmora::config
