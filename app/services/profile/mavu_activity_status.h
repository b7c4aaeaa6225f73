#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// A user's activity status as the server sends it: a catalogue kind, a custom
// text or a music broadcast. Only well-formed values become a record; every
// place that receives a status parses it through from().
class MavuActivityStatus {
 public:
  // A record for a well-formed value, none for anything else. `siteHost` is
  // the host a broadcast cover must be served from.
  static std::optional<MavuActivityStatus> from(const QJsonValue& value, const QString& siteHost);

  // Non-empty after trimming, at most 60 code points, no control or
  // line/paragraph separator characters.
  static bool validText(const QString& text);
  // Broadcast field cleaners: the empty text when the value is not acceptable.
  static QString musicField(const QJsonValue& value);
  static QString musicTrackId(const QJsonValue& value);
  static QString musicCover(const QJsonValue& value, const QString& siteHost);
  // The built-in title of a kind the client knows by itself, else empty.
  static QString builtInTitle(const QString& kind);

  const QString& kind() const { return _kind; }
  const QString& text() const { return _text; }
  const QString& label() const { return _label; }
  const QString& icon() const { return _icon; }
  const QString& trackTitle() const { return _trackTitle; }
  const QString& trackArtist() const { return _trackArtist; }
  const QString& trackId() const { return _trackId; }
  const QString& trackCover() const { return _trackCover; }

  // The text to show: the custom text, the broadcast track, the label or the
  // built-in title of the kind.
  QString title() const;
  bool isCustom() const { return _kind == QLatin1String("custom"); }
  bool isMusicBroadcast() const { return _kind == QLatin1String("music_broadcast"); }
  bool canListen() const { return isMusicBroadcast() && !musicTrackId(_trackId).isEmpty(); }

  // The label takes part only through the title.
  bool operator==(const MavuActivityStatus& other) const;
  bool operator!=(const MavuActivityStatus& other) const { return !(*this == other); }

 private:
  QString _kind;
  QString _text;
  QString _label;
  QString _icon;
  QString _trackTitle;
  QString _trackArtist;
  QString _trackId;
  QString _trackCover;
};

size_t qHash(const MavuActivityStatus& status, size_t seed = 0);
