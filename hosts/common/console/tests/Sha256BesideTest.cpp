// SHA-256 on a thread beside a transfer: a file range and buffers in the order given, every
// buffer given back, and a restart forgetting what came before.
#include "hosts/common/console/Sha256Beside.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

namespace velmora::hosts {
namespace {

std::string digestOf(const std::string& sBytes) {
  Sha256 digest;
  digest.update(sBytes);
  return digest.finalHex();
}

class Sha256BesideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = std::filesystem::temp_directory_path() /
             ("velmora-sha256-beside-" + std::to_string(::getpid()));
    for (int i = 0; i < 300000; ++i) m_sFile += static_cast<char>('a' + i * 7 % 26);
    std::ofstream(m_path, std::ios::binary) << m_sFile;
    m_nFd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(m_nFd, 0);
  }
  void TearDown() override {
    ::close(m_nFd);
    std::filesystem::remove(m_path);
  }
  Sha256Beside::Events counting() {
    return {[this](Sha256Beside::Buffer) { ++m_nGivenBack; }, [this] { m_bUnreadable = true; }};
  }
  static Sha256Beside::Buffer bufferOf(const std::string& sBytes, std::size_t nSpare) {
    Sha256Beside::Buffer buffer(sBytes.begin(), sBytes.end());
    buffer.resize(sBytes.size() + nSpare, 'x');  // past nUsed: never hashed
    return buffer;
  }

  std::filesystem::path m_path;
  std::string m_sFile;
  int m_nFd = -1;
  std::atomic<int> m_nGivenBack{0};
  std::atomic<bool> m_bUnreadable{false};
};

TEST_F(Sha256BesideTest, TheRangeThenTheBuffersInTheirOrder) {
  // Cases: where the file range ends (0: none, as for a send from the start), then the rest
  // of the file in buffers of a given size.
  for (const std::size_t nRangeEnd : {std::size_t{0}, std::size_t{1}, std::size_t{262145}}) {
    for (const std::size_t nPiece : {std::size_t{1000}, std::size_t{65536}}) {
      m_nGivenBack = 0;
      int nGiven = 0;
      Sha256Beside digest(counting());
      digest.addFileRange(m_nFd, 0, nRangeEnd);
      for (std::size_t nAt = nRangeEnd; nAt < m_sFile.size(); nAt += nPiece, ++nGiven) {
        const std::string sPiece = m_sFile.substr(nAt, nPiece);
        digest.add(bufferOf(sPiece, 7), sPiece.size());
      }
      EXPECT_EQ(digest.finalHex(), digestOf(m_sFile)) << nRangeEnd << " " << nPiece;
      EXPECT_EQ(m_nGivenBack, nGiven);
      EXPECT_FALSE(m_bUnreadable);
    }
  }
}

TEST_F(Sha256BesideTest, ARestartForgetsTheRangeAndBuffersBefore) {
  Sha256Beside digest(counting());
  digest.addFileRange(m_nFd, 0, m_sFile.size());
  digest.add(bufferOf("before", 0), 6);
  digest.restart();
  digest.add(bufferOf("abc", 0), 3);
  EXPECT_EQ(digest.finalHex(), digestOf("abc"));
  EXPECT_EQ(digest.finalHex(), digestOf(""));  // and it starts over after the digest
}

TEST_F(Sha256BesideTest, ARangePastTheFilesEndIsUnreadable) {
  Sha256Beside digest(counting());
  digest.addFileRange(m_nFd, 0, m_sFile.size() + 10);
  digest.finalHex();
  EXPECT_TRUE(m_bUnreadable);
}

}  // namespace
}  // namespace velmora::hosts
