// The professional sections and pages over the local gateway: the compact
// critic section with its folded review, the full page opened from its
// banner, the singer's album filter and search, the failure labels, and the
// singer's tracks played through a stand-in of the music player.
#include <QtCore/QJsonArray>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "operations_fixture.h"
#include "screens/profile/professional_profile_screen.h"
#include "screens/profile/professional_profile_state.h"
#include "services/music/mavu_music_player.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_text_field.h"

namespace {

// The one gateway call the profile pages load from. Tests script its next answer and count its
// calls under this key.
const QString kProfessional = QStringLiteral("mavu/profile/professional");
// Milliseconds allowed for each wait. A wait ends as soon as its condition holds, so only a
// failing run spends the whole time.
constexpr int kWait = 20000;

// The id drives the other values: review 1 gets movie_id "101" and day 11, review 5 gets "105" and
// day 15. Keep ids between 0 and 20, or the day stops being a valid two-digit November day.
QJsonObject review(int id, const QString& title, const QString& text) {
  return QJsonObject{
      {"id", id},       {"movie_id", QString::number(100 + id)},
      {"title", title}, {"text", text},
      {"year", 2020},   {"time", QStringLiteral("2026-11-%1T10:00:00Z").arg(10 + id)}};
}

// The id is a number and the duration is text, while playerTrack gives its ids as text, so the
// page has to match the two kinds of record across JSON types. The duration "187" is 3 × 60 + 7
// seconds and reads 3:07 on a card.
QJsonObject track(int id, const QString& title, const QString& album) {
  return QJsonObject{
      {"id", id}, {"title", title}, {"artist", "Мария"}, {"album", album}, {"duration", "187"}};
}

// A track card's title and line from the record's fields: missing keys,
// numbers as text and nulls.
TEST(ProfessionalRules, TrackTitleAndLineFromTheRecord) {
  // Each row pairs a record with its expected title and line. A missing or null title falls back
  // to "Трек", but an empty one stays empty. A time is shown for positive whole seconds, as a
  // number or as text: 187 gives 3:07 and "65" gives 1:05, while 61.5, 0, "-5" and words give
  // none. Blank parts vanish together with their separator.
  const struct {
    const char* name;
    QJsonObject record;
    const char* title;
    const char* line;
  } cases[] = {
      {"full",
       {{"title", "Песня.MP3"}, {"artist", " Мария "}, {"album", "Зима"}, {"duration", 187}},
       "Песня",
       "Мария · Зима · 3:07"},
      {"missing", {}, "Трек", ""},
      {"null", {{"title", QJsonValue::Null}, {"duration", QJsonValue::Null}}, "Трек", ""},
      {"empty title", {{"title", ""}}, "", ""},
      {"numbers as text", {{"title", 42}, {"duration", "65"}}, "42", "1:05"},
      {"fraction of a second", {{"duration", 61.5}}, "Трек", ""},
      {"no time", {{"duration", 0}, {"album", "  "}}, "Трек", ""},
      {"negative time", {{"duration", "-5"}}, "Трек", ""},
      {"words for a time", {{"duration", "долго"}}, "Трек", ""},
  };
  for (const auto& c : cases) {
    const MavuTrackRecord record(c.record);
    // The expected strings are UTF-8 bytes, so they go through fromUtf8; the row's name is printed
    // on a mismatch because the loop hides which row failed.
    EXPECT_EQ(mavu::professional::trackTitle(record), QString::fromUtf8(c.title)) << c.name;
    EXPECT_EQ(mavu::professional::trackLine(record), QString::fromUtf8(c.line)) << c.name;
  }
  // The search looks in the title as sent, a numeric one included.
  const QList<MavuTrackRecord> tracks{MavuTrackRecord({{"title", 1999}}),
                                      MavuTrackRecord({{"artist", "1999"}}),
                                      MavuTrackRecord({{"title", QJsonValue::Null}})};
  // Both the numeric title 1999 and the artist "1999" contain "199", which makes two. The missing
  // album argument leaves the album filter off.
  EXPECT_EQ(mavu::professional::shownTracks(tracks, QStringLiteral("199"), std::nullopt).size(), 2);
  // The second and third tracks would be shown as "Трек", yet the search must not find them by
  // that placeholder.
  EXPECT_EQ(mavu::professional::shownTracks(tracks, QStringLiteral("трек"), std::nullopt).size(),
            0);
}

// What the stand-in player announces.
class PlaybackSignals : public QObject {
  Q_OBJECT

 Q_SIGNALS:
  void changed();
  void moved(std::chrono::milliseconds position);
  // Ends a held refresh. An emission that comes before the refresh has started waiting is lost, so
  // tests first wait for `refreshes` to rise.
  void released();
};

// The music player as the profile pages see it: a track list, the current
// index, the playing flag and position, and every call recorded. A held
// refresh waits until `releaseRefresh`.
class FakePlayback : public MavuMusicPlayback {
 public:
  // One recorded playCollection call. Both members count in the player's own `list`: `start` is
  // the list index of the first track to play, not a place within `indices`.
  struct Collection {
    QList<int> indices;
    int start;
  };

  QCoro::Task<> refresh() override {
    // Counted before the hold, so a test can tell that the refresh has been reached while it is
    // still waiting.
    ++refreshes;
    if (holdRefresh) {
      auto released = mavuSignalOrGone(&_signals, &PlaybackSignals::released);
      co_await std::move(released);
    }
    // The list is replaced only after the hold; until then the page keeps seeing the old one. A
    // track missing from `catalogue` is still unknown afterwards.
    list = catalogue;
    changedNow();
  }
  // Does nothing and leaves no record, so a page that started its tracks this way would fail the
  // checks on `collections`.
  QCoro::Task<> playIndex(int, std::optional<std::chrono::microseconds>) override { co_return; }
  QCoro::Task<> playCollection(QList<int> indices, int start, bool,
                               std::optional<std::chrono::microseconds>) override {
    // Recorded before the outcome is decided, so failed starts count as well.
    collections.append({indices, start});
    // Copies `failNext` without clearing it: starts keep failing until the test resets it, and a
    // start with no failure set wipes the previous error. On failure the index and the playing
    // flag stay as they were.
    failure = failNext;
    if (!failure) {
      index = start;
      isPlaying = true;
    }
    changedNow();
    co_return;
  }
  QCoro::Task<> toggle() override {
    ++toggles;
    // Flips the flag whatever the index is; the count lets tests tell a pause from a new start.
    isPlaying = !isPlaying;
    changedNow();
    co_return;
  }
  QCoro::Task<bool> playStatusTrack(QString) override { co_return false; }
  QString currentTitle() const override { return {}; }
  const QList<QJsonObject>& tracks() const override { return list; }
  const QJsonObject* current() const override {
    // Null before the first start, when the index is -1, and when the index lies past the end of a
    // shortened list. The pointer leads into `list`, so it must not be kept across a refresh.
    return index >= 0 && index < list.size() ? &list.at(index) : nullptr;
  }
  // Made from `list` on each call: the suites set the list directly.
  const QList<MavuTrackRecord>& records() const override {
    // Refilled in a member because the interface returns a reference. Each call replaces the
    // elements, so references and pointers from an earlier call are no longer valid.
    shown.clear();
    for (const QJsonObject& map : list) shown.emplaceBack(map);
    return shown;
  }
  const MavuTrackRecord* currentRecord() const override {
    // Goes through records(), so asking for the current record also rebuilds `shown` and ends the
    // life of records handed out before.
    const QList<MavuTrackRecord>& all = records();
    return index >= 0 && index < all.size() ? &all.at(index) : nullptr;
  }
  bool playing() const override { return isPlaying; }
  std::chrono::milliseconds position() const override { return at; }
  std::chrono::milliseconds duration() const override { return length; }
  const std::optional<QString>& error() const override { return failure; }
  QMetaObject::Connection onChange(QObject* context, std::function<void()> slot) override {
    // The context object bounds the connection: when it is destroyed, Qt disconnects the slot, so
    // a page that has gone is not called.
    return QObject::connect(&_signals, &PlaybackSignals::changed, context, std::move(slot));
  }
  QMetaObject::Connection onPositionChange(
      QObject* context, std::function<void(std::chrono::milliseconds)> slot) override {
    return QObject::connect(&_signals, &PlaybackSignals::moved, context, std::move(slot));
  }

  // The slots run directly within this call on the same thread, which lets tests check some
  // widgets right after it without waiting.
  void changedNow() { Q_EMIT _signals.changed(); }
  void moveTo(std::chrono::milliseconds position) {
    // Stored before the signal, so a slot that asks for position() gets the same value as its
    // argument.
    at = position;
    Q_EMIT _signals.moved(position);
  }
  void releaseRefresh() { Q_EMIT _signals.released(); }

  // What the player knows now. `catalogue` is what a refresh puts in its place, so the two
  // together script a reload that does or does not find a track.
  QList<QJsonObject> list;
  QList<QJsonObject> catalogue;
  // Mutable because records() is const in the interface but has to rebuild this list.
  mutable QList<MavuTrackRecord> shown;
  // An index into `list`; -1 means that nothing is current.
  int index = -1;
  bool isPlaying = false;
  std::chrono::milliseconds at{0};
  std::chrono::milliseconds length{0};
  // The error the pages see now, set by the latest start from `failNext`.
  std::optional<QString> failure;
  std::optional<QString> failNext;
  bool holdRefresh = false;
  int refreshes = 0;
  int toggles = 0;
  QList<Collection> collections;

 private:
  PlaybackSignals _signals;
};

// The id is text here and doubles as the title; the professional records carry numeric ids.
QJsonObject playerTrack(const QString& id) { return QJsonObject{{"id", id}, {"title", id}}; }

class ProfessionalPages : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }

  // The compact section of one role inside a page stack, loaded; with
  // `player` its tracks play there.
  ProfessionalProfilePage* openSection(const QString& role, const QJsonArray& items,
                                       FakePlayback* player = nullptr) {
    // Scripted before the page exists, because creating and pushing it sets off the load that
    // takes this single answer.
    answerDataOnce(kProfessional, QJsonObject{{"role", role}, {"items", items}});
    // Replaces the stack of an earlier call and destroys it with its pages, so section and full
    // page pointers from before must not be used again.
    stack = std::make_unique<MavuPageStack>(new QWidget);
    // The width decides how review text wraps, and the critic test's folded review depends on it.
    stack->resize(520, 900);
    stack->show();
    // Stays empty without a player, and the page then shows no play buttons.
    MavuMusicPlaybackSource playback;
    if (player) playback = [player]() -> MavuMusicPlayback* { return player; };
    auto* page = new ProfessionalProfilePage(
        new ProfessionalProfileState(MavuProfileOperations(api()), QStringLiteral("1004"),
                                     QStringLiteral("Мария"), role, playback),
        true, {});
    stack->push(page);
    // The end of loading comes first and the rebuilt content a turn of the event loop later, so
    // both are awaited. A timeout returns null, since the fatal ASSERT macros work only in
    // functions returning void; callers must assert the pointer.
    if (!QTest::qWaitFor([page] { return !page->state().loading(); }, kWait)) return nullptr;
    if (!waitShown(page, "professionalContent", 1)) return nullptr;
    return page;
  }

  // The full page a section's banner opens, answered with `items`.
  QWidget* openFull(QWidget* section, const QString& role, const QJsonArray& items) {
    // Has to come before the click, since the full page makes its own request as it opens.
    answerDataOnce(kProfessional, QJsonObject{{"role", role}, {"items", items}});
    QTest::mouseClick(section->findChild<QWidget*>(QStringLiteral("roleBanner-") + role),
                      Qt::LeftButton);
    // The page is on top here, but its answer may still be on the way, so callers wait for the
    // cards themselves.
    const bool opened = QTest::qWaitFor(
        [this] { return stack->top() && stack->top()->objectName() == "professionalPage"; }, kWait);
    return opened ? stack->top() : nullptr;
  }

  template <typename T = QWidget>
  static QList<T*> shownChildren(QWidget* root, const char* name) {
    QList<T*> out;
    for (T* widget : root->findChildren<T*>(QString::fromLatin1(name))) {
      // Visibility is judged relative to `root`, so hidden widgets such as a button replaced by a
      // spinner are left out, whether or not the root itself is on screen.
      if (widget->isVisibleTo(root)) out << widget;
    }
    return out;
  }

  // A rebuilt content shows on the next turn of the event loop.
  static bool waitShown(QWidget* root, const char* name, qsizetype count) {
    // Waits for an equal count, so a surplus widget fails the wait just as a missing one does.
    return QTest::qWaitFor([&] { return shownChildren(root, name).size() == count; }, kWait);
  }

  // Owns the pages under test; the raw pointers in the tests are good only while this stack lives.
  std::unique_ptr<MavuPageStack> stack;
};

}  // namespace

TEST_F(ProfessionalPages, TheCriticSectionShowsTheLatestReviewFoldedAndOpensTheFullPage) {
  const QString longText =
      QString(QStringLiteral("Очень длинная рецензия о фильме. ")).repeated(40);
  QJsonArray items;
  for (int i = 1; i <= 5; ++i) {
    // Only the first review is long enough to fold, so the section's fold button can belong to no
    // other text.
    items.append(review(i, QStringLiteral("Фильм %1").arg(i), i == 1 ? longText : "Коротко"));
  }
  ProfessionalProfilePage* section = openSection(QStringLiteral("critic"), items);
  ASSERT_NE(section, nullptr);
  ASSERT_TRUE(waitShown(section, "reviewCard", 1));
  const auto cards = shownChildren(section, "reviewCard");
  // The expected card is the first item as sent, although its time is the earliest of the five.
  EXPECT_EQ(shownChildren<QLabel>(cards.first(), "reviewTitle").first()->text(),
            QStringLiteral("Фильм 1"));
  // Three lines at this width, then the whole text and back.
  ASSERT_TRUE(QTest::qWaitFor(
      [section] { return shownChildren<QPushButton>(section, "reviewToggle").size() == 1; },
      kWait));
  auto toggles = shownChildren<QPushButton>(section, "reviewToggle");
  auto* text = shownChildren<QLabel>(section, "reviewText").first();
  EXPECT_EQ(toggles.first()->text(), QString::fromUtf8("Читать полностью"));
  EXPECT_NE(text->text(), longText.trimmed());
  // The same button and label pointers are used after each click, so the card has to change them
  // in place; a rebuilt card would leave them dangling.
  toggles.first()->click();
  EXPECT_EQ(toggles.first()->text(), QString::fromUtf8("Свернуть"));
  // The button's label changes with the click, but the text may follow on a later turn, hence the
  // wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return text->text() == longText; }, kWait))
      << text->text().toStdString();
  toggles.first()->click();
  EXPECT_EQ(toggles.first()->text(), QString::fromUtf8("Читать полностью"));

  // The banner opens the full page: every review, whole, and the order.
  answerDataOnce(kProfessional, QJsonObject{{"role", "critic"}, {"items", items}});
  // Taken before the click, so the wait below can show that opening the full page made one request
  // of its own instead of reusing the section's items.
  const qsizetype calls = callCount(kProfessional);
  auto* banner = section->findChild<QWidget*>(QStringLiteral("roleBanner-critic"));
  ASSERT_NE(banner, nullptr);
  QTest::mouseClick(banner, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [this] { return stack->top() && stack->top()->objectName() == "professionalPage"; }, kWait));
  QWidget* full = stack->top();
  ASSERT_TRUE(QTest::qWaitFor([&] { return callCount(kProfessional) == calls + 1; }, kWait));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return shownChildren(full, "reviewCard").size() == 5; }, kWait));
  // Even the long first review has no fold button here.
  EXPECT_TRUE(shownChildren<QPushButton>(full, "reviewToggle").isEmpty());
  auto* order = full->findChild<QComboBox*>(QStringLiteral("reviewOrder"));
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->count(), 3);
  EXPECT_EQ(order->itemText(0), QString::fromUtf8("Сначала новые"));
}

TEST_F(ProfessionalPages, TheSingersAlbumsJoinBlankVariantsAndASearchMayMatchNothing) {
  // Tracks 1 and 2 name the same album, one with spaces around it; tracks 3 and 4 have none. The
  // ".mp3" ending must disappear from the shown title.
  const QJsonArray items{track(1, QStringLiteral("Первая.mp3"), QStringLiteral(" Альбом ")),
                         track(2, QStringLiteral("Вторая"), QStringLiteral("Альбом")),
                         track(3, QStringLiteral("Третья"), QString()),
                         track(4, QStringLiteral("Четвёртая"), QString())};
  ProfessionalProfilePage* section = openSection(QStringLiteral("singer"), items);
  ASSERT_NE(section, nullptr);
  // Three tracks in the section, the first featured with its label.
  ASSERT_TRUE(waitShown(section, "trackCard", 3));
  const auto cards = shownChildren(section, "trackCard");
  EXPECT_EQ(shownChildren<QLabel>(cards.first(), "trackTitle").first()->text(),
            QStringLiteral("Первая"));
  EXPECT_EQ(shownChildren<QLabel>(cards.first(), "trackLine").first()->text(),
            QString::fromUtf8("Мария · Альбом · 3:07"));

  QWidget* full = openFull(section, QStringLiteral("singer"), items);
  ASSERT_NE(full, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownChildren(full, "trackCard").size() == 4; }, kWait));
  auto* albums = full->findChild<QComboBox*>(QStringLiteral("albumFilter"));
  ASSERT_NE(albums, nullptr);
  // One entry for all albums and one for "Альбом": the padded name joins the plain one, and a
  // blank album gets no entry.
  ASSERT_EQ(albums->count(), 2);
  EXPECT_EQ(albums->itemText(0), QString::fromUtf8("Все альбомы"));
  EXPECT_EQ(albums->itemText(1), QStringLiteral("Альбом"));
  albums->setCurrentIndex(1);
  // setCurrentIndex does not emit activated(), which Qt reserves for the user's choice, so the
  // test emits it to act as one.
  Q_EMIT albums->activated(1);
  EXPECT_TRUE(waitShown(full, "trackCard", 2));
  albums->setCurrentIndex(0);
  Q_EMIT albums->activated(0);
  // The first entry lifts the filter, and the two tracks without an album return. The search below
  // needs this, as its match is one of them.
  EXPECT_TRUE(waitShown(full, "trackCard", 4));

  auto* search = full->findChild<MavuTextField*>(QStringLiteral("professionalSearch"));
  ASSERT_NE(search, nullptr);
  search->setText(QStringLiteral("нет такого"));
  ASSERT_TRUE(waitShown(full, "professionalNoMatch", 1));
  EXPECT_TRUE(shownChildren(full, "trackCard").isEmpty());
  // Upper case finds "Третья", so the search ignores case for Cyrillic letters and matches part of
  // a title.
  search->setText(QStringLiteral("ТРЕТЬ"));
  EXPECT_TRUE(waitShown(full, "trackCard", 1));
}

TEST_F(ProfessionalPages, AFailureNamesItselfAndItsButtonLoadsAgain) {
  const struct {
    int status;
    const char* label;
  } cases[] = {{404, "Раздел недоступен · Проверить снова"},
               {503, "Не удалось загрузить · Повторить"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The label follows the status, not the message: "нет" from the body appears in neither
    // expected text.
    answerOnce(kProfessional, QJsonObject{{"status", "error"}, {"message", QStringLiteral("нет")}},
               c.status);
    stack = std::make_unique<MavuPageStack>(new QWidget);
    stack->show();
    auto* page = new ProfessionalProfilePage(
        new ProfessionalProfileState(MavuProfileOperations(api()), QStringLiteral("1004"),
                                     QStringLiteral("Мария"), QStringLiteral("critic")),
        true, {});
    stack->push(page);
    ASSERT_TRUE(QTest::qWaitFor([page] { return !page->state().loading(); }, kWait));
    ASSERT_TRUE(waitShown(page, "professionalRetry", 1));
    auto retry = shownChildren<QPushButton>(page, "professionalRetry");
    EXPECT_EQ(retry.first()->text(), QString::fromUtf8(c.label));
    // Only one failure was scripted, so this second load gets the gateway's ordinary answer, which
    // has no items and shows the empty section.
    retry.first()->click();
    // Loading is already over before the click, so the wait also asks for the error to be gone;
    // otherwise it could end on the old state.
    ASSERT_TRUE(QTest::qWaitFor(
        [page] { return !page->state().loading() && !page->state().error(); }, kWait));
    EXPECT_TRUE(waitShown(page, "professionalEmpty", 1));
  }
}

// The singer's tracks through the music player: the listen button starts the
// whole result from its first track, the player's current track shows its
// pause button, tint and progress, its own button pauses it, and a track the
// player does not know after reloading says so.
TEST_F(ProfessionalPages, TheSingersTracksPlayThroughTheMusicPlayer) {
  const QJsonArray items{track(1, QStringLiteral("Первая"), QStringLiteral("А")),
                         track(2, QStringLiteral("Вторая"), QStringLiteral("А")),
                         track(3, QStringLiteral("Третья"), QString()),
                         track(4, QStringLiteral("Четвёртая"), QString())};
  FakePlayback player;
  // The player's list in its own order; track 4 is not in its catalogue.
  player.list = {playerTrack("2"), playerTrack("1"), playerTrack("7"), playerTrack("3")};
  player.catalogue = player.list;
  // The progress bar needs a length to measure against; with the default of zero there would be no
  // meaningful fraction.
  player.length = std::chrono::milliseconds(187000);
  ProfessionalProfilePage* section = openSection(QStringLiteral("singer"), items, &player);
  ASSERT_NE(section, nullptr);
  ASSERT_TRUE(waitShown(section, "trackCard", 3));
  auto listen = shownChildren<QPushButton>(section, "listenTracks");
  ASSERT_EQ(listen.size(), 1);
  EXPECT_EQ(listen.first()->text(), QString::fromUtf8("Слушать треки"));
  const auto cards = shownChildren(section, "trackCard");
  // Looks the button up afresh on each use, so a replaced button does no harm. With no visible
  // button value(0) gives null, which is why the first use is asserted.
  auto playButton = [&](int card) {
    return shownChildren<MavuIconButton>(cards.at(card), "trackPlay").value(0);
  };
  ASSERT_NE(playButton(0), nullptr);
  EXPECT_EQ(playButton(0)->toolTip(), QString::fromUtf8("Воспроизвести"));
  // No track is current yet, so even the first card has no bar.
  EXPECT_TRUE(shownChildren(cards.at(0), "trackProgress").isEmpty());

  // The whole result (all four, not the three shown), the known ones in its
  // order, from the first track.
  listen.first()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !section->state().startingId(); }, kWait));
  ASSERT_EQ(player.collections.size(), 1);
  // The result's order is 1, 2, 3, 4. In the player's list "1" is at 1, "2" at 0 and "3" at 3;
  // track 4 is unknown and dropped, and "7" is not part of the result.
  EXPECT_EQ(player.collections.first().indices, (QList<int>{1, 0, 3}));
  // The list index of track 1, which is also the first entry of the indices.
  EXPECT_EQ(player.collections.first().start, 1);
  EXPECT_EQ(player.refreshes, 0);  // the player knew the first track

  // Track 1 is current and playing: pause, and the bar follows the position.
  EXPECT_EQ(playButton(0)->iconName(), QStringLiteral("pause"));
  EXPECT_EQ(playButton(0)->toolTip(), QString::fromUtf8("Пауза"));
  auto bars = shownChildren<QProgressBar>(cards.at(0), "trackProgress");
  ASSERT_EQ(bars.size(), 1);
  EXPECT_EQ(bars.first()->accessibleName(), QString::fromUtf8("Ход воспроизведения"));
  player.moveTo(std::chrono::milliseconds(93500));
  // 93500 of 187000 ms is half, and the bar runs to 1000, so it reads 500.
  EXPECT_EQ(bars.first()->value(), 500);
  player.moveTo(std::chrono::milliseconds(400000));
  // A position past the length is held at the full 1000.
  EXPECT_EQ(bars.first()->value(), 1000);
  EXPECT_TRUE(shownChildren(cards.at(1), "trackProgress").isEmpty());

  // Its own button pauses it instead of starting it again.
  playButton(0)->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.toggles == 1; }, kWait));
  // Still one start: pressing the current track's button toggled the player and did not build a
  // new collection.
  EXPECT_EQ(player.collections.size(), 1);
  EXPECT_EQ(playButton(0)->iconName(), QStringLiteral("play_arrow"));
  // The listen button restarts even the current track.
  listen.first()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.collections.size() == 2; }, kWait));
  // No second toggle, so the listen button went through a new start although track 1 was current.
  EXPECT_EQ(player.toggles, 1);

  // Another track within the result, from its own place.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !section->state().startingId(); }, kWait));
  playButton(1)->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.collections.size() == 3; }, kWait));
  EXPECT_EQ(player.collections.last().indices, (QList<int>{1, 0, 3}));
  // Track 2 is at 0 in the player's list; the indices stay the same and only the starting point
  // moves.
  EXPECT_EQ(player.collections.last().start, 0);
}

TEST_F(ProfessionalPages, OneStartAtATimeAndItsFailuresAreSnackBars) {
  const QJsonArray items{track(1, QStringLiteral("Первая"), QString()),
                         track(4, QStringLiteral("Четвёртая"), QString())};
  FakePlayback player;
  player.list = {playerTrack("1")};
  player.catalogue = player.list;
  ProfessionalProfilePage* section = openSection(QStringLiteral("singer"), items, &player);
  ASSERT_NE(section, nullptr);
  ASSERT_TRUE(waitShown(section, "trackCard", 2));
  const auto cards = shownChildren(section, "trackCard");
  // Found without the visibility filter and kept, because the fourth button is hidden during its
  // start and checked again afterwards.
  auto* first = cards.at(0)->findChild<MavuIconButton*>(QStringLiteral("trackPlay"));
  auto* fourth = cards.at(1)->findChild<MavuIconButton*>(QStringLiteral("trackPlay"));
  auto* listen = section->findChild<QPushButton*>(QStringLiteral("listenTracks"));
  ASSERT_TRUE(first && fourth && listen);

  // Track 4 is unknown: the catalogue reloads (held here); meanwhile its
  // button is a spinner, every button is disabled and a second press does
  // nothing.
  player.holdRefresh = true;
  fourth->click();
  // The count rises before the hold, so from here the start is known to be suspended inside the
  // refresh.
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.refreshes == 1; }, kWait));
  EXPECT_EQ(section->state().startingId(), std::optional<QString>(QStringLiteral("4")));
  EXPECT_FALSE(fourth->isVisibleTo(section));
  EXPECT_EQ(shownChildren(cards.at(1), "trackStarting").size(), 1);
  EXPECT_FALSE(first->isEnabled());
  EXPECT_FALSE(listen->isEnabled());
  // Calls the state directly, since a disabled button would swallow a click. Track 1 is known to
  // the player, so without the state's own guard this would record a collection, which is checked
  // below.
  mavuLaunch(&section->state(),
             section->state().play(QStringLiteral("1"),
                                   {MavuTrackRecord(track(1, QStringLiteral("Первая"), {}))}),
             "second start");
  // The reloaded catalogue still lacks track 4, so the start ends without reaching playCollection.
  player.releaseRefresh();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !section->state().startingId(); }, kWait));
  EXPECT_TRUE(player.collections.isEmpty());
  EXPECT_EQ(player.toggles, 0);
  auto* snack = stack->window()->findChild<MavuSnackBar*>();
  ASSERT_NE(snack, nullptr);
  EXPECT_EQ(snack->text(), QString::fromUtf8("Этот трек сейчас недоступен."));
  EXPECT_TRUE(fourth->isVisibleTo(section));
  EXPECT_TRUE(first->isEnabled());
  EXPECT_TRUE(listen->isEnabled());

  // The player's own failure text after a start.
  player.holdRefresh = false;
  player.failNext = QString::fromUtf8("Не удалось воспроизвести: нет звука");
  // Track 1 is known, so this start needs no refresh; it reaches the player, is recorded and then
  // fails there.
  first->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.collections.size() == 1; }, kWait));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Looked up on every turn, as the earlier snack bar may still be there or may have been
        // replaced.
        auto* shown = stack->window()->findChild<MavuSnackBar*>();
        return shown && shown->text() == QString::fromUtf8("Не удалось воспроизвести: нет звука");
      },
      kWait));
}

TEST_F(ProfessionalPages, ANarrowedResultIsASelectionAndNoPlayerMeansNoPlayButtons) {
  const QJsonArray items{track(1, QStringLiteral("Первая"), QStringLiteral("Альбом")),
                         track(2, QStringLiteral("Вторая"), QString())};
  FakePlayback player;
  // The catalogue stays empty, so a needless refresh would wipe the list; the check for zero
  // refreshes below guards this.
  player.list = {playerTrack("1"), playerTrack("2")};
  ProfessionalProfilePage* section = openSection(QStringLiteral("singer"), items, &player);
  ASSERT_NE(section, nullptr);
  QWidget* full = openFull(section, QStringLiteral("singer"), items);
  ASSERT_NE(full, nullptr);
  ASSERT_TRUE(waitShown(full, "trackCard", 2));
  auto* search = full->findChild<MavuTextField*>(QStringLiteral("professionalSearch"));
  ASSERT_NE(search, nullptr);
  search->setText(QStringLiteral("втор"));
  ASSERT_TRUE(waitShown(full, "trackCard", 1));
  auto listen = shownChildren<QPushButton>(full, "listenTracks");
  ASSERT_EQ(listen.size(), 1);
  EXPECT_EQ(listen.first()->text(), QString::fromUtf8("Слушать подборку"));
  listen.first()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.collections.size() == 1; }, kWait));
  // "2" is at 1 in the player's list. Track 1 is left out because the search narrowed the result,
  // unlike the section, which plays more than it shows.
  EXPECT_EQ(player.collections.first().indices, QList<int>{1});
  EXPECT_EQ(player.refreshes, 0);
  search->setText(QStringLiteral("нет такого"));
  ASSERT_TRUE(waitShown(full, "professionalNoMatch", 1));
  EXPECT_TRUE(shownChildren(full, "listenTracks").isEmpty());

  // Without a music player: the cards, no play buttons.
  ProfessionalProfilePage* bare = openSection(QStringLiteral("singer"), items);
  ASSERT_NE(bare, nullptr);
  ASSERT_TRUE(waitShown(bare, "trackCard", 2));
  EXPECT_TRUE(shownChildren(bare, "trackPlay").isEmpty());
  EXPECT_TRUE(shownChildren(bare, "listenTracks").isEmpty());
}

#include "professional_profile_test.moc"
