// The local test gateway as a program, for the demo run:
//   mavu_test_gateway --port 8443 --demo --write-ca /tmp/ca.pem
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSaveFile>
#include <QTextStream>

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <exception>

#include "mavu_cache_demo.h"
#include "mavu_chat_demo.h"
#include "mavu_chat_media_demo.h"
#include "mavu_feed_demo.h"
#include "mavu_service_model.h"
#include "mavu_settings_demo.h"
#include "mavu_test_gateway.h"
#include "routes.h"
#include "routes_cinema.h"
#include "routes_music_karaoke.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("mavu_test_gateway"));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Local stand-in of the service's gateway"));
  parser.addHelpOption();
  const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on"),
                                      QStringLiteral("N"), QStringLiteral("8443"));
  const QCommandLineOption demoOption(QStringLiteral("demo"), QStringLiteral("Seed demo data"));
  const QCommandLineOption caOption(QStringLiteral("write-ca"),
                                    QStringLiteral("Write the CA certificate (PEM) here"),
                                    QStringLiteral("file"));
  const QCommandLineOption sessionOption(QStringLiteral("session"),
                                         QStringLiteral("Accept this session token for a user id"),
                                         QStringLiteral("token:user"));
  const QCommandLineOption delayedAcksOption(QStringLiteral("delayed-acks"),
                                             QStringLiteral("Leave the kernel's delayed ACKs on"));
  parser.addOption(sessionOption);
  parser.addOption(delayedAcksOption);
  parser.addOption(portOption);
  parser.addOption(demoOption);
  parser.addOption(caOption);
  parser.process(app);

  QTextStream err(stderr);
  bool ok = false;
  const uint port = parser.value(portOption).toUInt(&ok);
  if (!ok || port > 65535) {
    err << "invalid --port\n";
    return 2;
  }
  try {
    MavuTestGateway gateway(static_cast<quint16>(port));
    gateway.setCallHistoryLimit(200);
    gateway.setDelayedAcks(parser.isSet(delayedAcksOption));
    registerAllRoutes(gateway);
    for (const QString& session : parser.values(sessionOption)) {
      const qsizetype colon = session.lastIndexOf(QLatin1Char(':'));
      const qint64 user = session.mid(colon + 1).toLongLong();
      if (colon <= 0 || user <= 0) {
        err << "invalid --session, expected token:user\n";
        return 2;
      }
      gateway.addSession(session.left(colon), user);
    }
    if (parser.isSet(demoOption)) {
      seedAllDemoData(gateway);
      // The demo client's site is localhost: its release downloads from there.
      mavuPublishDemoRelease(gateway, QStringLiteral("localhost"));
      // The demo run only: the suites count the seeded conversations.
      const qint64 busyChat = mavuAddBusyDemoChat(MavuServiceModel::of(gateway), 1001, 1005);
      mavuAddDemoChatMedia(gateway, busyChat, 1001, 1005);
      mavuServeDemoStickers(gateway);
      mavuStartDemoChatPeers(gateway, 1001);
      seedFeedShowcase(gateway);
      seedCinemaDemoFilms(gateway);
      seedMusicDemoLibrary(gateway);
      seedProfileDemoFiles(gateway);
      // What scripts/run saves into the demo account's offline cache.
      seedMediaCacheDemo(gateway);
      // Karaoke stems of the first demo tracks, made now.
      const QJsonArray& tracks = MavuServiceModel::of(gateway).tracks;
      for (qsizetype i = 0; i < std::min<qsizetype>(tracks.size(), 3); ++i) {
        mavuServeKaraokeDemoStems(
            gateway, tracks.at(i).toObject().value(QLatin1String("id")).toString(), 34);
      }
      // The demo program's own activity; the suites count the seeded inbox.
      seedNotificationsDemoData(gateway);
      // The demo run only: the suites count the seeded friends and request.
      seedPeopleDemoData(gateway);
      seedHomeDemoChats(gateway);
      startNotificationsDemoTicker(gateway);
    }
    // The demo's long poll waits as the service's does.
    gateway.state(QStringLiteral("notifications")).insert(QStringLiteral("poll_hold_ms"), 20000);
    if (parser.isSet(caOption)) {
      // Written whole or not at all: the demo script waits for a non-empty file.
      QSaveFile file(parser.value(caOption));
      if (!file.open(QIODevice::WriteOnly) || file.write(gateway.caPem()) < 0 || !file.commit()) {
        err << "cannot write the CA file: " << file.errorString() << '\n';
        return 1;
      }
    }
    err << "mavu_test_gateway listening on " << gateway.localhostUrl() << '\n';
    err.flush();
    return QCoreApplication::exec();
  } catch (const std::exception& error) {
    err << error.what() << '\n';
    return 1;
  }
}
