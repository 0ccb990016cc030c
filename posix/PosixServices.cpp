#include "posix/PosixServices.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/Error.h"
#include "platform/FirstLine.h"
#include "posix/Beneath.h"
#include "posix/ConsoleUi.h"
#include "posix/DirectoryBatches.h"
#include "posix/LowerCase.h"
#include "posix/SystemFiles.h"
#include "posix/TextFile.h"

namespace velmora::posix {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Dot-files are hidden, the way Windows hides entries marked hidden.
bool isHiddenName(std::string_view sName) {
  return !sName.empty() && sName[0] == '.';
}

// Room for a directory's file names before the pass, from the directory's size on disk: file
// systems that keep entries in blocks (ext4, xfs) spend eight bytes and the name's bytes,
// rounded up, per entry, so the names take about half of it. A list that grows by doubling
// instead touches fresh pages and copies at every step, which for 100,000 names costs more
// than decoding them. Where the guess is too big (a directory that has shrunk) the list gives
// the rest back; where it is too small (tmpfs reports less) the list grows as before.
void reserveForDirectory(off_t nDirectoryBytes, platform::NameList& files) {
  constexpr off_t kWorthGuessing = 64 * 1024;  // below that, growing costs next to nothing
  if (nDirectoryBytes < kWorthGuessing) return;
  const auto nBytes = static_cast<std::size_t>(nDirectoryBytes);
  files.reserve(nBytes / 40, nBytes * 6 / 10);
}

// True when none of the eight bytes of a block needs a closer look: no byte past ASCII, no
// control, no DEL and no backslash. Most names are ASCII, and this tests eight bytes in a few
// instructions instead of eight branches.
bool isPlainAsciiBlock(std::uint64_t nBlock) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  // Exact for each byte below 0x80: some byte of x is below n (n at most 0x80).
  auto hasByteBelow = [](std::uint64_t x, std::uint64_t n) {
    return (x - n * kOnes) & ~x & kHighBits;
  };
  const std::uint64_t nFlagged = (nBlock & kHighBits) | hasByteBelow(nBlock, 0x20) |
                                 hasByteBelow(nBlock ^ (0x7F * kOnes), 1) |
                                 hasByteBelow(nBlock ^ (u'\\' * kOnes), 1);
  return nFlagged == 0;
}

// Decodes an entry's name (UTF-8) into UTF-16 at pUnits, with room for as many units as the
// name has bytes, in one pass over its bytes. Returns the units written, or nothing for a name that
// is never offered: one that could break an answer's lines (see isUnlistableCharacter) or that is
// not text (not UTF-8).
std::optional<std::size_t> decodeListableName(std::string_view sBytes, char16_t* const pUnits) {
  char16_t* pOut = pUnits;
  const auto* const pBytes = reinterpret_cast<const unsigned char*>(sBytes.data());
  const unsigned char* p = pBytes;
  const unsigned char* const pEnd = pBytes + sBytes.size();
  constexpr std::size_t kBlock = sizeof(std::uint64_t);
  auto put = [&](char16_t c) { *pOut++ = c; };
  while (p != pEnd) {
    std::uint64_t nBlock = 0;
    if (pEnd - p >= static_cast<std::ptrdiff_t>(kBlock) &&
        (std::memcpy(&nBlock, p, kBlock), isPlainAsciiBlock(nBlock))) {
      // From the block's copy: stores to pOut could alias p, so the compiler would otherwise
      // read every byte again after every unit it writes.
      unsigned char bytes[kBlock];
      std::memcpy(bytes, p, kBlock);
      char16_t units[kBlock];
      for (std::size_t k = 0; k < kBlock; ++k) units[k] = bytes[k];
      std::memcpy(pOut, units, sizeof units);
      pOut += kBlock;
      p += kBlock;
      continue;
    }
    const unsigned char lead = *p;
    if (lead < 0x80) {
      if (isUnlistableCharacter(lead)) return std::nullopt;
      put(lead);
      ++p;
      continue;
    }
    auto nAt = static_cast<std::size_t>(p - pBytes);
    const std::optional<char32_t> c = decodeUtf8Sequence(sBytes, nAt);
    if (!c || isUnlistableCharacter(*c)) return std::nullopt;
    if (*c < 0x10000) {
      put(static_cast<char16_t>(*c));
    } else {
      put(static_cast<char16_t>(0xD800 + ((*c - 0x10000) >> 10)));
      put(static_cast<char16_t>(0xDC00 + ((*c - 0x10000) & 0x3FF)));
    }
    p = pBytes + nAt;
  }
  return static_cast<std::size_t>(pOut - pUnits);
}

enum class EntryKind { Directory, File, Other };

EntryKind kindOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  return EntryKind::Other;
}

// The kind of a directory entry, with links followed; d_type saves a stat for plain entries.
EntryKind entryKind(int dirFd, const char* pName, unsigned char nType, bool& bLink) {
  bLink = false;
  if (nType == DT_DIR) return EntryKind::Directory;
  if (nType == DT_REG) return EntryKind::File;
  struct stat st {};
  if (nType == DT_UNKNOWN) {
    if (::fstatat(dirFd, pName, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Other;
    if (!S_ISLNK(st.st_mode)) return kindOf(st);
  } else if (nType != DT_LNK) {
    return EntryKind::Other;
  }
  bLink = true;
  if (::fstatat(dirFd, pName, &st, 0) != 0) return EntryKind::Other;  // dangling
  return kindOf(st);
}

bool hasWildcard(std::string_view sName) {
  return sName.find_first_of("*?") != std::string_view::npos;
}

std::string parentOf(const std::string& sPath) {
  const std::size_t k = sPath.rfind('/');
  return k == 0 ? "/" : sPath.substr(0, k);
}

std::vector<std::string> utf8Names(const std::vector<Text>& names) {
  std::vector<std::string> utf8;
  utf8.reserve(names.size());
  for (const Text& sName : names) utf8.push_back(toUtf8(sName));
  return utf8;
}

// The names as one relative path, for an error's message.
Text joinedNames(const std::vector<Text>& names) {
  Text sJoined;
  for (const Text& sName : names) {
    if (!sJoined.empty()) sJoined += u'\\';
    sJoined += sName;
  }
  return sJoined;
}

std::string realPath(const std::string& sPath) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(sPath.c_str(), nullptr),
                                                       &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

std::string libraryFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&libraryFolder), &info) != 0 && info.dli_fname) {
    const std::string sLibrary = realPath(info.dli_fname);
    if (!sLibrary.empty()) return parentOf(sLibrary);
  }
  return realPath(".");
}

PosixServices::PosixServices(const platform::NativeOptions& options)
    : m_drives(options.driveFolders),
      m_sOwnFolder(options.sOwnFolder.empty() ? m_drives.dosPath(libraryFolder())
                                              : options.sOwnFolder),
      m_input(options.pInput ? *options.pInput : std::cin),
      m_output(options.pOutput ? *options.pOutput : std::cout) {
  while (m_sOwnFolder.size() > 2 && m_sOwnFolder.back() == u'\\') m_sOwnFolder.pop_back();
}

void PosixServices::showNotice(const Text& sText) {
  showConsoleNotice(m_input, m_output, sText);
}

std::unique_ptr<platform::FormSurface> PosixServices::createFormSurface() {
  return makeConsoleFormSurface(m_input, m_output);
}

platform::LocalTime PosixServices::now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&t, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

platform::DirectoryContents PosixServices::readDirectory(const Text& sPath) {
  const std::string sNative = m_drives.nativePath(sPath);
  const FileDescriptor dir(::open(sNative.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) throw errorFor(errno, sPath);
  return readFrom(dir.get(), sPath, platform::Entries::All);
}

platform::DirectoryContents PosixServices::readOpenedDirectory(
    const platform::DirectoryHandle& directory, platform::Entries entries,
    platform::FileBatchListener* pListener) {
  const int fd = static_cast<const PosixDirectoryHandle&>(directory).fd();
  // A handle may be read more than once; each pass starts at its first entry.
  if (::lseek(fd, 0, SEEK_SET) != 0) throw errorFor(errno, Text());
  return readFrom(fd, Text(), entries, pListener);
}

platform::DirectoryContents PosixServices::readFrom(int dirFd, const Text& sPath,
                                                    platform::Entries entries,
                                                    platform::FileBatchListener* pListener) {
  struct stat st {};
  if (::fstat(dirFd, &st) != 0) throw errorFor(errno, sPath);

  const bool bFiles = entries == platform::Entries::All;
  platform::DirectoryContents contents;
  if (bFiles) reserveForDirectory(st.st_size, contents.files);
  auto keep = [&](const RawEntry& entry) {
    // A plain file is known by its type alone, before its name is looked at.
    if (!bFiles && entry.nType == DT_REG) return;
    const std::string_view sBytes(entry.pName);
    if (isHiddenName(sBytes)) return;
    bool bLink = false;
    const EntryKind kind = entryKind(dirFd, entry.pName, entry.nType, bLink);
    if (kind == EntryKind::Other || (!bFiles && kind != EntryKind::Directory)) return;
    platform::NameList& list =
        kind == EntryKind::Directory ? contents.subdirectories : contents.files;
    // UTF-16 takes no more units than UTF-8 takes bytes.
    list.addInPlace(sBytes.size(), bLink,
                    [&](char16_t* pUnits) { return decodeListableName(sBytes, pUnits); });
  };
  platform::FileBatchTeller teller(pListener);
  auto tell = [&] { teller.batchRead(contents.files); };
  try {
    // Without the files there is almost nothing to decode, and no worker to hand it to.
    const bool bWorker = bFiles && st.st_size >= kWorkerDirectoryBytes;
    DirectoryBatches::forEachEntry(dirFd, bWorker, keep, tell);
  } catch (const std::system_error& failure) {
    throw errorFor(failure.code().value(), sPath);
  }
  contents.files.shrinkToFit();
  return contents;
}

std::unique_ptr<platform::DirectoryHandle> PosixServices::openDirectory(const Text& sPath) {
  const std::string sNative = m_drives.nativePath(sPath);
  const int fd = ::open(sNative.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw errorFor(errno, sPath);
  try {
    return std::make_unique<PosixDirectoryHandle>(fd, realPath(sNative));
  } catch (const std::system_error& failure) {
    throw errorFor(failure.code().value(), sPath);
  }
}

std::unique_ptr<platform::DirectoryHandle> PosixServices::openBeneath(
    const platform::DirectoryHandle& root, const std::vector<Text>& names) {
  const auto& held = static_cast<const PosixDirectoryHandle&>(root);
  try {
    const int fd = openDirectoryBeneath(held, utf8Names(names));
    if (fd < 0) return nullptr;
    return std::make_unique<PosixDirectoryHandle>(fd, std::string());
  } catch (const std::system_error& failure) {
    throw errorFor(failure.code().value(), joinedNames(names));
  }
}

platform::Resolved PosixServices::resolveBeneath(const platform::DirectoryHandle& root,
                                                 const std::vector<Text>& names) {
  const auto& held = static_cast<const PosixDirectoryHandle&>(root);
  try {
    const Landing landing = landBeneath(held, utf8Names(names));
    platform::Resolved resolved;
    if (!landing.bFound) return resolved;
    struct stat st = landing.st;
    if (landing.sName == ".") {
      resolved.kind = platform::Resolved::Kind::Directory;
    } else if (S_ISDIR(st.st_mode)) {
      resolved.kind = platform::Resolved::Kind::Directory;
    } else if (S_ISREG(st.st_mode) && !isHiddenName(landing.sName)) {
      resolved.kind = platform::Resolved::Kind::PlainFile;
    }
    if (::fstat(landing.folder.get(), &st) != 0) throw errorFor(errno, joinedNames(names));
    resolved.folder = identityOf(st);
    resolved.sName = fromUtf8(landing.sName);
    return resolved;
  } catch (const std::system_error& failure) {
    throw errorFor(failure.code().value(), joinedNames(names));
  }
}

void PosixServices::removeFile(const Text& sPath) {
  ::unlink(m_drives.nativePath(sPath).c_str());
}

bool PosixServices::isPlainFile(const Text& sPath) {
  const std::string sNative = m_drives.nativePath(sPath);
  const std::string sName = sNative.substr(sNative.rfind('/') + 1);
  if (!hasWildcard(sName)) {
    struct stat st {};
    return !isHiddenName(sName) && ::stat(sNative.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
  const std::string sDirectory = parentOf(sNative);
  std::unique_ptr<DIR, DirCloser> dir(::opendir(sDirectory.c_str()));
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir.get())) {
    bool bLink = false;
    if (!isHiddenName(entry->d_name) &&
        ::fnmatch(sName.c_str(), entry->d_name, FNM_CASEFOLD | FNM_PERIOD) == 0 &&
        entryKind(::dirfd(dir.get()), entry->d_name, entry->d_type, bLink) == EntryKind::File) {
      return true;
    }
  }
  return false;
}

Text PosixServices::readFirstLine(const Text& sPath) {
  const std::string sNative = m_drives.nativePath(sPath);
  FileDescriptor fd(::open(sNative.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    throw errno == ENOENT ? Error(ErrorNumber::FileNotFound, sPath) : errorFor(errno, sPath);
  }
  const auto readSome = [&](std::span<char> buffer) {
    for (;;) {
      const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw errorFor(errno, sPath);
    }
  };
  return fromUtf8(platform::readFirstLineBytes(readSome, sPath));
}

std::unique_ptr<platform::TextFileWriter> PosixServices::createTextFile(
    const Text& sPath, platform::Durability durability) {
  return makeTextFile(m_drives.nativePath(sPath), sPath, durability);
}

Text PosixServices::toLower(const Text& sText) {
  return lowerText(sText);
}

std::size_t PosixServices::usableProcessors() {
  // The machine's count where the process's own set cannot be had.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) {
    return std::max(1u, std::thread::hardware_concurrency());
  }
  return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
}

}  // namespace velmora::posix
