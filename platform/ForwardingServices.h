// A Services that hands every call to another one. Test fakes, fault injection and hosts derive
// from it and override only the services they change, the way a test VFS wraps the real one.
#pragma once

#include <memory>

#include "platform/Services.h"

namespace velmora::platform {

// Forwarding goes one way: what the inner services call on themselves does not come back to an
// override here, so replacing readDirectory leaves readOpenedDirectory as it was. writeTextFile is
// not virtual and runs on this object, so an override of createTextFile also takes effect for
// whole-file writes.
class ForwardingServices : public Services {
 public:
  // Ownership is shared with the caller. The pointer must not be null, since each call
  // dereferences it unchecked.
  explicit ForwardingServices(std::shared_ptr<Services> inner) : m_inner(std::move(inner)) {}

  void showNotice(const Text& sText) override { m_inner->showNotice(sText); }
  std::unique_ptr<FormSurface> createFormSurface() override { return m_inner->createFormSurface(); }
  LocalTime now() override { return m_inner->now(); }
  Text ownFolder() override { return m_inner->ownFolder(); }
  DirectoryContents readDirectory(const Text& sPath) override {
    return m_inner->readDirectory(sPath);
  }
  bool isPlainFile(const Text& sPath) override { return m_inner->isPlainFile(sPath); }
  std::vector<Text> drives() override { return m_inner->drives(); }
  Text readFirstLine(const Text& sPath) override { return m_inner->readFirstLine(sPath); }
  // The writer comes straight from the inner services, so its write() and commit() bypass this
  // class; to change those, an override must return a writer of its own.
  std::unique_ptr<TextFileWriter> createTextFile(const Text& sPath,
                                                 Durability durability) override {
    return m_inner->createTextFile(sPath, durability);
  }
  Text toLower(const Text& sText) override { return m_inner->toLower(sText); }
  std::size_t usableProcessors() override { return m_inner->usableProcessors(); }
  std::unique_ptr<DirectoryHandle> openDirectory(const Text& sPath) override {
    return m_inner->openDirectory(sPath);
  }
  std::unique_ptr<DirectoryHandle> openBeneath(const DirectoryHandle& root,
                                               const std::vector<Text>& names) override {
    return m_inner->openBeneath(root, names);
  }
  // The default is repeated because C++ takes default arguments from the static type of the call,
  // not from the overridden function.
  DirectoryContents readOpenedDirectory(const DirectoryHandle& directory, Entries entries,
                                        FileBatchListener* pListener = nullptr) override {
    return m_inner->readOpenedDirectory(directory, entries, pListener);
  }
  Resolved resolveBeneath(const DirectoryHandle& root, const std::vector<Text>& names) override {
    return m_inner->resolveBeneath(root, names);
  }
  void removeFile(const Text& sPath) override { m_inner->removeFile(sPath); }

 protected:
  // Lets an override reach the wrapped service; calling its own method of the same name would
  // recurse.
  Services& inner() { return *m_inner; }

 private:
  std::shared_ptr<Services> m_inner;
};

}  // namespace velmora::platform
