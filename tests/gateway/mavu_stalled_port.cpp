/*
 * The constructor does all the work: it listens on a loopback port, then connects to itself until
 * an attempt hangs. It either returns holding the listener and its filler sockets, or closes them
 * and throws. On platforms other than Linux it always throws.
 */
#include "mavu_stalled_port.h"

#include <stdexcept>

#ifdef Q_OS_LINUX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

MavuStalledPort::MavuStalledPort() {
#ifdef Q_OS_LINUX
  _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port is left at zero, so the kernel picks a free one and getsockname reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(_listener, 0) != 0 ||
      ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (_listener >= 0) ::close(_listener);
    throw std::runtime_error("stalled port: cannot listen");
  }
  _port = ntohs(address.sin_port);
  // Connections that complete wait in the queue, never accepted; the first
  // attempt that does not complete shows the queue is full.
  for (int i = 0; i < 16; ++i) {
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (filler < 0) break;
    _fillers.append(filler);
    if (::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
      break;
    }
    pollfd wait{filler, POLLOUT, 0};
    // Zero means neither success nor an error within 300 ms, so this attempt is hanging and the
    // queue is full.
    if (::poll(&wait, 1, 300) == 0) return;
  }
  // A destructor does not run when its constructor throws, so the sockets are closed here.
  for (const int filler : std::as_const(_fillers)) ::close(filler);
  ::close(_listener);
#endif
  throw std::runtime_error("stalled port: the accept queue does not fill");
}

MavuStalledPort::~MavuStalledPort() {
#ifdef Q_OS_LINUX
  // The fillers stay open until now because they are what occupies the queue.
  for (const int filler : std::as_const(_fillers)) ::close(filler);
  ::close(_listener);
#endif
}

QString MavuStalledPort::baseUrl() const {
  return QStringLiteral("https://127.0.0.1:%1").arg(_port);
}
