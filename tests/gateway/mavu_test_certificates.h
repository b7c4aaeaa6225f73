#pragma once

#include <QSslCertificate>
#include <QSslKey>

// A throw-away CA and a leaf it signed, made at run time.
struct MavuTestCertificates {
  QSslCertificate ca;
  QSslCertificate leaf;
  QSslKey leafKey;

  // The leaf is valid for 127.0.0.1, localhost and jamendo.localhost (the
  // stand-in's outside music catalogue).
  static MavuTestCertificates generate(const QString& caName);
};
