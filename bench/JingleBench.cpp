// velmora-xmpp's Jingle SOCKS5 stream against a plain TCP copy of the same bytes on loopback,
// timed in turn in one run: the plain copy reads the file in 64 KiB blocks, sends them and
// writes what arrives into a file; the Jingle stream does the same through the SOCKS5
// handshake of a direct candidate, and receives into a nameless file while it checks the
// declared size and the SHA-256 of the bytes, as a received file is. Prints a Markdown table
// with the medians and the median ratio; the goal is at least 0.8 x the plain copy.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hosts/common/console/ReceivedFiles.h"
#include "hosts/xmpp/jingle/FileStream.h"
#include "hosts/xmpp/jingle/Socks5.h"

namespace {

using namespace velmora::xmpp::jingle;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kBlock = 64 * 1024;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void makeFile(const std::filesystem::path& path, std::uint64_t nBytes) {
  std::FILE* pFile = std::fopen(path.c_str(), "wb");
  std::mt19937_64 generator(7);
  std::vector<std::uint64_t> block(kBlock / 8);
  for (std::uint64_t nDone = 0; nDone < nBytes; nDone += kBlock) {
    for (auto& word : block) word = generator();
    std::fwrite(block.data(), 1,
                static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, nBytes - nDone)), pFile);
  }
  std::fclose(pFile);
}

// The connected pair of a loopback connection.
std::pair<Socket, Socket> loopbackPair(Listener& listener) {
  Socket client;
  std::thread connector([&] { connectTcp("127.0.0.1", listener.port(), 5s, client); });
  Socket server = listener.accept(5s);
  connector.join();
  return {std::move(client), std::move(server)};
}

double plainCopySeconds(const std::filesystem::path& source, const std::filesystem::path& folder,
                        std::uint64_t nBytes) {
  Listener listener("127.0.0.1");
  auto [client, server] = loopbackPair(listener);
  const auto start = Clock::now();
  std::thread sender([&, fd = server.fd()] {
    const int nFile = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(kBlock);
    ssize_t nRead = 0;
    while ((nRead = ::read(nFile, buffer.data(), buffer.size())) > 0) {
      sendAll(fd, buffer.data(), static_cast<std::size_t>(nRead), 30s);
    }
    ::close(nFile);
    ::shutdown(fd, SHUT_WR);
  });
  const std::filesystem::path target = folder / "plain.bin";
  const int nOut = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  SocketSource incoming(client.fd());
  std::uint64_t nDone = 0;
  while (nDone < nBytes) {
    const auto piece = incoming.read(1000ms);
    if (piece.kind == ByteSource::Piece::Kind::Data) {
      if (::write(nOut, piece.sData.data(), piece.sData.size()) < 0) break;
      nDone += piece.sData.size();
    } else if (piece.kind != ByteSource::Piece::Kind::Nothing) {
      break;
    }
  }
  ::close(nOut);
  sender.join();
  const double nSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::filesystem::remove(target);
  return nSeconds;
}

double jingleSeconds(const std::filesystem::path& source, const std::filesystem::path& folder,
                     std::uint64_t nBytes, const std::string& sHash) {
  const std::string sDestination = socks5Destination("bench", "a@a.test/r", "b@b.test/r");
  std::atomic<bool> bCancel{false};
  const StreamLimits limits{velmora::hosts::TransferLimits{}, &bCancel};
  Listener listener("127.0.0.1");
  const auto start = Clock::now();
  std::thread sender([&] {
    Socket accepted = listener.accept(5s);
    if (socks5Accept(accepted, sDestination, 5s)) return;
    sendStream(source, nBytes, kBlock,
               [&](const char* pData, std::size_t nSize) -> std::optional<std::string> {
                 if (!sendAll(accepted.fd(), pData, nSize, 30s)) return std::string("broke");
                 return std::nullopt;
               },
               limits, {});
  });
  Socket connected;
  connectTcp("127.0.0.1", listener.port(), 5s, connected);
  socks5Connect(connected, sDestination, 5s);
  velmora::hosts::ReceivedFile file(folder);
  SocketSource stream(connected.fd());
  const auto problem = receiveStream(stream, file, DeclaredFile{nBytes, sHash}, limits, {});
  sender.join();
  if (problem) std::fprintf(stderr, "the Jingle stream failed: %s\n", problem->c_str());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t nMib = 256;
  int nRounds = 7;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--mib=", 6) == 0) nMib = std::stoull(argv[i] + 6);
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) nRounds = std::stoi(argv[i] + 9);
  }
  const std::uint64_t nBytes = nMib * 1024 * 1024;
  char sTemplate[] = "/tmp/velmora-jingle-bench-XXXXXX";
  const std::filesystem::path folder = ::mkdtemp(sTemplate);
  const std::filesystem::path source = folder / "source.bin";
  makeFile(source, nBytes);
  std::atomic<bool> bCancel{false};
  const std::string sHash = sha256OfFile(source, bCancel);
  std::vector<double> plain, jingle, ratios;
  for (int nRound = 0; nRound < nRounds; ++nRound) {
    // Each goes first in every other round, so that neither always runs on what the other
    // left behind (dirty pages, a warm cache).
    double nPlain = 0;
    double nJingle = 0;
    if (nRound % 2 == 0) {
      nPlain = plainCopySeconds(source, folder, nBytes);
      nJingle = jingleSeconds(source, folder, nBytes, sHash);
    } else {
      nJingle = jingleSeconds(source, folder, nBytes, sHash);
      nPlain = plainCopySeconds(source, folder, nBytes);
    }
    std::fprintf(stderr, "round %d: plain %.3f s, Jingle %.3f s\n", nRound, nPlain, nJingle);
    plain.push_back(nPlain);
    jingle.push_back(nJingle);
    ratios.push_back(nPlain / nJingle);  // throughput of Jingle as a share of the plain copy's
  }
  std::filesystem::remove_all(folder);
  const double nMibPlain = static_cast<double>(nMib) / median(plain);
  const double nMibJingle = static_cast<double>(nMib) / median(jingle);
  std::printf("| stream (%llu MiB, %d rounds, loopback) | median MiB/s | x plain copy |\n",
              static_cast<unsigned long long>(nMib), nRounds);
  std::printf("|---|---|---|\n");
  std::printf("| plain TCP copy | %.0f | 1.00 |\n", nMibPlain);
  std::printf("| Jingle SOCKS5, size and SHA-256 checked | %.0f | %.2f |\n", nMibJingle,
              median(ratios));
  std::printf("\nGoal: Jingle at least 0.80 x the plain copy: %s.\n",
              median(ratios) >= 0.8 ? "met" : "NOT met");
  return 0;
}
