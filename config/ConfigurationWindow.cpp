#include "config/ConfigurationWindow.h"

#include "browse/KeptFiles.h"
#include "config/MPPluginConst.h"
#include "config/RootStore.h"
#include "platform/Error.h"

namespace velmora::config {

ConfigurationWindow::ConfigurationWindow(platform::Services& services, browse::DirectoryView& view)
    : m_services(services), m_surface(services.createFormSurface()), m_view(view) {
  setUpAtStoredRoot();
}

void ConfigurationWindow::setUpAtStoredRoot() {
  m_surface->removeCloseItem();
  const Text sRoot = FileExists(m_services, browse::settingsPath(m_services.ownFolder()))
                         ? readRootPair(m_services).sRootDir
                         : Text();
  m_surface->setNormalState();
  // The lists are only pointed at the stored root here and read when first shown or asked
  // for, so that a switch-on, which reads the root through the share's boundary next, does
  // not pass over a big root twice. A stored root that is gone or cannot be opened leaves them
  // on the start directory: switching on still fails on such a root; here the user must be
  // able to choose another one.
  m_view.tryMoveTo(sRoot);
  m_view.followDirectoryList();
  m_view.setDrive(m_view.directoryPath());
  m_sLabel = u"Root Dir: " + sRoot;
}

void ConfigurationWindow::showModal() {
  m_bShown = true;
  try {
    m_surface->showModal(*this);
  } catch (...) {
    m_bShown = false;
    throw;
  }
  m_bShown = false;
}

std::size_t ConfigurationWindow::subdirectoryCount() const {
  return m_view.subdirectories().size();
}

Text ConfigurationWindow::subdirectoryName(std::size_t nIndex) const {
  return Text(m_view.subdirectories().name(nIndex));
}

void ConfigurationWindow::openDirectory(const Text& sPath) {
  m_view.setDirectoryPath(sPath);
  m_surface->refresh();
}

void ConfigurationWindow::changeDrive(const Text& sDrive) {
  // The directory list follows the drive to its top directory; the file list stays. When that
  // directory cannot be read the drive list stays on its old drive as well.
  const Text sTop = sDrive.substr(0, 2) + u"\\";
  m_view.setDirectoryPath(sTop);
  m_view.setDrive(sTop);
  m_surface->refresh();
}

void ConfigurationWindow::pressSetDirectory() {
  const Text sRoot = m_view.directoryPath();
  try {
    storeRootPair(m_services, sRoot);
  } catch (const Error& error) {
    // A modal window that cannot be closed must not trap the user: say why and let go.
    m_services.showNotice(u"Directory not set: " + error.description());
    hide();
    return;
  }
  m_services.showNotice(u"Directory Set");
  hide();
}

void ConfigurationWindow::hide() {
  m_surface->hide();
  m_bShown = false;
}

}  // namespace velmora::config
