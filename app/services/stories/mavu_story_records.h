// Readings of the story, layer, music and poll records that the service
// sends and the composer writes, and the typed records the story screens are
// made with. The readers never fail on a missing or malformed key, they take
// the default.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>

#include <array>
#include <optional>

namespace mavu::stories {

// The text form of the story's `id`.
QString storyIdText(const QJsonObject& story);
// `id` fits the view call (digits) or the delete call (a positive number).
bool viewableStoryId(const QString& id);
bool deletableStoryId(const QString& id);
// Only the boolean true counts.
bool storyMine(const QJsonObject& story);
bool storySeen(const QJsonObject& story);
// `name`, "История" when missing.
QString storyName(const QJsonObject& story);
// Display time of a non-video story in seconds: 6 by default, 1..30.
int storyDurationSeconds(const QJsonObject& story);
// `views_count` as a decimal integer, 0 when missing or not one.
qint64 storyViewsCount(const QJsonObject& story);
// `layers` as a list of maps in order; anything else gives none.
QList<QJsonObject> storyLayers(const QJsonObject& story);
bool storyHasLayers(const QJsonObject& story);
bool storyIsVideo(const QJsonObject& story);
// The author's `picture` as written (the avatar applies its own rule).
QString storyPicture(const QJsonObject& story);
// `text` and `time`, trimmed; `filter` as written.
QString storyCaption(const QJsonObject& story);
QString storyTime(const QJsonObject& story);
QString storyFilterName(const QJsonObject& story);
// `views_count` as the service sent it, "0" when missing (the archive's line).
QString storyViewsText(const QJsonObject& story);
// A layer's `type` as written.
QString layerType(const QJsonObject& layer);

// Every story address: https, a host and no user information. The music
// sticker's cover follows it too: a cover fetched in the clear would tell the
// network who watches which story.
bool validStoryUrl(const QString& text);
// The text of a value when it passes validStoryUrl, else empty.
QString storyUrl(const QJsonValue& value);
// The story's `source`, `preview` and `drawing` by that rule.
QString storySource(const QJsonObject& story);
QString storyPreview(const QJsonObject& story);
QString storyDrawing(const QJsonObject& story);

// The music record of a story; none when `music` is not a map.
struct StoryMusic {
  QString source;  // passes the URL rule, else empty (the music failed)
  QString title;   // "Музыка" when missing
  QString artist;
  QString cover;  // `cover`, else `image`; passes the URL rule, else empty
};
std::optional<StoryMusic> storyMusic(const QJsonObject& story);
// "title · artist" of a music record whose `title` is not empty; else empty
// (the viewer's header then says whose story it is).
QString storyMusicLine(const QJsonObject& story);
// The sticker's reading of a music record (also an empty one).
StoryMusic readStoryMusic(const QJsonObject& music);

// A friend the mention sheet offers: the name shown (`user_firstname`, a
// space and `user_lastname`, trimmed, else `user_name`; empty when neither),
// the avatar (`user_picture` when it passes the URL rule, else empty) and the
// user name the mention layer takes (trimmed, empty when missing).
struct StoryMentionFriend {
  QString name;
  QString picture;
  QString userName;
};
StoryMentionFriend readMentionFriend(const QJsonObject& person);

// A track of the composer's music sheet: `title` (none when missing or null;
// the sheet says "Трек"), `artist` as written. The whole map stays inside: the
// story's music reference takes its `provider` and `id` as they came, and the
// sticker preview reads it as a story's music.
struct StoryMusicTrack {
  std::optional<QString> title;
  QString artist;
  QJsonObject map;
  bool operator==(const StoryMusicTrack&) const = default;
  static StoryMusicTrack read(const QJsonObject& track);
};

// One row of the viewers sheet: `user_id` as text (a viewer is listed once),
// `name` (the user name when missing), the user name, `picture` as written,
// `verified` only as the boolean true, and the `reaction`.
struct StoryViewerRow {
  QString userId;
  QString name;
  QString userName;
  QString picture;
  bool verified = false;
  QString reaction;
};
StoryViewerRow readStoryViewer(const QJsonObject& viewer);

// The poll state: `votes` ([0, 0] when missing) and `voted` (1-based, 0 when
// the user has not voted). The map is the state as the service sent it, which
// a vote writes back into its story.
struct StoryPoll {
  QList<qint64> votes;
  int voted = 0;
  QJsonObject map;
  qint64 count(int option) const;  // option counted from 1
  static StoryPoll read(const QJsonObject& poll);
};
// The story's `poll` (a poll of no votes when it is not a map).
StoryPoll storyPoll(const QJsonObject& story);

// A layer's `x` and `y`: numbers, 0.5 when missing or not a number, clamped
// to 0..1.
QPointF layerPosition(const QJsonObject& layer);
// The top-left corner of a layer of `size` on a page of `page`.
QPointF placeLayer(QPointF position, QSizeF page, QSizeF size);
// A text layer's colour: "#rrggbb" (alpha digits ignored), white otherwise.
QColor layerColor(const QJsonValue& value);
// A link layer's label: `label`, else the URL's host, else none when the URL
// does not parse (the caller shows "Ссылка").
std::optional<QString> linkLayerLabel(const QJsonObject& layer);

// A layer as the story screens draw it, read once from its map.
struct StoryLayer {
  QString type;      // as written
  QString text;      // a text layer's `text`
  QString emoji;     // an emoji layer's `emoji`
  QString userName;  // a mention's `user_name`
  QColor colour;     // `color` by layerColor
  // `background` by layerColor when it is written "#…", else none.
  std::optional<QColor> background;
  std::optional<QString> linkLabel;  // linkLayerLabel
  QString question;                  // a poll's `question`
  QStringList options;               // a poll's first two `options` (none when not a list)
  QPointF position;                  // layerPosition
  bool operator==(const StoryLayer&) const = default;
  static StoryLayer read(const QJsonObject& layer);
};

// A story as the viewer and the layers show it. The whole map stays inside:
// the host's actions send it back to the service as it came.
struct StoryRecord {
  QJsonObject map;
  QString id;  // storyIdText
  bool mine = false;
  QString name;     // storyName
  QString picture;  // storyPicture
  QString caption;  // storyCaption
  QString time;     // storyTime
  QString filter;   // storyFilterName
  QString source;   // storySource
  QString preview;  // storyPreview
  QString drawing;  // storyDrawing
  bool video = false;
  bool photo = false;  // `type` is "photo": it fails without its picture
  // What the viewer opens: `source` as written, for a story that is not a
  // video `preview` when it has none; the viewer applies the URL rule.
  QString mediaAddress;
  int durationSeconds = 6;  // storyDurationSeconds
  qint64 viewsCount = 0;
  QString viewsText;                // storyViewsText
  std::optional<StoryMusic> music;  // storyMusic
  StoryMusic sticker;               // the music sticker's reading (also of no music)
  QString musicLine;                // storyMusicLine
  StoryPoll poll;
  QList<StoryLayer> layers;
  bool isEmpty() const { return map.isEmpty(); }
  // The record read again with the new poll state or views total written
  // into its map, so the host's actions send what the viewer shows.
  StoryRecord withPoll(const StoryPoll& state) const;
  StoryRecord withViewsCount(qint64 total) const;
  // The record once the user has watched it (`seen` true).
  StoryRecord withSeen() const;
  static StoryRecord read(const QJsonObject& story);
};
QList<StoryRecord> readStoryRecords(const QList<QJsonObject>& stories);

// The card backgrounds, in the composer's order.
struct StoryBackground {
  QString name;
  QString label;
  std::array<QColor, 3> colours;
};
const QList<StoryBackground>& storyBackgrounds();
// The named background; aurora for an unknown name.
const StoryBackground& storyBackground(const QString& name);

// The Russian plural form of n: 0 for "просмотр", 1 for "просмотра", 2 for
// "просмотров".
int russianPluralForm(qint64 n);

}  // namespace mavu::stories
