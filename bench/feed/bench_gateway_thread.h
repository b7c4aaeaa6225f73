// The local stand-in of the service on a thread of its own, as the service
// runs elsewhere: on the UI thread its TLS handshakes and answers would count
// as the client's stalls, frame time and waiting for media.
#pragma once

#include <QObject>
#include <QThread>

#include <memory>

#include "mavu_test_gateway.h"

class BenchGatewayThread {
 public:
  BenchGatewayThread() {
    _thread.start();
    _server = new QObject;
    _server->moveToThread(&_thread);
    onServer([this] { _gateway = std::make_unique<MavuTestGateway>(); });
  }
  ~BenchGatewayThread() {
    onServer([this] { _gateway.reset(); });
    _server->deleteLater();
    _thread.quit();
    _thread.wait();
  }
  BenchGatewayThread(const BenchGatewayThread&) = delete;
  BenchGatewayThread& operator=(const BenchGatewayThread&) = delete;

  // Its address and certificates are read from any thread; routes, model and
  // media only inside onServer.
  MavuTestGateway& gateway() const { return *_gateway; }

  // Runs `work` on the stand-in's thread and waits for it.
  template <typename Work>
  void onServer(Work work) {
    QMetaObject::invokeMethod(_server, work, Qt::BlockingQueuedConnection);
  }

 private:
  QThread _thread;
  QObject* _server = nullptr;  // lives on _thread
  std::unique_ptr<MavuTestGateway> _gateway;
};
