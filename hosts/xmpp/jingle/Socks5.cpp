/*
 * Makes the TCP connections of a SOCKS5 bytestream and runs both ends of its handshake on
 * non-blocking sockets, with poll and a deadline bounding the socket waits. The connecting side
 * calls connectTcp and then socks5Connect on the same socket; the listening side takes a socket
 * from a Listener and hands it to socks5Accept. Both ends must derive the same name with
 * socks5Destination, since the CONNECT carries that name and not a real address. The connect and
 * handshake functions return a text on failure and nothing on success, while a Listener that
 * cannot listen throws.
 */
#include "hosts/xmpp/jingle/Socks5.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace velmora::xmpp::jingle {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting forever. Once the deadline has
// passed, 0 still lets poll report what is ready now.
int remainingMillis(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool waitFor(int nFd, short nEvents, Clock::time_point deadline) {
  pollfd entry{nFd, nEvents, 0};
  for (;;) {
    const int nReady = ::poll(&entry, 1, remainingMillis(deadline));
    // Errors and hang-ups count as ready too; the recv, send or SO_ERROR that follows tells them
    // apart.
    if (nReady > 0) return true;
    if (nReady == 0) return false;
    // A signal only restarts the poll, with the time that is left and not the full wait.
    if (errno != EINTR) return false;
  }
}

// Reads exactly nSize bytes before the deadline.
bool readExactly(int nFd, unsigned char* pData, std::size_t nSize, Clock::time_point deadline) {
  std::size_t nDone = 0;
  while (nDone < nSize) {
    if (!waitFor(nFd, POLLIN, deadline)) return false;
    // No more than the missing bytes are ever asked for, so stream data that follows a handshake
    // stays in the socket for the next reader.
    const ssize_t nRead = ::recv(nFd, pData + nDone, nSize - nDone, 0);
    // Zero means the peer closed before all nSize bytes came, which is a failure here.
    if (nRead <= 0) {
      if (nRead < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return false;
    }
    nDone += static_cast<std::size_t>(nRead);
  }
  return true;
}

bool writeAll(int nFd, const unsigned char* pData, std::size_t nSize, Clock::time_point deadline) {
  std::size_t nDone = 0;
  while (nDone < nSize) {
    if (!waitFor(nFd, POLLOUT, deadline)) return false;
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could end
    // the whole process.
    const ssize_t nSent = ::send(nFd, pData + nDone, nSize - nDone, MSG_NOSIGNAL);
    if (nSent < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    nDone += static_cast<std::size_t>(nSent);
  }
  return true;
}

void setNonBlocking(int nFd) {
  ::fcntl(nFd, F_SETFL, ::fcntl(nFd, F_GETFL) | O_NONBLOCK);
}

// A CONNECT (or its reply) naming the destination as a domain name, port 0.
std::vector<unsigned char> connectMessage(unsigned char nCode, const std::string& sDestination) {
  // Version 5, the code, a reserved 0, address type 3, the length, the name and a two-byte port. A
  // 40-character destination gives 5 + 40 + 2 = 47 bytes. The length has one byte, so a name may
  // have at most 255.
  std::vector<unsigned char> message;
  message.reserve(sDestination.size() + 7);
  for (const unsigned char byte : {5, static_cast<int>(nCode), 0, 3}) message.push_back(byte);
  message.push_back(static_cast<unsigned char>(sDestination.size()));
  for (const char c : sDestination) message.push_back(static_cast<unsigned char>(c));
  message.push_back(0);
  message.push_back(0);
  return message;
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this test, assigning a socket to itself would close the descriptor and then keep its
  // number.
  if (this != &other) {
    if (m_nFd >= 0) ::close(m_nFd);
    m_nFd = other.release();
  }
  return *this;
}

Socket::~Socket() {
  if (m_nFd >= 0) ::close(m_nFd);
}

// The caller owns the descriptor from here on; the -1 left behind keeps the destructor from
// closing it.
int Socket::release() {
  const int nFd = m_nFd;
  m_nFd = -1;
  return nFd;
}

std::string socks5Destination(const std::string& sSid, const std::string& sRequester,
                              const std::string& sTarget) {
  // The parts are joined without a separator and in this order, so both ends must pass identical
  // strings. The 20 digest bytes become 40 lower-case hex digits: 0xAF gives "af".
  const std::string sInput = sSid + sRequester + sTarget;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(sInput.data()), sInput.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string sHex;
  for (const unsigned char byte : digest) {
    sHex += kHex[byte >> 4];
    sHex += kHex[byte & 15];
  }
  return sHex;
}

std::optional<std::string> connectTcp(const std::string& sHost, std::uint16_t nPort, Millis wait,
                                      Socket& connected) {
  // One deadline covers all addresses of the host, so time spent on one is lost to the next.
  const Clock::time_point deadline = Clock::now() + wait;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* pFound = nullptr;
  const std::string sPort = std::to_string(nPort);
  if (::getaddrinfo(sHost.c_str(), sPort.c_str(), &hints, &pFound) != 0 || !pFound) {
    return "cannot resolve " + sHost;
  }
  std::string sWhy = "cannot connect to " + sHost + ":" + sPort;
  for (addrinfo* pAddress = pFound; pAddress; pAddress = pAddress->ai_next) {
    Socket socket(::socket(pAddress->ai_family, pAddress->ai_socktype | SOCK_CLOEXEC, 0));
    if (!socket.valid()) continue;
    setNonBlocking(socket.fd());
    if (::connect(socket.fd(), pAddress->ai_addr, pAddress->ai_addrlen) != 0 &&
        errno != EINPROGRESS) {
      continue;
    }
    // A timeout has used up the shared deadline, so trying further addresses would be pointless; a
    // refused connection below moves on to the next.
    if (!waitFor(socket.fd(), POLLOUT, deadline)) {
      sWhy += " (no answer)";
      break;
    }
    // Writable only means that the attempt has ended; SO_ERROR says whether it succeeded.
    int nError = 0;
    socklen_t nLength = sizeof nError;
    ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &nError, &nLength);
    if (nError != 0) {
      sWhy += std::string(" (") + std::strerror(nError) + ")";
      continue;
    }
    ::freeaddrinfo(pFound);
    connected = std::move(socket);
    return std::nullopt;
  }
  ::freeaddrinfo(pFound);
  return sWhy;
}

std::optional<std::string> socks5Connect(Socket& socket, const std::string& sDestination,
                                         Millis wait) {
  const Clock::time_point deadline = Clock::now() + wait;
  // Version 5 and one method on offer, 0, which is no authentication.
  const unsigned char greeting[] = {5, 1, 0};
  unsigned char choice[2];
  if (!writeAll(socket.fd(), greeting, sizeof greeting, deadline) ||
      !readExactly(socket.fd(), choice, sizeof choice, deadline)) {
    return "the SOCKS5 greeting went unanswered";
  }
  if (choice[0] != 5 || choice[1] != 0) return "the SOCKS5 server wants authentication";
  const auto request = connectMessage(1, sDestination);
  // Five bytes are the least that show how long the reply is: the fifth is the length of a domain
  // name, or the first byte of an IP address.
  unsigned char head[5];
  if (!writeAll(socket.fd(), request.data(), request.size(), deadline) ||
      !readExactly(socket.fd(), head, sizeof head, deadline)) {
    return "the SOCKS5 CONNECT went unanswered";
  }
  if (head[0] != 5 || head[1] != 0) {
    return "the SOCKS5 server refused the stream (code " + std::to_string(head[1]) + ")";
  }
  // The rest of the reply: the bound address (a domain name of head[4] bytes, or 4 or 16
  // bytes of an IP address but for the one already read) and a port.
  std::size_t nRest = 0;
  // With a 40-byte name 42 bytes remain, 47 in all. An IPv4 reply leaves 5 of its 10 bytes and an
  // IPv6 reply 17 of its 22.
  if (head[3] == 3) {
    nRest = head[4] + 2u;
  } else if (head[3] == 1) {
    nRest = 4 - 1 + 2;
  } else if (head[3] == 4) {
    nRest = 16 - 1 + 2;
  } else {
    return "the SOCKS5 reply is malformed";
  }
  // The address is not used, but it must be read off the socket or it would be taken for the start
  // of the file.
  std::vector<unsigned char> rest(nRest);
  if (!readExactly(socket.fd(), rest.data(), rest.size(), deadline)) {
    return "the SOCKS5 reply was cut";
  }
  return std::nullopt;
}

std::optional<std::string> socks5Accept(Socket& socket, const std::string& sExpected, Millis wait) {
  const Clock::time_point deadline = Clock::now() + wait;
  unsigned char head[2];
  if (!readExactly(socket.fd(), head, sizeof head, deadline) || head[0] != 5 || head[1] == 0) {
    return "not a SOCKS5 greeting";
  }
  std::vector<unsigned char> methods(head[1]);
  if (!readExactly(socket.fd(), methods.data(), methods.size(), deadline)) {
    return "the SOCKS5 greeting was cut";
  }
  bool bNoAuth = false;
  for (const unsigned char method : methods) bNoAuth = bNoAuth || method == 0;
  // 0xFF tells the client that none of its methods will do; it is sent before the handshake is
  // given up.
  const unsigned char choice[] = {5, static_cast<unsigned char>(bNoAuth ? 0 : 0xFF)};
  if (!writeAll(socket.fd(), choice, sizeof choice, deadline) || !bNoAuth) {
    return "the SOCKS5 client wants authentication";
  }
  unsigned char request[5];
  if (!readExactly(socket.fd(), request, sizeof request, deadline) || request[0] != 5 ||
      request[1] != 1 || request[3] != 3) {
    return "not a SOCKS5 CONNECT to a destination name";
  }
  // The name and its two port bytes are read together; the port is then left out of the
  // comparison.
  std::vector<unsigned char> name(request[4] + 2u);
  if (!readExactly(socket.fd(), name.data(), name.size(), deadline)) {
    return "the SOCKS5 CONNECT was cut";
  }
  const std::string sAsked(name.begin(), name.end() - 2);
  if (sAsked != sExpected) {
    const auto refusal = connectMessage(2, sAsked);  // "not allowed by the rule set"
    writeAll(socket.fd(), refusal.data(), refusal.size(), deadline);
    return "the SOCKS5 client named another stream";
  }
  const auto reply = connectMessage(0, sAsked);
  if (!writeAll(socket.fd(), reply.data(), reply.size(), deadline)) {
    return "the SOCKS5 client went away";
  }
  return std::nullopt;
}

Listener::Listener(const std::string& sAddress) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* pFound = nullptr;
  // Port "0" lets the system pick a free one, which getsockname reads back below for m_nPort.
  if (::getaddrinfo(sAddress.c_str(), "0", &hints, &pFound) != 0 || !pFound) {
    throw std::system_error(EINVAL, std::generic_category(), "not a numeric address: " + sAddress);
  }
  m_socket = Socket(::socket(pFound->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const bool bBound = m_socket.valid() &&
                      ::bind(m_socket.fd(), pFound->ai_addr, pFound->ai_addrlen) == 0 &&
                      ::listen(m_socket.fd(), 4) == 0;
  ::freeaddrinfo(pFound);
  if (!bBound) throw std::system_error(errno, std::generic_category(), "listen on " + sAddress);
  sockaddr_storage bound{};
  socklen_t nLength = sizeof bound;
  ::getsockname(m_socket.fd(), reinterpret_cast<sockaddr*>(&bound), &nLength);
  m_nPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  // A connection can vanish between poll and accept; on a blocking socket accept would then hang
  // past its wait.
  setNonBlocking(m_socket.fd());
}

Socket Listener::accept(Millis wait) {
  // No connection within the wait gives an empty socket, so the caller has to test it before use.
  if (!waitFor(m_socket.fd(), POLLIN, Clock::now() + wait)) return Socket();
  Socket accepted(::accept4(m_socket.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  return accepted;
}

std::vector<std::string> interfaceAddresses() {
  std::vector<std::string> addresses;
  ifaddrs* pList = nullptr;
  if (::getifaddrs(&pList) != 0) return addresses;
  for (ifaddrs* pItem = pList; pItem; pItem = pItem->ifa_next) {
    // Skips interfaces that are down or have no address, and loopback, which a peer on another
    // machine cannot reach.
    if (!pItem->ifa_addr || !(pItem->ifa_flags & IFF_UP) || (pItem->ifa_flags & IFF_LOOPBACK)) {
      continue;
    }
    const int nFamily = pItem->ifa_addr->sa_family;
    if (nFamily != AF_INET && nFamily != AF_INET6) continue;
    if (nFamily == AF_INET6 &&
        IN6_IS_ADDR_LINKLOCAL(&reinterpret_cast<sockaddr_in6*>(pItem->ifa_addr)->sin6_addr)) {
      continue;  // needs a scope the peer cannot know
    }
    char buffer[INET6_ADDRSTRLEN] = {};
    const void* pAddress =
        nFamily == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(pItem->ifa_addr)->sin_addr)
            : static_cast<const void*>(
                  &reinterpret_cast<sockaddr_in6*>(pItem->ifa_addr)->sin6_addr);
    if (::inet_ntop(nFamily, pAddress, buffer, sizeof buffer)) addresses.emplace_back(buffer);
  }
  ::freeifaddrs(pList);
  return addresses;
}

// The wait covers the whole block and not each send. After false, part of the block may already
// have gone out, so sending it again on this socket would corrupt the stream.
bool sendAll(int nFd, const char* pData, std::size_t nSize, Millis wait) {
  return writeAll(nFd, reinterpret_cast<const unsigned char*>(pData), nSize, Clock::now() + wait);
}

}  // namespace velmora::xmpp::jingle
