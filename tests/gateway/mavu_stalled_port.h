#pragma once

#include <QList>
#include <QString>

// A loopback port whose TCP connection attempts never complete: a listener
// that never accepts, with its accept queue already full, so the kernel drops
// every further SYN and a client's connect hangs until it gives up.
class MavuStalledPort {
 public:
  // Throws std::runtime_error when the platform does not let the queue fill.
  MavuStalledPort();
  ~MavuStalledPort();
  MavuStalledPort(const MavuStalledPort&) = delete;
  MavuStalledPort& operator=(const MavuStalledPort&) = delete;

  quint16 port() const { return _port; }
  // https://127.0.0.1:<port>
  QString baseUrl() const;

 private:
  int _listener = -1;
  QList<int> _fillers;
  quint16 _port = 0;
};
