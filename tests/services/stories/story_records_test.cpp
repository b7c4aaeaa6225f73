// The readings of story records, the URL rule, layer placement and colours,
// the filters' pixels, the plural rule, the media check and the drag clamps.
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

#include "services/stories/mavu_story_composer_state.h"
#include "services/stories/mavu_story_filters.h"
#include "services/stories/mavu_story_records.h"

using namespace mavu::stories;

namespace {

// A literal's bytes (zeros included), padded with zeros to `size`.
template <size_t N>
QByteArray bytes(const char (&head)[N], int size) {
  // N includes the literal's closing zero, so N - 1 drops it. Passing the length also keeps zeros
  // inside the literal, at which a plain C string would end.
  QByteArray out(head, N - 1);
  out.resize(size, '\0');
  return out;
}

// Text that does not parse, or whose top level is not an object, gives an empty object. A typo in
// a literal therefore tests the defaults without any parse error.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

}  // namespace

// Durations are held to 1–30 seconds: 45 becomes 30, and 0 and -3 become 1. A missing or
// unreadable one gives 6, and so does 7.5, which is not rounded. Whole numbers written as text are
// read, so "12" is 12 and "17" views are 17, but mine accepts only the JSON value true, not "true"
// or 1.
TEST(StoryRecords, ReadersTakeTheirDefaults) {
  const struct {
    const char* story;
    int duration;
    qint64 views;
    bool mine;
  } cases[] = {
      {R"({"duration": 45})", 30, 0, false},
      {R"({"duration": 0})", 1, 0, false},
      {R"({"duration": -3})", 1, 0, false},
      {R"({})", 6, 0, false},
      {R"({"duration": "12"})", 12, 0, false},
      {R"({"duration": 7.5})", 6, 0, false},
      {R"({"duration": "soon"})", 6, 0, false},
      {R"({"views_count": "17", "mine": true})", 6, 17, true},
      {R"({"views_count": 4, "mine": "true"})", 6, 4, false},
      {R"({"views_count": "many", "mine": 1})", 6, 0, false},
  };
  for (const auto& c : cases) {
    const QJsonObject story = json(c.story);
    EXPECT_EQ(storyDurationSeconds(story), c.duration) << c.story;
    EXPECT_EQ(storyViewsCount(story), c.views) << c.story;
    EXPECT_EQ(storyMine(story), c.mine) << c.story;
  }
  EXPECT_EQ(storyName(json("{}")), QStringLiteral("История"));
  EXPECT_EQ(storyIdText(json(R"({"id": 42})")), QStringLiteral("42"));
  // Leading zeros are enough to view a story but not to delete one, so the two checks cannot stand
  // in for each other.
  EXPECT_TRUE(viewableStoryId(QStringLiteral("007")));
  EXPECT_FALSE(deletableStoryId(QStringLiteral("007")));
  // A regular expression that ends in $ would also match before a final newline, so this case
  // guards the anchoring of the id check.
  EXPECT_FALSE(viewableStoryId(QStringLiteral("7\n")));
  // Entries that are not objects are dropped one by one, while a layers value that is not an array
  // counts as no layers at all.
  EXPECT_EQ(storyLayers(json(R"({"layers": [1, {"type": "text"}, "x"]})")).size(), 1);
  EXPECT_FALSE(storyHasLayers(json(R"({"layers": {"type": "text"}})")));
}

TEST(StoryRecords, AcceptsOnlyHttpsAddressesWithAHostAndNoUser) {
  const struct {
    const char* url;
    bool valid;
  } cases[] = {
      {"https://cdn.example/a.jpg", true},
      {"http://cdn.example/a.jpg", false},
      {"https://user:pw@cdn.example/a.jpg", false},
      {"https://user@cdn.example/a.jpg", false},
      {"https:///a.jpg", false},
      {"file:///etc/passwd", false},
      {"cdn.example/a.jpg", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(validStoryUrl(QString::fromLatin1(c.url)), c.valid) << c.url;
}

TEST(StoryRecords, MusicRecordReadsCoverByTheUrlRule) {
  const auto music = storyMusic(
      json(R"({"music": {"source": " https://m.example/a.mp3 ", "image": "http://c/x.jpg"}})"));
  ASSERT_TRUE(music);
  // The spaces around the address are trimmed before the URL rule is applied; otherwise a good
  // address would be lost.
  EXPECT_EQ(music->source, QStringLiteral("https://m.example/a.mp3"));
  EXPECT_EQ(music->title, QStringLiteral("Музыка"));
  EXPECT_TRUE(music->artist.isEmpty());
  // A cover in the clear tells the network who watches: the note tile instead.
  EXPECT_TRUE(music->cover.isEmpty());
  // Both addresses pass the URL rule, so this fixes the precedence: "cover" wins over "image".
  EXPECT_EQ(
      readStoryMusic(json(R"({"cover": "https://c.example/x.jpg", "image": "https://i/y"})")).cover,
      QStringLiteral("https://c.example/x.jpg"));
  // A refused source empties only that field and the record is still returned, whereas music that
  // is not an object gives no record.
  EXPECT_TRUE(readStoryMusic(json(R"({"source": "http://m.example/a.mp3"})")).source.isEmpty());
  EXPECT_FALSE(storyMusic(json(R"({"music": "song"})")));
}

TEST(StoryRecords, ScreensReadPeopleMusicAndMediaThroughOneReading) {
  const struct {
    const char* viewer;
    const char* name;
    const char* userName;
    bool verified;
  } viewers[] = {
      {R"({"user_name": "anna", "name": "Анна", "verified": true})", "Анна", "anna", true},
      {R"({"user_name": "anna", "name": null, "verified": "1"})", "anna", "anna", false},
      {R"({"name": 7, "verified": 1})", "7", "", false},
  };
  // A null name falls back to the user name and a number is taken as its text, so 7 reads as "7".
  // Only a JSON true marks a viewer as verified.
  for (const auto& c : viewers) {
    const StoryViewerRow row = readStoryViewer(json(c.viewer));
    EXPECT_EQ(row.name, QString::fromUtf8(c.name)) << c.viewer;
    EXPECT_EQ(row.userName, QString::fromUtf8(c.userName)) << c.viewer;
    EXPECT_EQ(row.verified, c.verified) << c.viewer;
  }
  const struct {
    const char* person;
    const char* name;
    const char* userName;
    const char* picture;
  } friends[] = {
      {R"({"user_firstname": " Анна", "user_lastname": "Ли ", "user_name": " anna ",
           "user_picture": "https://p.example/a.jpg"})",
       "Анна Ли", "anna", "https://p.example/a.jpg"},
      {R"({"user_firstname": " ", "user_name": "boris", "user_picture": "http://p.example/b"})",
       "boris", "boris", ""},
      {R"({"user_picture": "https://u:p@p.example/c"})", "", "", ""},
  };
  // First and last names are trimmed and then joined, so " Анна" and "Ли " give "Анна Ли". If
  // nothing but spaces is left, the user name takes over; with neither, the name stays empty.
  // Pictures go through the URL rule, which refuses both the http address and the one with a user.
  for (const auto& c : friends) {
    const StoryMentionFriend who = readMentionFriend(json(c.person));
    EXPECT_EQ(who.name, QString::fromUtf8(c.name)) << c.person;
    EXPECT_EQ(who.userName, QString::fromUtf8(c.userName)) << c.person;
    EXPECT_EQ(who.picture, QString::fromUtf8(c.picture)) << c.person;
  }
  const struct {
    const char* story;
    const char* line;
  } music[] = {
      {R"({"music": {"title": "Песня", "artist": "Группа"}})", "Песня · Группа"},
      {R"({"music": {"title": "Песня"}})", "Песня · "},
      {R"({"music": {"artist": "Группа"}})", ""},
      {R"({"music": "Песня"})", ""},
  };
  // The title decides whether there is a line at all. Without an artist the separator stays at the
  // end; without a title the artist alone gives an empty line.
  for (const auto& c : music)
    EXPECT_EQ(storyMusicLine(json(c.story)), QString::fromUtf8(c.line)) << c.story;
  const QJsonObject story = json(R"({"source": "http://m.example/v.mp4",
      "preview": " https://m.example/p.jpg ", "drawing": "https://m.example/d.png",
      "text": "  Вечер ", "time": " 2026-01-02T10:00:00Z ", "layers": [{"type": "poll"}]})");
  EXPECT_TRUE(storySource(story).isEmpty());
  EXPECT_EQ(storyPreview(story), QStringLiteral("https://m.example/p.jpg"));
  EXPECT_EQ(storyDrawing(story), QStringLiteral("https://m.example/d.png"));
  EXPECT_EQ(storyCaption(story), QStringLiteral("Вечер"));
  EXPECT_EQ(storyTime(story), QStringLiteral("2026-01-02T10:00:00Z"));
  EXPECT_EQ(storyViewsText(story), QStringLiteral("0"));
  // The text form keeps what the server wrote even when it is not a number, while
  // storyViewsCount() reads such a value as 0.
  EXPECT_EQ(storyViewsText(json(R"({"views_count": "много"})")), QStringLiteral("много"));
  EXPECT_EQ(layerType(storyLayers(story).first()), QStringLiteral("poll"));
}

TEST(StoryRecords, PollStateCountsFromOne) {
  const StoryPoll none = storyPoll(json("{}"));
  EXPECT_EQ(none.votes, (QList<qint64>{0, 0}));
  EXPECT_EQ(none.voted, 0);
  // The vote list is shorter than the two options: count(1) reads its first entry, 3, and count(2)
  // gives 0 instead of reading past the end. A voted value of 0 means no vote, and unreadable text
  // gives the same.
  const StoryPoll voted = storyPoll(json(R"({"poll": {"votes": [3], "voted": "2"}})"));
  EXPECT_EQ(voted.voted, 2);
  EXPECT_EQ(voted.count(1), 3);
  EXPECT_EQ(voted.count(2), 0);
  EXPECT_EQ(storyPoll(json(R"({"poll": {"voted": "yes"}})")).voted, 0);
}

TEST(StoryRecords, LayersArePlacedAndColoured) {
  EXPECT_EQ(layerPosition(json("{}")), QPointF(0.5, 0.5));
  // Each axis is clamped to 0–1 on its own, so 7 becomes 1 and -1 becomes 0. Text is not read as a
  // number here, unlike durations and counts, so "0.2" falls back to the middle.
  EXPECT_EQ(layerPosition(json(R"({"x": 7, "y": -1})")), QPointF(1, 0));
  EXPECT_EQ(layerPosition(json(R"({"x": "0.2"})")), QPointF(0.5, 0.5));
  // The position names the layer's centre and the result is its top left corner: 0.5 · 400 - 50 =
  // 150 and 0.5 · 800 - 25 = 375. The corner is then kept inside the area: at x = 1 the sum is
  // 350, held to 400 - 100 = 300, and at y = 0 the sum is -25, held to 0.
  EXPECT_EQ(placeLayer({0.5, 0.5}, {400, 800}, {100, 50}), QPointF(150, 375));
  EXPECT_EQ(placeLayer({1, 0}, {400, 800}, {100, 50}), QPointF(300, 0));

  const struct {
    const char* value;
    QColor colour;
  } colours[] = {
      {"\"#80FF0000\"", QColor(255, 0, 0)}, {"\"#00ff00\"", QColor(0, 255, 0)},
      {"\"red\"", QColor(Qt::white)},       {"null", QColor(Qt::white)},
      {"\"\"", QColor(Qt::white)},
  };
  // "#80FF0000" comes out as opaque red, so the leading alpha byte is dropped. Colour names are
  // not accepted, although QColor itself knows "red".
  for (const auto& c : colours) {
    // The value is wrapped in an array and taken out again, because a JSON document is parsed with
    // an array or object at its top level.
    const QJsonValue value =
        QJsonDocument::fromJson(QByteArray("[") + c.value + "]").array().first();
    EXPECT_EQ(layerColor(value), c.colour) << c.value;
  }
  // Undefined is what a lookup of a missing key returns. It cannot be written as JSON text, so it
  // is checked outside the table.
  EXPECT_EQ(layerColor(QJsonValue(QJsonValue::Undefined)), QColor(Qt::white));

  EXPECT_EQ(linkLayerLabel(json(R"({"label": "Сайт", "url": "https://a.example"})")),
            QStringLiteral("Сайт"));
  EXPECT_EQ(linkLayerLabel(json(R"({"url": "https://shop.example/p/1"})")),
            QStringLiteral("shop.example"));
  // A space in the host makes the address unreadable, and the answer is no label rather than an
  // empty one.
  EXPECT_EQ(linkLayerLabel(json(R"({"url": "https://exa mple"})")), std::nullopt);
}

// The records the viewer and the layers are made with: a background only
// when written "#…", a poll's first two options, and the whole map kept.
TEST(StoryRecords, LayerAndStoryRecordsReadOnce) {
  const StoryLayer text = StoryLayer::read(
      json(R"({"type": "text", "text": "Привет", "color": "#00ff00", "x": 0.2, "y": 2})"));
  EXPECT_EQ(text.type, QStringLiteral("text"));
  EXPECT_EQ(text.text, QStringLiteral("Привет"));
  EXPECT_EQ(text.colour, QColor(0, 255, 0));
  // An absent background stays unset and does not turn white as a text colour would, so a layer
  // without one can be told from a layer with a white one.
  EXPECT_EQ(text.background, std::nullopt);
  EXPECT_EQ(text.position, QPointF(0.2, 1));
  EXPECT_EQ(StoryLayer::read(json(R"({"background": "#ff0000"})")).background, QColor(255, 0, 0));
  EXPECT_EQ(StoryLayer::read(json(R"({"background": "red"})")).background, std::nullopt);
  // The options are cut to two and a number becomes its text, so 2 reads as "2".
  EXPECT_EQ(StoryLayer::read(json(R"({"options": ["Так", 2, "Третий"]})")).options,
            QStringList({QStringLiteral("Так"), QStringLiteral("2")}));
  EXPECT_TRUE(StoryLayer::read(json(R"({"options": "Так"})")).options.isEmpty());

  const QJsonObject map = json(R"({"id": 5, "mine": true, "type": "video", "views_count": "12",
      "source": "http://clear.example/v.mp4", "music": {"title": "Песня", "artist": "Хор"},
      "layers": [{"type": "emoji", "emoji": "🙂"}, "не слой"]})");
  const StoryRecord story = StoryRecord::read(map);
  // The map keeps everything as received, with the http source and the entry that is not a layer,
  // while the fields read from it are filtered: the source below is empty and one layer is left.
  EXPECT_EQ(story.map, map);
  EXPECT_TRUE(story.mine);
  EXPECT_TRUE(story.video);
  EXPECT_EQ(story.viewsCount, 12);
  EXPECT_EQ(story.source, QString());
  ASSERT_TRUE(story.music);
  // The sticker is filled whether or not there is music, so music, not the sticker, tells whether
  // the story has a track.
  EXPECT_EQ(story.sticker.title, QStringLiteral("Песня"));
  EXPECT_EQ(story.musicLine, QStringLiteral("Песня · Хор"));
  ASSERT_EQ(story.layers.size(), 1);
  EXPECT_EQ(story.layers.first().emoji, QStringLiteral("🙂"));
  // No music map: none for the badge, the sticker's default title.
  const StoryRecord plain = StoryRecord::read(json(R"({"id": 6})"));
  EXPECT_FALSE(plain.music);
  EXPECT_EQ(plain.sticker.title, QStringLiteral("Музыка"));
  EXPECT_EQ(plain.name, QStringLiteral("История"));
  EXPECT_TRUE(StoryRecord{}.isEmpty());
}

// What the viewer opens: the source as written, for a story that is not a
// video the preview when it has none (the URL rule is the viewer's).
TEST(StoryRecords, TheOpenedAddressTheKindAndTheTime) {
  const struct {
    const char* story;
    const char* address;
    bool photo;
    bool video;
  } cases[] = {
      {R"({"type": "photo", "source": "https://a.example/p.jpg", "preview": "https://b.example"})",
       "https://a.example/p.jpg", true, false},
      {R"({"type": "photo", "preview": "https://b.example/p.jpg"})", "https://b.example/p.jpg",
       true, false},
      {R"({"type": "photo", "source": "http://clear.example/p.jpg"})", "http://clear.example/p.jpg",
       true, false},
      {R"({"type": "video", "preview": "https://b.example/p.jpg"})", "", false, true},
      {R"({"type": "text", "source": 7})", "7", false, false},
      {R"({})", "", false, false},
  };
  // A photo with an http source keeps that address here, although the source field would be empty
  // for it, and a preview is used only when no source is written. A video without a source stays
  // empty, so its still picture is never opened as a video.
  for (const auto& c : cases) {
    const StoryRecord story = StoryRecord::read(json(c.story));
    EXPECT_EQ(story.mediaAddress, QString::fromUtf8(c.address)) << c.story;
    EXPECT_EQ(story.photo, c.photo) << c.story;
    EXPECT_EQ(story.video, c.video) << c.story;
  }
  const StoryRecord story =
      StoryRecord::read(json(R"({"id": 12, "duration": "40", "views_count": "3 тыс."})"));
  EXPECT_EQ(story.id, QStringLiteral("12"));
  // The text "40" is read as a number first and then held to the upper limit of 30.
  EXPECT_EQ(story.durationSeconds, 30);
  EXPECT_EQ(story.viewsCount, 0);
  EXPECT_EQ(story.viewsText, QStringLiteral("3 тыс."));
  EXPECT_EQ(StoryRecord::read(json("{}")).viewsText, QStringLiteral("0"));
  EXPECT_EQ(StoryRecord::read(json("{}")).durationSeconds, 6);
}

// A vote's answer and a viewers page's total go into the map as well, so the
// next host action sends what the viewer shows; the rest stays as it came.
TEST(StoryRecords, RewritesKeepTheMapAndTheFieldsTogether) {
  const StoryRecord story = StoryRecord::read(
      json(R"({"id": "4", "extra": {"keep": 1}, "views_count": 2, "poll": {"votes": [3, 4]}})"));
  // "5" is read as the number 5 for the fields, while the unknown key "more" has to survive in the
  // poll's own map.
  const StoryPoll poll = StoryPoll::read(json(R"({"votes": [3, "5"], "voted": 2, "more": "x"})"));
  EXPECT_EQ(poll.votes, QList<qint64>({3, 5}));
  EXPECT_EQ(poll.voted, 2);
  // Each with… call returns a new record and leaves its source alone, so the steps can be chained.
  // Every later check also confirms that earlier changes, such as the vote, were carried along.
  const StoryRecord voted = story.withPoll(poll);
  EXPECT_EQ(voted.poll.count(2), 5);
  EXPECT_EQ(voted.poll.voted, 2);
  EXPECT_EQ(storyPoll(voted.map).voted, 2);
  EXPECT_EQ(voted.map.value("poll").toObject().value("more"), QJsonValue("x"));
  EXPECT_EQ(voted.map.value("extra"), story.map.value("extra"));
  const StoryRecord counted = voted.withViewsCount(9);
  EXPECT_EQ(counted.viewsCount, 9);
  EXPECT_EQ(counted.viewsText, QStringLiteral("9"));
  EXPECT_EQ(storyViewsCount(counted.map), 9);
  EXPECT_EQ(counted.poll.voted, 2);
  EXPECT_EQ(story.viewsCount, 2);  // the original is left as it was
  const StoryRecord seen = counted.withSeen();
  EXPECT_TRUE(storySeen(seen.map));
  EXPECT_EQ(seen.viewsCount, 9);
  EXPECT_EQ(seen.map.value("extra"), story.map.value("extra"));
  // Marking the copy as seen must not reach back into the record it was made from.
  EXPECT_FALSE(storySeen(counted.map));
}

TEST(StoryRecords, MusicTracksAndViewerRows) {
  const StoryMusicTrack named =
      StoryMusicTrack::read(json(R"({"id": 3, "provider": "mavu", "title": "", "artist": 5})"));
  // An empty title that was sent differs from one that is null or missing: the first is an empty
  // string, the others are unset. The map keeps the id as the number 3, the type it came with.
  EXPECT_EQ(named.title, QString());
  EXPECT_EQ(named.artist, QStringLiteral("5"));
  EXPECT_EQ(named.map.value("id"), QJsonValue(3));
  EXPECT_EQ(StoryMusicTrack::read(json(R"({"title": null})")).title, std::nullopt);
  EXPECT_EQ(StoryMusicTrack::read(json("{}")).title, std::nullopt);

  const StoryViewerRow row =
      readStoryViewer(json(R"({"user_id": 1003, "user_name": "ivan", "verified": "1"})"));
  EXPECT_EQ(row.userId, QStringLiteral("1003"));
  EXPECT_EQ(row.name, QStringLiteral("ivan"));
  EXPECT_FALSE(row.verified);
  EXPECT_EQ(readStoryViewer(json("{}")).userId, QString());
}

TEST(StoryRecords, BackgroundsAndRussianPlural) {
  ASSERT_EQ(storyBackgrounds().size(), 8);
  EXPECT_EQ(storyBackgrounds().first().name, QStringLiteral("aurora"));
  EXPECT_EQ(storyBackground(QStringLiteral("peach")).colours[1], QColor(0xFFE87775u));
  // Names are compared with case, and an unknown one falls back to the first background instead of
  // failing.
  EXPECT_EQ(storyBackground(QStringLiteral("Peach")).name, QStringLiteral("aurora"));
  const struct {
    qint64 n;
    int form;
  } plurals[] = {{0, 2},  {1, 0},  {2, 1},  {3, 1},   {5, 2},  {11, 2},
                 {14, 2}, {21, 0}, {22, 1}, {112, 2}, {101, 0}};
  // Form 0 is for numbers ending in 1, form 1 for those ending in 2 to 4, and form 2 for the rest.
  // The last two digits come first: 11 and 14 take form 2 despite their endings, and so does 112,
  // whose last two digits are 12, while 101 takes form 0.
  for (const auto& c : plurals) EXPECT_EQ(russianPluralForm(c.n), c.form) << c.n;
}

TEST(StoryFilters, PixelsMatchTheTable) {
  // The mono row agrees with Rec. 709 weights: 0.2126 · 200 + 0.7152 · 100 + 0.0722 · 50 = 117.65,
  // rounded to 118. The fade row agrees with white laid over at alpha 68 of 255: 100 · 187 / 255 +
  // 68 = 141.33, so 141. The dark noir row and the pure red vivid row check that results are held
  // within 0–255.
  const struct {
    const char* name;
    QRgb in;
    QRgb out;
  } cases[] = {
      {"mono", qRgb(200, 100, 50), qRgb(118, 118, 118)},
      {"noir", qRgb(100, 100, 100), qRgb(92, 92, 92)},
      {"noir", qRgb(10, 10, 10), qRgb(0, 0, 0)},
      {"vivid", qRgb(200, 100, 50), qRgb(224, 98, 35)},
      {"vivid", qRgb(255, 0, 0), qRgb(255, 0, 0)},
      {"warm", qRgb(128, 128, 128), qRgb(146, 129, 116)},
      {"cool", qRgb(30, 200, 90), qRgb(26, 201, 110)},
      {"fade", qRgb(0, 100, 255), qRgb(68, 141, 255)},
      {"vintage", qRgb(10, 60, 240), qRgb(10, 54, 237)},
      {"dramatic", qRgb(64, 200, 128), qRgb(44, 184, 99)},
  };
  for (const auto& c : cases) {
    const StoryFilter* filter = storyViewerFilter(QString::fromLatin1(c.name));
    ASSERT_NE(filter, nullptr) << c.name;
    EXPECT_EQ(filterStoryPixel(*filter, c.in), c.out) << c.name;
    // The picture path (tables for opaque pixels) gives the same value.
    QImage one(1, 1, QImage::Format_ARGB32);
    one.setPixel(0, 0, c.in);
    EXPECT_EQ(applyStoryFilter(one, filter).pixel(0, 0), c.out) << c.name;
  }
  // Lookup is exact, with no trimming or change of case, and an unknown name gives a null pointer,
  // so callers have to check before dereferencing.
  EXPECT_EQ(storyViewerFilter(QStringLiteral("Mono")), nullptr);
  EXPECT_EQ(storyViewerFilter(QStringLiteral(" mono")), nullptr);
  EXPECT_EQ(storyViewerFilter(QString()), nullptr);
  ASSERT_EQ(storyFilters().size(), 9);
  EXPECT_EQ(storyFilters().at(4).label, QStringLiteral("Ч/Б"));

  // The picture path's tables agree with the pixel formula everywhere, for
  // opaque and translucent pixels alike.
  QImage picture(64, 32, QImage::Format_ARGB32);
  // Red and green rise along the axes while blue is scattered. The upper 16 rows are opaque and
  // the lower 16 take alpha from 0 to 252, so both paths are covered. The format stores straight
  // alpha, so colours under a low alpha are not rounded away.
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x)
      picture.setPixel(x, y, qRgba(x * 4, y * 8, (x * 37 + y * 11) % 256, y < 16 ? 255 : x * 4));
  }
  for (const StoryFilter& each : storyFilters()) {
    const QImage out = applyStoryFilter(picture, &each);
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        // Stops at the first difference, since one wrong table entry could otherwise report
        // hundreds of pixels.
        ASSERT_EQ(out.pixel(x, y), filterStoryPixel(each, picture.pixel(x, y)))
            << each.name.toStdString() << " at " << x << "," << y;
      }
    }
  }

  // Straight alpha: a transparent pixel stays transparent under a matrix, and a
  // blend over it shows the blend colour's own alpha.
  EXPECT_EQ(qAlpha(filterStoryPixel(*storyViewerFilter(QStringLiteral("mono")), qRgba(9, 9, 9, 0))),
            0);
  EXPECT_EQ(qAlpha(filterStoryPixel(*storyViewerFilter(QStringLiteral("fade")), qRgba(0, 0, 0, 0))),
            0x44);
}

// The picture path sums a matrix row in fixed point and falls back to the
// exact sum near a half level: across the colour cube (and translucent
// pixels) it gives the pixel formula's levels, never one off.
TEST(StoryFilters, TheMatrixPassGivesTheFormulasLevelsAcrossTheColourCube) {
  QImage cube(256, 264, QImage::Format_ARGB32);
  for (int y = 0; y < cube.height(); ++y) {
    for (int x = 0; x < cube.width(); ++x) {
      // The index is split into three base-41 digits, each scaled by 6 with its own offset. Index
      // 1724 has the digits 2, 1 and 1, which gives red 17, green 9 and blue 7. The first 256 rows
      // are opaque, and the last 8 run alpha from 0 to 255 across the width.
      const int i = y * cube.width() + x;
      cube.setPixel(
          x, y,
          qRgba(i % 41 * 6 + 5, i / 41 % 41 * 6 + 3, i / 1681 % 41 * 6 + 1, y < 256 ? 255 : x));
    }
  }
  for (const StoryFilter& each : storyFilters()) {
    if (each.kind != StoryFilter::Kind::matrix) continue;
    const QImage out = applyStoryFilter(cube, &each);
    // Mismatches are counted so that a bad filter reports one total, which shows whether a few
    // levels or the whole cube are off.
    int wrong = 0;
    for (int y = 0; y < cube.height(); ++y) {
      for (int x = 0; x < cube.width(); ++x)
        wrong += out.pixel(x, y) != filterStoryPixel(each, cube.pixel(x, y)) ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0) << each.name.toStdString();
  }
}

TEST(StoryFilters, TheBackdropBlurFollowsAGaussianOfItsSigma) {
  // A black-to-white step: blurred, each point reads 255·Φ(distance / sigma).
  struct Case {
    int width;
    qreal sigma;
  };
  for (const Case c : {Case{480, 24}, Case{480, 6}, Case{960, 48}, Case{200, 2.5}}) {
    QImage step(c.width, 6, QImage::Format_RGB32);
    for (int x = 0; x < c.width; ++x) {
      for (int y = 0; y < 6; ++y)
        step.setPixel(x, y, x < c.width / 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    }
    const QImage blurred = mavu::stories::blurStoryBackdrop(step, c.sigma);
    // Has to stop here: a null image has width 0, and the scale below divides by it.
    ASSERT_FALSE(blurred.isNull());
    // The blur may return a smaller copy, so this is the number of source pixels per result pixel.
    // For width 960 and sigma 48, the limit of 8 allows a copy at most 160 pixels wide.
    const qreal scale = qreal(c.width) / blurred.width();
    EXPECT_LE(c.sigma / scale, 8) << "small copies carry a few pixels per sigma";
    int worst = 0;
    for (int i = 0; i < blurred.width(); ++i) {
      // The centre of result pixel i, measured in source pixels from the step. With a scale of 3
      // and a width of 480, pixel 80 lies at 80.5 · 3 - 240 = 1.5.
      const qreal x = (i + 0.5) * scale - c.width / 2.0;
      // Away from the picture's edges, which are held.
      if (std::abs(x) > c.width / 2.0 - 3 * c.sigma) continue;
      // Φ(z) is written as erfc(-z / √2) / 2. At the step itself this expects 127.5, and one sigma
      // to the right about 214.5.
      const qreal expected = 255 * 0.5 * std::erfc(-x / (c.sigma * std::sqrt(2.0)));
      worst = std::max(worst, std::abs(qRed(blurred.pixel(i, blurred.height() / 2)) -
                                       int(std::lround(expected))));
    }
    EXPECT_LE(worst, 10) << "sigma " << c.sigma;
  }
  EXPECT_TRUE(mavu::stories::blurStoryBackdrop(QImage(), 24).isNull());
  QImage dot(4, 4, QImage::Format_RGB32);
  dot.fill(Qt::red);
  EXPECT_EQ(mavu::stories::blurStoryBackdrop(dot, 0), dot);
  // NaN compares false with everything, so a test for sigma <= 0 alone would let it through to the
  // blur.
  EXPECT_EQ(mavu::stories::blurStoryBackdrop(dot, std::nan("")), dot);
}

TEST(StoryComposerRules, MediaTypeFromTheFirstBytes) {
  // At least 12 bytes are needed even where two would identify a JPEG. WAV shares the RIFF start
  // with WebP, so bytes 8 to 11 decide. HEIC, AVIF and MIF1 share "ftyp" with MP4, so the brand
  // after it decides. Some literals are split because the f of "ftyp" would otherwise be read as
  // another digit of the \x18 escape.
  const struct {
    const char* what;
    QByteArray bytes;
    std::optional<QString> type;
  } cases[] = {
      {"jpeg 12", bytes("\xFF\xD8", 12), QStringLiteral("image/jpeg")},
      {"jpeg 11", bytes("\xFF\xD8", 11), std::nullopt},
      {"png", bytes("\x89PNG", 16), QStringLiteral("image/png")},
      {"webp", bytes("RIFF\x10\0\0\0WEBP", 16), QStringLiteral("image/webp")},
      {"wav", bytes("RIFF\x10\0\0\0WAVE", 16), std::nullopt},
      {"mp4",
       bytes("\0\0\0\x18"
             "ftypisom",
             24),
       QStringLiteral("video/mp4")},
      {"quicktime without ftyp",
       bytes("\0\0\0\x08"
             "wide",
             24),
       std::nullopt},
      {"heic",
       bytes("\0\0\0\x18"
             "ftypheic",
             24),
       std::nullopt},
      {"avif",
       bytes("\0\0\0\x18"
             "ftypavif",
             24),
       std::nullopt},
      {"mif1",
       bytes("\0\0\0\x18"
             "ftypmif1",
             24),
       std::nullopt},
      {"text", bytes("hello world!", 12), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mavuStoryMediaType(c.bytes), c.type) << c.what;
}
