// The demo site and account that a helper of scripts/run signs in to, read
// from its command line: --base-url, --ca, --login and --password, each
// required.
#pragma once

#include <QtCore/QCommandLineParser>
#include <QtCore/QStringList>
#include <QtCore/QTextStream>
#include <QtNetwork/QSslCertificate>

#include <optional>

#include "services/gateway/mavu_api.h"

struct MavuDemoAccount {
  // The site and the CA to trust; the caller adds its secure store.
  MavuApiOptions options;
  QString login;
  QString password;
};

// None once `err` says which option is missing (a usage error).
inline std::optional<MavuDemoAccount> mavuDemoAccount(const QStringList& arguments,
                                                      QTextStream& err) {
  QCommandLineParser parser;
  const QCommandLineOption baseUrl(QStringLiteral("base-url"), QStringLiteral("Demo site"),
                                   QStringLiteral("url"));
  const QCommandLineOption ca(QStringLiteral("ca"), QStringLiteral("CA to trust"),
                              QStringLiteral("file"));
  const QCommandLineOption login(QStringLiteral("login"), QStringLiteral("Account"),
                                 QStringLiteral("login"));
  const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Password"),
                                    QStringLiteral("password"));
  parser.addOptions({baseUrl, ca, login, password});
  parser.process(arguments);
  for (const QCommandLineOption& option : {baseUrl, ca, login, password}) {
    if (!parser.isSet(option)) {
      err << "--" << option.names().constFirst() << " is required\n";
      return std::nullopt;
    }
  }
  MavuDemoAccount account;
  account.options.baseUrl = parser.value(baseUrl);
  account.options.extraCaCertificates = QSslCertificate::fromPath(parser.value(ca));
  account.login = parser.value(login);
  account.password = parser.value(password);
  return account;
}
