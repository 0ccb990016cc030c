// SOCKS5 bytestreams as Jingle uses them (XEP-0065 without authentication): a TCP connection
// to a candidate, the client's CONNECT naming the session's destination hash as a domain
// name, and the other side of it for a candidate of our own, which takes only a connection
// that names that hash. Every wait is bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::xmpp::jingle {

/// A socket that is closed when it goes.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int nFd) : m_nFd(nFd) {}
  Socket(Socket&& other) noexcept : m_nFd(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return m_nFd; }
  bool valid() const { return m_nFd >= 0; }
  int release();

 private:
  int m_nFd = -1;
};

using Millis = std::chrono::milliseconds;

/// The destination of a session's bytestream: the hex SHA-1 of the stream id, the full
/// address of who offered the candidate and that of who connects to it.
std::string socks5Destination(const std::string& sSid, const std::string& sRequester,
                              const std::string& sTarget);

/// Connects to a numeric or named host; the reason when it cannot within the wait.
std::optional<std::string> connectTcp(const std::string& sHost, std::uint16_t nPort, Millis wait,
                                      Socket& connected);

/// The client's handshake on a connected socket: no authentication, CONNECT to the
/// destination. The reason when the other side does not agree.
std::optional<std::string> socks5Connect(Socket& socket, const std::string& sDestination,
                                         Millis wait);

/// The candidate's side of the handshake: accepts the client only when it names the expected
/// destination (else refuses it and says why).
std::optional<std::string> socks5Accept(Socket& socket, const std::string& sExpected, Millis wait);

/// A listening TCP socket on one address, at a port the system picks.
class Listener {
 public:
  /// Raises std::system_error when it cannot listen there.
  explicit Listener(const std::string& sAddress);
  std::uint16_t port() const { return m_nPort; }
  /// A connection made within the wait, or an invalid socket.
  Socket accept(Millis wait);

 private:
  Socket m_socket;
  std::uint16_t m_nPort = 0;
};

/// The addresses of this machine's interfaces that are up and not loopback, numeric.
std::vector<std::string> interfaceAddresses();

/// Writes all of the bytes within the wait; false when the peer is gone or too slow.
bool sendAll(int nFd, const char* pData, std::size_t nSize, Millis wait);

}  // namespace velmora::xmpp::jingle
