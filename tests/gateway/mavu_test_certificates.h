#pragma once

#include <QSslCertificate>
#include <QSslKey>

// A throw-away CA and a leaf it signed, made at run time.
struct MavuTestCertificates {
  QSslCertificate ca;
  QSslCertificate leaf;
  QSslKey leafKey;

  // The leaf is valid for 127.0.0.1 and localhost.
  static MavuTestCertificates generate(const QString& caName);
};
