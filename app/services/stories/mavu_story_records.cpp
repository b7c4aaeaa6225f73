/*
 * Reads the loosely typed JSON maps of stories, layers, polls, music and people into records,
 * giving a default where a key is missing or malformed. Small readers look at one key each, and
 * StoryRecord::read and StoryLayer::read assemble a whole record from them. A story record keeps
 * its source map, and the `with…` methods write one key into a copy of that map and read it again,
 * so the typed fields and the map stay in step. Apart from constant tables and patterns built on
 * first use there is no shared state.
 */
#include "services/stories/mavu_story_records.h"

#include <QtCore/QJsonArray>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include <algorithm>

#include "services/gateway/mavu_json.h"
#include "services/gateway/mavu_patterns.h"

namespace mavu::stories {

namespace {

// A missing key reaches mavuValueText as an undefined value. Readers with a default of their own,
// such as storyName, test the value before converting it.
QString text(const QJsonObject& record, const char* key) {
  return mavuValueText(record.value(QLatin1String(key)));
}

// Numbers only: the string "0.2" gives the centre, 0.5, and 1.7 gives 1. The finite test must come
// before the clamp, because std::clamp hands a NaN back unchanged.
qreal coordinate(const QJsonValue& value) {
  const qreal v = value.isDouble() ? value.toDouble() : 0.5;
  return std::clamp(qIsFinite(v) ? v : 0.5, 0.0, 1.0);
}

}  // namespace

QString storyIdText(const QJsonObject& story) { return text(story, "id"); }

// Leading zeros and zero itself pass here: "0" and "007" are viewable, an empty id is not.
bool viewableStoryId(const QString& id) {
  static const QRegularExpression digits = mavuWholePattern(QStringLiteral("\\d+"));
  return mavuMatchesWhole(digits, id);
}

// The first digit must not be zero, so "70" passes while "0" and "007" do not.
bool deletableStoryId(const QString& id) {
  static const QRegularExpression positive = mavuWholePattern(QStringLiteral("[1-9]\\d*"));
  return mavuMatchesWhole(positive, id);
}

bool storyMine(const QJsonObject& story) {
  const QJsonValue value = story.value(QLatin1String("mine"));
  return value.isBool() && value.toBool();
}

bool storySeen(const QJsonObject& story) {
  const QJsonValue value = story.value(QLatin1String("seen"));
  return value.isBool() && value.toBool();
}

QString storyName(const QJsonObject& story) {
  const QJsonValue value = story.value(QLatin1String("name"));
  // The default stands in for a missing or null name only; a name that is present but empty stays
  // empty.
  return value.isUndefined() || value.isNull() ? QStringLiteral("История") : mavuValueText(value);
}

QString storyPicture(const QJsonObject& story) { return text(story, "picture"); }
QString storyCaption(const QJsonObject& story) { return text(story, "text").trimmed(); }
QString storyTime(const QJsonObject& story) { return text(story, "time").trimmed(); }
QString storyFilterName(const QJsonObject& story) { return text(story, "filter"); }
QString layerType(const QJsonObject& layer) { return text(layer, "type"); }

QString storyViewsText(const QJsonObject& story) {
  const QJsonValue views = story.value(QLatin1String("views_count"));
  // Only a missing key gives "0". A null is converted like other values, unlike in storyName.
  return views.isUndefined() ? QStringLiteral("0") : mavuValueText(views);
}

QString storySource(const QJsonObject& story) {
  return storyUrl(story.value(QLatin1String("source")));
}
QString storyPreview(const QJsonObject& story) {
  return storyUrl(story.value(QLatin1String("preview")));
}
QString storyDrawing(const QJsonObject& story) {
  return storyUrl(story.value(QLatin1String("drawing")));
}

QString storyMusicLine(const QJsonObject& story) {
  const QJsonValue music = story.value(QLatin1String("music"));
  if (!music.isObject()) return {};
  const QJsonObject record = music.toObject();
  const QString title = text(record, "title");
  if (title.isEmpty()) return {};
  return title + QStringLiteral(" · ") + text(record, "artist");
}

StoryViewerRow readStoryViewer(const QJsonObject& viewer) {
  StoryViewerRow out;
  out.userId = text(viewer, "user_id");
  out.userName = text(viewer, "user_name");
  const QJsonValue name = viewer.value(QLatin1String("name"));
  // Falls back on the user name read above, so that line has to come first. An empty `name` that
  // is present does not fall back.
  out.name = name.isUndefined() || name.isNull() ? out.userName : mavuValueText(name);
  out.picture = text(viewer, "picture");
  const QJsonValue verified = viewer.value(QLatin1String("verified"));
  out.verified = verified.isBool() && verified.toBool();
  out.reaction = text(viewer, "reaction");
  return out;
}

StoryMentionFriend readMentionFriend(const QJsonObject& person) {
  StoryMentionFriend out;
  out.userName = text(person, "user_name").trimmed();
  // The trim removes the joining space when one part is missing: "" and "Anna" give "Anna". With
  // both missing only the space is left, the trim empties it and the user name takes over.
  out.name =
      (text(person, "user_firstname") + QLatin1Char(' ') + text(person, "user_lastname")).trimmed();
  if (out.name.isEmpty()) out.name = text(person, "user_name");
  out.picture = storyUrl(person.value(QLatin1String("user_picture")));
  return out;
}

StoryMusicTrack StoryMusicTrack::read(const QJsonObject& track) {
  StoryMusicTrack out;
  const QJsonValue title = track.value(QLatin1String("title"));
  if (!title.isUndefined() && !title.isNull()) out.title = mavuValueText(title);
  out.artist = text(track, "artist");
  out.map = track;
  return out;
}

int storyDurationSeconds(const QJsonObject& story) {
  const std::optional<qint64> seconds = mavuWholeText(text(story, "duration"));
  // The default is applied before the clamp, and the clamp runs in 64 bits before the narrowing to
  // int. A missing duration gives 6, 0 gives 1 and 90 gives 30.
  return int(std::clamp<qint64>(seconds.value_or(6), 1, 30));
}

qint64 storyViewsCount(const QJsonObject& story) {
  return mavuWholeText(text(story, "views_count")).value_or(0);
}

QList<QJsonObject> storyLayers(const QJsonObject& story) {
  return asRecords(story.value(QLatin1String("layers")));
}

bool storyHasLayers(const QJsonObject& story) { return !storyLayers(story).isEmpty(); }

bool storyIsVideo(const QJsonObject& story) {
  return story.value(QLatin1String("type")).toString() == QLatin1String("video");
}

// QUrl lowers the scheme's case, so an upper-case HTTPS passes too. Strict mode makes malformed
// text invalid where the tolerant mode would repair it.
bool validStoryUrl(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
         url.userInfo().isEmpty();
}

// Trimmed before the test, so the text returned is exactly the text that passed.
QString storyUrl(const QJsonValue& value) {
  const QString address = mavuValueText(value).trimmed();
  return validStoryUrl(address) ? address : QString();
}

StoryMusic readStoryMusic(const QJsonObject& music) {
  StoryMusic out;
  out.source = storyUrl(music.value(QLatin1String("source")));
  const QJsonValue title = music.value(QLatin1String("title"));
  // A missing or null title gets the default, while a blank one is trimmed to empty and stays so.
  out.title = (title.isUndefined() || title.isNull()) ? QStringLiteral("Музыка")
                                                      : mavuValueText(title).trimmed();
  out.artist = text(music, "artist").trimmed();
  // The presence of `cover` decides, not its content: a null `cover` or one that fails the URL
  // rule still keeps `image` from being used.
  const QJsonValue cover = music.contains(QLatin1String("cover"))
                               ? music.value(QLatin1String("cover"))
                               : music.value(QLatin1String("image"));
  out.cover = storyUrl(cover);
  return out;
}

// No map gives none, but an empty map gives a record with the default title. Callers can thus tell
// a story without music from one whose music lacks its details.
std::optional<StoryMusic> storyMusic(const QJsonObject& story) {
  const QJsonValue music = story.value(QLatin1String("music"));
  if (!music.isObject()) return std::nullopt;
  return readStoryMusic(music.toObject());
}

// With votes [3, 5], count(2) is 5, and count(0) and count(3) are 0, so a `voted` of 0 or beyond
// the list can be passed in without a check.
qint64 StoryPoll::count(int option) const {
  return option >= 1 && option <= votes.size() ? votes.at(option - 1) : 0;
}

StoryPoll storyPoll(const QJsonObject& story) {
  return StoryPoll::read(story.value(QLatin1String("poll")).toObject());
}

StoryPoll StoryPoll::read(const QJsonObject& poll) {
  StoryPoll out;
  out.map = poll;
  const QJsonValue votes = poll.value(QLatin1String("votes"));
  if (votes.isArray()) {
    // A vote that is not a whole number becomes 0 instead of being skipped, which keeps each count
    // at its option's place. An empty list stays empty; the two zeros below are for a value that
    // is not a list.
    for (const QJsonValue& vote : votes.toArray())
      out.votes.append(mavuWholeText(mavuValueText(vote)).value_or(0));
  } else {
    out.votes = {0, 0};
  }
  const std::optional<qint64> voted = mavuWholeText(text(poll, "voted"));
  // The range is tested in 64 bits before the cast, so a huge number cannot wrap into a valid
  // option. Values outside 1..1000 mean not voted; the number of options is not consulted.
  out.voted = voted && *voted > 0 && *voted <= 1000 ? int(*voted) : 0;
  return out;
}

QPointF layerPosition(const QJsonObject& layer) {
  return {coordinate(layer.value(QLatin1String("x"))), coordinate(layer.value(QLatin1String("y")))};
}

// The position is a share of the free space, not of the page. On a page 400 wide a layer 100 wide
// sits at 150 for x = 0.5 and at 300 for x = 1, so it ends at the page's edge. A layer wider than
// the page gets a negative offset: 500 wide at 0.5 starts at -50.
QPointF placeLayer(QPointF position, QSizeF page, QSizeF size) {
  return {position.x() * (page.width() - size.width()),
          position.y() * (page.height() - size.height())};
}

QColor layerColor(const QJsonValue& value) {
  QString hex =
      value.isUndefined() || value.isNull() ? QStringLiteral("#ffffff") : mavuValueText(value);
  const qsizetype hash = hex.indexOf(QLatin1Char('#'));
  if (hash >= 0) hex.remove(hash, 1);
  bool ok = false;
  // Only the low 24 bits are used: "#ff8000" gives 255, 128, 0, and "#80ff8000" gives the same,
  // its leading pair dropped. Text that is not hexadecimal or exceeds 64 bits clears `ok` and ends
  // as white.
  const qulonglong rgb = hex.toULongLong(&ok, 16);
  if (!ok || hex.isEmpty()) return QColor(Qt::white);
  return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

std::optional<QString> linkLayerLabel(const QJsonObject& layer) {
  // A present `label` wins even when it is empty; the URL is not looked at then.
  if (layer.contains(QLatin1String("label"))) return text(layer, "label");
  const QUrl url(text(layer, "url"), QUrl::StrictMode);
  // An empty address is invalid to QUrl, so it gives none. A valid address without a host gives an
  // empty label instead, which callers must tell apart from none.
  if (!url.isValid()) return std::nullopt;
  return url.host();
}

StoryLayer StoryLayer::read(const QJsonObject& layer) {
  // A member named `text` hides the file's helper here.
  const auto field = [&layer](const char* key) {
    return mavuValueText(layer.value(QLatin1String(key)));
  };
  // The fields of all layer kinds are read whatever the `type` says; those that do not belong to
  // it just hold their defaults.
  StoryLayer record;
  record.type = layerType(layer);
  record.text = field("text");
  record.emoji = field("emoji");
  record.userName = field("user_name");
  record.colour = layerColor(layer.value(QLatin1String("color")));
  // Text without a leading "#" leaves the background unset. Once the "#" is there a colour is
  // always set, white if the digits do not parse.
  if (const QString background = field("background"); background.startsWith(QLatin1Char('#')))
    record.background = layerColor(QJsonValue(background));
  record.linkLabel = linkLayerLabel(layer);
  record.question = field("question");
  const QJsonArray options = layer.value(QLatin1String("options")).toArray();
  // Bounded by the list's size as well, so one option gives one entry and a value that is not a
  // list gives none.
  for (qsizetype i = 0; i < std::min<qsizetype>(2, options.size()); ++i)
    record.options.append(mavuValueText(options.at(i)));
  record.position = layerPosition(layer);
  return record;
}

StoryRecord StoryRecord::read(const QJsonObject& story) {
  StoryRecord record;
  record.map = story;
  record.id = storyIdText(story);
  record.mine = storyMine(story);
  record.name = storyName(story);
  record.picture = storyPicture(story);
  record.caption = storyCaption(story);
  record.time = storyTime(story);
  record.filter = storyFilterName(story);
  record.source = storySource(story);
  record.preview = storyPreview(story);
  record.drawing = storyDrawing(story);
  record.video = storyIsVideo(story);
  record.photo = story.value(QLatin1String("type")) == QLatin1String("photo");
  // Kept as written and not passed through storyUrl, so it can be filled while `source` is empty.
  // The fallback below needs `video` to be set already: a video without a source must not open its
  // preview picture as media.
  record.mediaAddress = text(story, "source");
  if (!record.video && record.mediaAddress.isEmpty()) record.mediaAddress = text(story, "preview");
  record.durationSeconds = storyDurationSeconds(story);
  record.viewsCount = storyViewsCount(story);
  record.viewsText = storyViewsText(story);
  record.music = storyMusic(story);
  // Filled even without music, since toObject then gives an empty map: the sticker has the default
  // title while `music` is none.
  record.sticker = readStoryMusic(story.value(QLatin1String("music")).toObject());
  record.musicLine = storyMusicLine(story);
  record.poll = storyPoll(story);
  for (const QJsonObject& layer : storyLayers(story)) record.layers.append(StoryLayer::read(layer));
  return record;
}

// Only `state.map` is written, and the votes are read back from it. Changing `votes` or `voted` of
// a StoryPoll without its map has no effect here.
StoryRecord StoryRecord::withPoll(const StoryPoll& state) const {
  QJsonObject story = map;
  story.insert(QStringLiteral("poll"), state.map);
  return read(story);
}

StoryRecord StoryRecord::withViewsCount(qint64 total) const {
  QJsonObject story = map;
  // The number replaces what the service sent, so viewsCount and viewsText both come from the new
  // total after the read.
  story.insert(QStringLiteral("views_count"), total);
  return read(story);
}

// No typed field holds this state; it lives in the map, where storySeen finds it.
StoryRecord StoryRecord::withSeen() const {
  QJsonObject story = map;
  story.insert(QStringLiteral("seen"), true);
  return read(story);
}

QList<StoryRecord> readStoryRecords(const QList<QJsonObject>& stories) {
  QList<StoryRecord> records;
  records.reserve(stories.size());
  for (const QJsonObject& story : stories) records.append(StoryRecord::read(story));
  return records;
}

// Built on the first call and kept until the program ends, so references to its entries stay
// valid. The first entry doubles as the fallback of storyBackground, so reordering the list
// changes what unknown names show.
const QList<StoryBackground>& storyBackgrounds() {
  static const QList<StoryBackground> backgrounds = {
      {QStringLiteral("aurora"),
       QStringLiteral("Сияние"),
       {QColor(0xFF854DB4u), QColor(0xFF373159u), QColor(0xFF22254Cu)}},
      {QStringLiteral("sunset"),
       QStringLiteral("Закат"),
       {QColor(0xFFFF774Bu), QColor(0xFFB82D65u), QColor(0xFF42195Fu)}},
      {QStringLiteral("ocean"),
       QStringLiteral("Океан"),
       {QColor(0xFF28B7CFu), QColor(0xFF2264A7u), QColor(0xFF182A65u)}},
      {QStringLiteral("forest"),
       QStringLiteral("Лес"),
       {QColor(0xFF43B581u), QColor(0xFF205C67u), QColor(0xFF173342u)}},
      {QStringLiteral("candy"),
       QStringLiteral("Розовый"),
       {QColor(0xFFFF72AEu), QColor(0xFF9F4EDDu), QColor(0xFF493478u)}},
      {QStringLiteral("grape"),
       QStringLiteral("Виноград"),
       {QColor(0xFF9B68E8u), QColor(0xFF57317Du), QColor(0xFF291B49u)}},
      {QStringLiteral("peach"),
       QStringLiteral("Персик"),
       {QColor(0xFFFFB36Bu), QColor(0xFFE87775u), QColor(0xFF7E436Bu)}},
      {QStringLiteral("midnight"),
       QStringLiteral("Полночь"),
       {QColor(0xFF3F526Du), QColor(0xFF22283Cu), QColor(0xFF11131Du)}},
  };
  return backgrounds;
}

const StoryBackground& storyBackground(const QString& name) {
  const auto& all = storyBackgrounds();
  for (const StoryBackground& background : all) {
    if (background.name == name) return background;
  }
  // Relies on the table having at least one entry.
  return all.first();
}

int russianPluralForm(qint64 n) {
  // A C++ remainder keeps the sign of n, so the second step brings it into 0..99: -1 gives 99 here
  // and 9 below.
  const qint64 hundred = ((n % 100) + 100) % 100;
  const qint64 ten = ((n % 10) + 10) % 10;
  // The teens must be tested before the last digit: 11 and 112 take form 2 although they end in 1
  // and 2, while 21 takes form 0 and 23 form 1.
  if (hundred >= 11 && hundred <= 14) return 2;
  if (ten == 1) return 0;
  if (ten >= 2 && ten <= 4) return 1;
  return 2;
}

}  // namespace mavu::stories
