// Vidora, the outside video host whose films play natively over HLS: which
// links are its own, the master playlist of a link, and what a master
// playlist adds to the player (its 480p rendition and its subtitles).
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

class MavuHttpClient;

// Where the host lives. A player link must be on `domain` or its www form;
// renditions may lie on the domain or any subdomain. Every address of it
// uses `port` (443 in the product). `current()` starts from the build
// settings MAVU_VIDORA_DOMAIN and MAVU_VIDORA_PORT.
struct MavuVidoraHost {
  QString domain = QStringLiteral("vidora.example");
  int port = 443;

  static const MavuVidoraHost& current();
  // Set before the first player is made (the demo and the suites point it at
  // a local server).
  static void configure(MavuVidoraHost host);
};

struct VidoraSubtitle {
  std::optional<QString> language;
  std::optional<QString> title;
  QUrl uri;
  bool operator==(const VidoraSubtitle&) const = default;
};

struct VidoraRenditions {
  QList<VidoraSubtitle> subtitles;
  std::optional<QUrl> video480;
  bool operator==(const VidoraRenditions&) const = default;
};

// The link's host is the Vidora domain or its www form.
bool isVidoraLink(const QUrl& url);
// The master playlist of a player link; none for anything else.
std::optional<QUrl> vidoraHlsSource(const QUrl& url);
// A playlist reference resolved against the master; none unless it stays
// on the host (https, its port, no user info or fragment).
std::optional<QUrl> vidoraRenditionUri(const QUrl& master, const QString& reference);
VidoraRenditions parseVidoraRenditions(const QUrl& master, const QString& text);
// Reads a playlist under the host's limits; fails with std::runtime_error.
QCoro::Task<QString> readVidoraPlaylist(MavuHttpClient& client, QUrl url);
// The renditions of a master playlist; empty on any failure.
QCoro::Task<VidoraRenditions> vidoraRenditions(MavuHttpClient& client, QUrl master);
