// Singer clips: the slider's rules and its visibility, motion and drags on a
// shortened timer; its muted preview and the clip page on the app's libmpv
// player with null outputs; the clips screen; the editor's MP4 through the
// real chunked upload, its size limit and a retried save.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "base/mavu_signal_wait.h"
#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_test_clip.h"
#include "operations_fixture.h"
#include "profile_test_pictures.h"
#include "screens/profile/mavu_singer_clip.h"
#include "screens/profile/mavu_singer_header_state.h"
#include "screens/profile/mavu_singer_profile_header.h"
#include "screens/profile/singer_clip_player.h"
#include "screens/profile/singer_clip_slider.h"
#include "screens/profile/singer_clips_screen.h"
#include "screens/profile/singer_clips_state.h"
#include "services/appearance/mavu_appearance.h"
#include "services/gateway/mavu_playback_focus.h"
#include "services/media_player/mavu_media_player.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_clamped_label.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_switch.h"
#include "widgets/common/mavu_text_field.h"

namespace {

// Upper bound in milliseconds for waitFor. A wait ends as soon as its condition holds, so the long
// limit costs time only when a test is about to fail.
constexpr int kWait = 20000;
// The gateway paths of the clip list with its changes, and of an upload's first step. The same
// strings serve to count calls and to set faults, so a test holds or refuses exactly the request
// it counts.
const QString kClips = QStringLiteral("mavu/profile/clips");
const QString kStart = QStringLiteral("mavu/storage/start");

// The record of a clip with 480p as its one source, so the preview has nothing else to choose.
// Without a thumbnail the key is still sent, holding an empty string rather than null.
QJsonObject clipItem(const QString& title, const QString& link, const QString& thumbnail = {}) {
  return QJsonObject{{"title", title},
                     {"video_thumbnail", thumbnail},
                     {"video_sources", QJsonObject{{"480p", link}}}};
}

// A clip and a track as the operations read them.
MavuSingerClip clipOf(const QJsonObject& record) {
  // Reading goes in two steps, as AnItemsTitleAndThumbnail checks them: the item keeps what the
  // record said, and the clip made from it adds the fallback title.
  return MavuSingerClip::fromItem(MavuSingerClipItem::read(record));
}

MavuSingerTrack track(const QJsonObject& record) { return MavuSingerTrack::read(record); }

// A sparse file of `size` bytes: no disk is filled.
QString sparseFile(const QTemporaryDir& folder, const QString& name, qint64 size) {
  // Resizing the open file sets its length without writing data. An empty path comes back when the
  // file can't be made, and the QFile closes itself on return.
  const QString path = folder.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !file.resize(size)) return {};
  return path;
}

// A task that already has its answer: it never suspends. It stands in for questions a user would
// answer, the delete confirmation and the file choice. T is deduced from the argument, so a caller
// that needs a task of an optional must pass an optional. The value is taken by copy because a
// coroutine's reference parameter could outlive what it refers to.
template <typename T>
QCoro::Task<T> ready(T value) {
  co_return value;
}

// A player that stands for another one in the playback focus; its pause
// waits for the gate, so an activation stays under way until then.
class HeldPausable : public MavuPausable {
 public:
  // Counts the call before it waits, so `pauses` tells that the pause was asked for even while the
  // gate still holds it.
  QCoro::Task<void> pause() override {
    ++pauses;
    // A gate released earlier has already sent its signal, and waiting for it now would never end;
    // an open gate therefore lets the pause return at once.
    if (!gate.isOpen()) {
      auto opened = mavuSignalOrGone(&gate, &MavuGatewayGate::released);
      co_await std::move(opened);
    }
  }
  // Closed at first. A test that wants pauses to finish at once releases it before the first
  // activation.
  MavuGatewayGate gate;
  int pauses = 0;
};

}  // namespace

// Checks the slider's plain rules as functions of their arguments, with no widget, timer or player
// involved.
TEST(SingerClipRules, SliderHeightStepsDragsAndMotion) {
  using namespace mavu::singer;
  for (const auto& [width, height] :
       std::initializer_list<std::pair<int, int>>{{200, 176}, {385, 200}, {500, 260}, {900, 320}}) {
    // The middle widths come to about 52 % of the width: 500 gives 260 and 385 gives 200.2, shown
    // as 200. The same share would be 104 at 200 px and 468 at 900 px, so the expected 176 and 320
    // pin the lower and the upper bound.
    EXPECT_EQ(sliderHeight(width), height) << width;
  }
  // Wraps both ways; no clips stays at 0.
  EXPECT_EQ(stepIndex(2, 1, 3), 0);
  // A bare remainder would give -1 here, as C++ keeps the sign of the dividend; the step back from
  // the first clip must land on the last.
  EXPECT_EQ(stepIndex(0, -1, 3), 2);
  EXPECT_EQ(stepIndex(1, 1, 3), 2);
  // With no clips a remainder would divide by zero, so the count has to be checked first.
  EXPECT_EQ(stepIndex(0, 1, 0), 0);
  // A drag must pass 32 px; right is the previous clip, left the next.
  for (const auto& [distance, step] : std::initializer_list<std::pair<double, int>>{
           {20, 0}, {-20, 0}, {32, 0}, {-32, 0}, {32.5, -1}, {40, -1}, {-40, 1}}) {
    // The limit itself is still no drag: 32 gives 0 and 32.5 gives a step. The sign turns over on
    // the way, a positive distance giving -1.
    EXPECT_EQ(dragStep(distance), step) << distance;
  }
  // The one combination that animates. The loop below starts from it and spoils a single condition
  // at a time, so each is shown to be enough to stop the slider by itself.
  const SliderConditions all{.hasClip = true,
                             .visible = true,
                             .resumed = true,
                             .paused = false,
                             .opening = false,
                             .onTop = true,
                             .reducedMotion = false};
  EXPECT_TRUE(animates(all));
  // One round for each of the seven fields set above, the default branch taking the last. A new
  // condition needs its own case and a higher bound, or it goes unchecked.
  for (int broken = 0; broken < 7; ++broken) {
    SliderConditions c = all;
    switch (broken) {
      case 0:
        c.hasClip = false;
        break;
      case 1:
        c.visible = false;
        break;
      case 2:
        c.resumed = false;
        break;
      case 3:
        c.paused = true;
        break;
      case 4:
        c.opening = true;
        break;
      case 5:
        c.onTop = false;
        break;
      default:
        c.reducedMotion = true;
        break;
    }
    EXPECT_FALSE(animates(c)) << broken;
  }
}

// Checks how records become clips, which track counts as the latest release, and the limits on
// file sizes and page offsets.
TEST(SingerClipRules, ClipsReleasesSizesAndOffsets) {
  // The preview takes the smallest of 240p, 360p, 480p, else the start quality.
  MavuSingerClip clip =
      clipOf(QJsonObject{{"video_sources", QJsonObject{{"720p", "https://cdn.example/720.mp4"},
                                                       {"360p", "https://cdn.example/360.mp4"},
                                                       {"480p", "http://cdn.example/480.mp4"}}},
                         {"video_thumbnail", "https://user:pw@cdn.example/t.jpg"}});
  EXPECT_EQ(clip.title, QStringLiteral("Музыкальный клип"));
  // 240p is missing, so 360p is the smallest of the three preview qualities. The start quality is
  // a separate choice and comes out as 720p here.
  EXPECT_EQ(clip.preview().toString(), QStringLiteral("https://cdn.example/360.mp4"));
  EXPECT_EQ(clip.startQuality(), QStringLiteral("720p"));
  // A thumbnail with user information is no media link.
  EXPECT_TRUE(clip.thumbnail.isEmpty());
  clip = clipOf(
      QJsonObject{{"title", 5}, {"video_sources", QJsonObject{{"1080p", "https://c.example/a"}}}});
  // A number as title is turned into text instead of being replaced by the fallback.
  EXPECT_EQ(clip.title, QStringLiteral("5"));
  // None of the three small qualities is there, so the preview falls back to the start quality,
  // 1080p.
  EXPECT_EQ(clip.preview().toString(), QStringLiteral("https://c.example/a"));
  // An ftp link doesn't count as a source, and a clip left with no source is not playable.
  EXPECT_FALSE(clipOf(QJsonObject{{"video_sources", QJsonObject{{"480p", "ftp://c.example/a"}}}})
                   .playable());

  using namespace mavu::singer;
  // An empty list has no latest release. The calls below dereference the result directly, which is
  // allowed only because their lists hold tracks.
  EXPECT_FALSE(latestRelease({}).has_value());
  // An album name of spaces counts as no album. With no album in the list the first track is the
  // release, and it is labelled as a track.
  const QList<MavuSingerTrack> noAlbums{track({{"title", "Первый"}, {"album", "  "}}),
                                        track({{"title", "Второй"}})};
  EXPECT_EQ(releaseLabel(*latestRelease(noAlbums)), QStringLiteral("Последний трек"));
  EXPECT_EQ(releaseTitle(*latestRelease(noAlbums)), QStringLiteral("Первый"));
  // A track with an album wins over an earlier one without, and the album's name is shown trimmed:
  // " Зима " becomes "Зима".
  const QList<MavuSingerTrack> withAlbum{track({{"title", "Сингл"}}),
                                         track({{"title", "Песня"}, {"album", " Зима "}})};
  EXPECT_EQ(releaseLabel(*latestRelease(withAlbum)), QStringLiteral("Последний альбом"));
  EXPECT_EQ(releaseTitle(*latestRelease(withAlbum)), QStringLiteral("Зима"));
  EXPECT_EQ(releaseTitle(track({})), QStringLiteral("Трек"));

  using namespace mavu::clips;
  // 26 214 400 bytes is 25 × 1024 × 1024, the last size accepted; one byte more is refused, and so
  // are an empty file and a negative size.
  for (const auto& [size, accepted] : std::initializer_list<std::pair<qint64, bool>>{
           {-1, false}, {0, false}, {1, true}, {26'214'400, true}, {26'214'401, false}}) {
    EXPECT_EQ(acceptedSize(size), accepted) << size;
  }
  // Whole numbers pass, as numbers or as text. Anything else gives no value instead of 0, since 0
  // is a real offset: it is the one the first load uses.
  EXPECT_EQ(nextOffset(QJsonValue(20)), 20);
  EXPECT_EQ(nextOffset(QJsonValue("40")), 40);
  EXPECT_FALSE(nextOffset(QJsonValue(2.5)).has_value());
  EXPECT_FALSE(nextOffset(QJsonValue()).has_value());
  EXPECT_FALSE(nextOffset(QJsonValue("дальше")).has_value());
}

// The item's title and thumbnail as read once; the clip shows the fallback
// title only for a missing or null one.
TEST(SingerClipRules, AnItemsTitleAndThumbnail) {
  const struct {
    const char* name;
    QJsonObject record;
    // Tells a missing title from an empty one. Both read as an empty string, but "empty title" is
    // shown as it is while "missing" gets the fallback, so the text alone can't decide.
    bool hasTitle;
    const char* title;
    // Expected after reading: what is not an absolute https link, such as the number 7, a plain
    // http link or a relative path, leaves this empty.
    const char* thumbnail;
    const char* shownTitle;
  } cases[] = {
      {"both",
       {{"title", "Клип"}, {"video_thumbnail", "https://cdn.example/t.jpg"}},
       true,
       "Клип",
       "https://cdn.example/t.jpg",
       "Клип"},
      {"missing", {}, false, "", "", "Музыкальный клип"},
      {"null",
       {{"title", QJsonValue::Null}, {"video_thumbnail", QJsonValue::Null}},
       false,
       "",
       "",
       "Музыкальный клип"},
      {"empty title", {{"title", ""}}, true, "", "", ""},
      {"number", {{"title", 7}, {"video_thumbnail", 7}}, true, "7", "", "7"},
      {"plain http",
       {{"video_thumbnail", "http://cdn.example/t.jpg"}},
       false,
       "",
       "",
       "Музыкальный клип"},
      {"relative", {{"video_thumbnail", "thumbs/t.jpg"}}, false, "", "", "Музыкальный клип"},
  };
  // Each case runs through both steps, the item and then the clip, and its name is printed with a
  // failure so the broken row can be found.
  for (const auto& c : cases) {
    const MavuSingerClipItem item = MavuSingerClipItem::read(c.record);
    EXPECT_EQ(item.hasTitle, c.hasTitle) << c.name;
    EXPECT_EQ(item.title, QString::fromUtf8(c.title)) << c.name;
    EXPECT_EQ(item.thumbnail, QString::fromUtf8(c.thumbnail)) << c.name;
    const MavuSingerClip clip = MavuSingerClip::fromItem(item);
    EXPECT_EQ(clip.title, QString::fromUtf8(c.shownTitle)) << c.name;
    EXPECT_EQ(clip.thumbnail, item.thumbnail) << c.name;
  }
}

// Makes one film for the whole suite and serves it afresh from each test's gateway. Set-up then
// points the app's player at null outputs, shortens the slider's timings and signs in, so a test
// only has to build the widgets it needs. Player settings, timings and reduced motion are shared
// by the process, which is why tear-down puts motion and timings back.
class SingerClipsTest : public OperationsFixture {
 protected:
  // Runs once before the first test, because encoding the film is too slow to repeat. The outcome
  // is kept in `made`, and SetUp turns a failure into a failed test.
  static void SetUpTestSuite() {
    folder = new QTemporaryDir;
    clipPath = folder->filePath(QStringLiteral("twelve.mp4"));
    // Twelve seconds of H.264: avenc_mpeg4 through mp4mux leaves the frame
    // times out, so that file lasts one frame.
    made = mavu::test::makeTestFilm(clipPath, 12);
  }
  // Deleting the QTemporaryDir also removes the film from disk.
  static void TearDownTestSuite() {
    delete folder;
    folder = nullptr;
  }

  void SetUp() override {
    // Without the film each test would fail later, in a wait for a player; this stops it at the
    // start.
    ASSERT_TRUE(made);
    // The gateway serves https with its own certificate, so its CA goes to the player before any
    // test creates one.
    mavu::test::useNullMediaOutputs(gateway.caPem());
    QFile file(clipPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    gateway.serveMedia(QStringLiteral("/media/test/twelve.mp4"), file.readAll());
    link = gateway.baseUrl() + QStringLiteral("/media/test/twelve.mp4");
    // A quarter of a second between clips lets a test see several moves. The preview ends at 8 s
    // of a 12 s film, so a loop at the preview's end can be told from a loop at the end of the
    // file.
    mavuSingerClipTimings() = MavuSingerClipTimings{.advanceMs = 250, .previewEndSeconds = 8};
    signInDemo();
  }
  // Runs after a failed assertion too, so the shared motion setting and timings don't leak into
  // the next test. The stack goes before the timings are restored, so its widgets never live under
  // the default ones.
  void TearDown() override {
    mavuSetReducedMotionForTesting(false);
    stack.reset();
    mavuSingerClipTimings() = MavuSingerClipTimings{};
  }

  // Three clips in a scroll area whose slider is 385 px wide (200 px high),
  // at the root of a page stack.
  SingerClipSlider* sliderInScroll(int clips = 3) {
    // All clips play the same link and differ by title, so tests tell them apart by the slider's
    // index.
    QList<MavuSingerClip> list;
    QList<QJsonObject> items;
    for (int i = 0; i < clips; ++i) {
      items << clipItem(QStringLiteral("Клип %1").arg(i + 1), link);
      list << clipOf(items.last());
    }
    // No frame and no scroll bars: the viewport is then exactly as large as the stack, 385 by 400,
    // and a scroll value equals the number of slider rows hidden above the top edge.
    scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    // 1200 rows in a viewport of 400 leave a scroll range of 800, more than enough to push the
    // whole slider out of view.
    content->setFixedSize(385, 1200);
    auto* slider = new SingerClipSlider(list, QString(), content);
    // The content has no layout, so the slider gets its size by hand, using the height it asks for
    // at this width.
    slider->setGeometry(0, 0, 385, slider->heightForWidth(385));
    scroll->setWidget(content);
    stack = std::make_unique<MavuPageStack>(scroll);
    stack->resize(385, 400);
    stack->show();
    return slider;
  }

  // The event loop runs while the condition is polled, so timers, network replies and player
  // signals keep arriving. A plain sleep would hold them all up.
  static bool waitFor(const std::function<bool()>& condition, int ms = kWait) {
    return QTest::qWaitFor(condition, ms);
  }

  // Shared by all tests of the suite, filled in SetUpTestSuite and deleted in TearDownTestSuite.
  static inline QTemporaryDir* folder = nullptr;
  static inline QString clipPath;
  static inline bool made = false;
  QString link;
  // Set by sliderInScroll; it stays null in tests that build their own stack.
  QScrollArea* scroll = nullptr;
  std::unique_ptr<MavuPageStack> stack;
};

// Takes away the conditions for animating one after another and gives each back before the next,
// so every stop has one cause.
TEST_F(SingerClipsTest, TheSliderAnimatesOnlyWhileEnoughOfItIsShownInFrontAndOnTop) {
  SingerClipSlider* slider = sliderInScroll();
  // The row counts below hold only for this height: scrolled by 92, 200 - 92 = 108 rows remain.
  ASSERT_EQ(slider->height(), 200);
  ASSERT_TRUE(waitFor([&] { return slider->animating(); }));
  EXPECT_TRUE(slider->preview());
  EXPECT_TRUE(slider->advancing());
  // 108 of 200 rows on screen is 54 %: it stops; 110 rows is 55 %: it goes on.
  scroll->verticalScrollBar()->setValue(92);
  ASSERT_TRUE(waitFor([&] { return !slider->animating(); }));
  // Stopping removes the preview altogether and ends the wait for the next clip; the player is not
  // just paused.
  EXPECT_FALSE(slider->preview());
  EXPECT_FALSE(slider->advancing());
  scroll->verticalScrollBar()->setValue(90);
  ASSERT_TRUE(waitFor([&] { return slider->animating(); }));
  EXPECT_TRUE(slider->advancing());

  // Minimised, then back.
  stack->showMinimized();
  ASSERT_TRUE(waitFor([&] { return !slider->animating(); }));
  stack->showNormal();
  ASSERT_TRUE(waitFor([&] { return slider->animating(); }));

  // Another page on top, then back.
  auto* page = new QWidget;
  // The slider stays alive under the new page and must notice that it is covered.
  stack->push(page);
  ASSERT_TRUE(waitFor([&] { return !slider->animating(); }));
  EXPECT_FALSE(slider->preview());
  ASSERT_TRUE(stack->back());
  ASSERT_TRUE(waitFor([&] { return slider->animating(); }));

  // Paused by its button; under reduced motion the button goes and nothing moves.
  slider->pauseButton()->click();
  // Checked without a wait: the button takes effect within the click, whereas the other changes
  // above may reach the slider through the event loop.
  EXPECT_FALSE(slider->animating());
  // The tooltip names what the next click will do, so a paused slider offers to switch the video
  // on.
  EXPECT_EQ(slider->pauseButton()->toolTip(), QStringLiteral("Включить видеофон"));
  slider->pauseButton()->click();
  EXPECT_TRUE(slider->animating());
  mavuSetReducedMotionForTesting(true);
  ASSERT_TRUE(waitFor([&] { return !slider->animating(); }));
  // isVisibleTo asks whether the button would show if the slider did, so the answer comes from the
  // button being hidden and not from the state of the window.
  EXPECT_FALSE(slider->pauseButton()->isVisibleTo(slider));
  mavuSetReducedMotionForTesting(false);
  ASSERT_TRUE(waitFor([&] { return slider->animating(); }));
}

// Follows the timer through all three clips, then pauses it and moves by drag, button and key.
TEST_F(SingerClipsTest, TheSliderMovesOnByItselfByDragsButtonsAndKeys) {
  SingerClipSlider* slider = sliderInScroll();
  ASSERT_TRUE(waitFor([&] { return slider->animating(); }));
  // The index counts from 0 and the text from 1.
  EXPECT_EQ(slider->positionText()->text(), QStringLiteral("1 / 3"));
  // The one-shot wait moves on and is armed again for the next clip.
  ASSERT_TRUE(waitFor([&] { return slider->index() == 1; }));
  // No events run between the end of the wait and this check, so the 250 ms timer can't change the
  // text in between.
  EXPECT_EQ(slider->positionText()->text(), QStringLiteral("2 / 3"));
  ASSERT_TRUE(waitFor([&] { return slider->index() == 2; }));
  // Pausing comes before the manual moves; a running timer could otherwise shift the index between
  // a move and its check. The assertion after it confirms that the slider stopped on the third
  // clip.
  slider->pauseButton()->click();
  ASSERT_EQ(slider->index(), 2);

  // Drags on the shade: 20 px does nothing, 40 px to the left from the third
  // clip shows the first, 40 px to the right goes back.
  QWidget* shade = slider->findChild<QWidget*>(QStringLiteral("clipShade"));
  ASSERT_TRUE(shade);
  // Presses, moves and releases at one height. The move event is built by hand so that it reports
  // the left button as held, as in a real drag, and sendEvent delivers it before the release is
  // sent.
  const auto drag = [&](int dx) {
    const QPoint from(200, 60);
    QTest::mousePress(shade, Qt::LeftButton, {}, from);
    QMouseEvent moved(QEvent::MouseMove, QPointF(from + QPoint(dx, 0)),
                      shade->mapToGlobal(QPointF(from + QPoint(dx, 0))), Qt::NoButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(shade, &moved);
    QTest::mouseRelease(shade, Qt::LeftButton, {}, from + QPoint(dx, 0));
  };
  drag(20);
  EXPECT_EQ(slider->index(), 2);
  drag(-40);
  EXPECT_EQ(slider->index(), 0);
  drag(40);
  EXPECT_EQ(slider->index(), 2);
  slider->previousButton()->click();
  EXPECT_EQ(slider->index(), 1);
  slider->nextButton()->click();
  EXPECT_EQ(slider->index(), 2);
  slider->setFocus();
  // Right steps forward and Left steps back with the same wrap as the drags: 2 to 0, then 0 to 2.
  QTest::keyClick(slider, Qt::Key_Right);
  EXPECT_EQ(slider->index(), 0);
  QTest::keyClick(slider, Qt::Key_Left);
  EXPECT_EQ(slider->index(), 2);
}

// Animating and advancing are separate states: a single clip has the first without the second.
TEST_F(SingerClipsTest, OneClipHasNoPillNoDragsAndNoAdvanceButStillPreviews) {
  SingerClipSlider* slider = sliderInScroll(1);
  ASSERT_TRUE(waitFor([&] { return slider->animating(); }));
  EXPECT_TRUE(slider->preview());
  EXPECT_FALSE(slider->advancing());
  // The pill is the parent of the position text, so the parent is what has to be hidden.
  EXPECT_FALSE(slider->positionText()->parentWidget()->isVisibleTo(slider));
  // Even a direct call stays in place, as the next index of a single clip is 0 again.
  slider->move(1);
  EXPECT_EQ(slider->index(), 0);
}

TEST_F(SingerClipsTest, ThePreviewLoopsItsFirstEightSecondsWithoutTakingTheFocus) {
  // Holds the focus from the start. Its gate is open so that a wrong pause would finish and show
  // up in the count instead of blocking the test.
  HeldPausable other;
  other.gate.release();
  mavuWait(MavuPlaybackFocus::activate(&other));
  auto* preview = new SingerClipPreview(QUrl(link));
  // The preview has no parent widget, so this owner deletes it, also when an assertion leaves the
  // test early.
  std::unique_ptr<QWidget> owner(preview);
  preview->resize(320, 180);
  preview->show();
  // Waiting for either outcome ends the wait at once on a failure, and the next line can then
  // print the player's own error.
  ASSERT_TRUE(waitFor([&] { return preview->ready() || preview->failed(); }));
  ASSERT_FALSE(preview->failed()) << preview->player()->errorText().toStdString();
  MavuMediaPlayer* player = preview->player();
  EXPECT_EQ(player->volume(), 0);
  EXPECT_TRUE(player->loopsFile());
  // Muted previews never pause another player.
  EXPECT_EQ(MavuPlaybackFocus::active(), QList<MavuPausable*>{&other});
  EXPECT_EQ(other.pauses, 0);
  double highest = 0;
  bool wrapped = false;
  double last = 0;
  // A wrap is a fall of more than 2 s, so a slightly late or uneven position isn't taken for one:
  // 0.1 after 7.9 counts, as 0.1 + 2 < 7.9, while 7.8 after 7.9 does not.
  QObject::connect(player, &MavuMediaPlayer::positionChanged, preview, [&](double seconds) {
    highest = std::max(highest, seconds);
    if (seconds + 2 < last) wrapped = true;
    last = seconds;
  });
  // Playback runs in real time, so a full round takes about 8 s on top of any start-up delay;
  // hence the longer limit. The output shows where the player stood if it never wrapped.
  ASSERT_TRUE(waitFor([&] { return wrapped; }, 40000))
      << "highest " << highest << ", last " << last << ", paused " << player->isPaused()
      << ", at end " << player->atEnd() << ", position " << player->position() << ", duration "
      << player->duration() << ", idle " << player->isIdle();
  // Below 8.3 shows the loop came at the 8 s mark and not at the film's end at 12, with 0.3 s
  // allowed for a late report. Above 6 shows it didn't turn back early.
  EXPECT_LT(highest, 8.3);
  EXPECT_GT(highest, 6.0);
  // The focus keeps plain pointers, and this object lives on the stack of the test, so it has to
  // leave the list before it is destroyed.
  MavuPlaybackFocus::release(&other);
}

// Plays a clip through to its start, then closes a second page at the hardest moment, while the
// other player's pause is still pending.
TEST_F(SingerClipsTest, TheClipPageTakesTheFocusAndAPageClosedWhileOpeningLeavesNone) {
  stack = std::make_unique<MavuPageStack>(new QWidget);
  stack->resize(480, 360);
  stack->show();
  const QJsonObject item = clipItem(QStringLiteral("Белые ночи"), link);

  // Opened and played: the other player is paused and the page holds the focus.
  HeldPausable other;
  other.gate.release();
  mavuWait(MavuPlaybackFocus::activate(&other));
  // Not awaited here, as the task ends only when the page closes. The page is on top of the stack
  // as soon as the call returns, which the next line relies on.
  auto opening = openSingerClip(stack->root(), clipOf(item));
  auto* page = qobject_cast<SingerClipPlayer*>(stack->top());
  ASSERT_TRUE(page);
  QSignalSpy started(page, &SingerClipPlayer::started);
  ASSERT_TRUE(waitFor([&] { return !started.isEmpty() || page->failed(); }));
  ASSERT_FALSE(page->failed());
  EXPECT_EQ(other.pauses, 1);
  // The page's player is now the one active entry; the paused player has dropped out.
  EXPECT_EQ(MavuPlaybackFocus::active(), QList<MavuPausable*>{page->player()});
  ASSERT_TRUE(stack->back());
  // The page has been closed, so the task can end; awaiting it before back() would block.
  mavuWait(std::move(opening));
  ASSERT_TRUE(waitFor([] { return MavuPlaybackFocus::active().isEmpty(); }))
      << MavuPlaybackFocus::active().size();

  // Closed while the focus is still being taken: nothing is left active and
  // the clip is never loaded.
  HeldPausable holding;
  // Its gate stays closed, so the page's request for the focus stops inside this player's pause().
  mavuWait(MavuPlaybackFocus::activate(&holding));
  auto second = openSingerClip(stack->root(), clipOf(item));
  auto* held = qobject_cast<SingerClipPlayer*>(stack->top());
  ASSERT_TRUE(held);
  // Confirms that the page is still waiting for the focus, or closing it now would test nothing.
  ASSERT_TRUE(held->opening());
  // The player dies with its page, so a QPointer watches it and turns null when it is gone. The
  // spy may outlive its sender.
  QPointer<MavuMediaPlayer> player(held->player());
  QSignalSpy loads(player.data(), &MavuMediaPlayer::entryLoaded);
  ASSERT_TRUE(stack->back());
  // Gone with the page, while its open step still waits for the other player.
  ASSERT_TRUE(waitFor([] { return MavuPlaybackFocus::active().isEmpty(); }));
  // The gate is still closed here, which proves that the page gave the focus up on closing and
  // didn't wait for the other pause to finish.
  ASSERT_FALSE(holding.gate.isOpen());
  // Lets the pending pause return, so the open step resumes after its page was closed. It has to
  // notice this and load nothing.
  holding.gate.release();
  mavuWait(std::move(second));
  ASSERT_TRUE(waitFor([&] { return player.isNull(); }));
  EXPECT_TRUE(loads.isEmpty());
  EXPECT_TRUE(MavuPlaybackFocus::active().isEmpty());

  // A clip without a usable source shows the failure text.
  auto* broken = new SingerClipPlayer(
      clipOf(clipItem(QStringLiteral("Нет"), QStringLiteral("https://user@cdn.example/a.mp4"))));
  std::unique_ptr<QWidget> owner(broken);
  // True right after construction, with no wait: the link carries user information, so the clip
  // has no source to try.
  EXPECT_TRUE(broken->failed());
  EXPECT_EQ(broken->failureText()->text(), QStringLiteral("Не удалось загрузить клип."));
}

// Goes from picking a file to playing the stored clip, so the upload, the create call, the list
// and the player must agree on one file.
TEST_F(SingerClipsTest, AGeneratedMp4GoesThroughTheRealUploadAndBecomesAClip) {
  // No existing item is given, which makes this a new clip; save() then needs a picked file.
  SingerClipEditorState editor(MavuProfileOperations(api()), std::nullopt);
  // Nothing chosen yet.
  EXPECT_FALSE(mavuWait(editor.save(QStringLiteral("Новый клип"), QString())));
  EXPECT_EQ(editor.error(), QStringLiteral("Выберите видео MP4."));
  mavuWait(editor.pick(clipPath));
  ASSERT_EQ(editor.pickedPath(), clipPath);
  // A good pick also clears the error left by the refused save.
  EXPECT_FALSE(editor.error());
  std::vector<double> progress;
  QObject::connect(&editor, &SingerClipEditorState::changed, [&] {
    // `changed` is sent for other changes as well, so a value is taken only while there is
    // progress to report.
    if (editor.progress()) progress.push_back(*editor.progress());
  });
  ASSERT_TRUE(mavuWait(editor.save(QStringLiteral("  Новый клип  "), QStringLiteral(" Живьём "))));
  EXPECT_FALSE(editor.saving());
  EXPECT_FALSE(progress.empty());
  EXPECT_EQ(callCount(kStart), 1);
  const MavuGatewayCall create = lastCall(kClips);
  EXPECT_EQ(create.body.value("action").toString(), QStringLiteral("create"));
  // The create call names the upload by its id; this is what ties the new clip to the bytes sent
  // before. Title and description go out trimmed.
  EXPECT_EQ(create.body.value("clip_id").toString(), *editor.uploadId());
  EXPECT_EQ(create.body.value("title").toString(), QStringLiteral("Новый клип"));
  EXPECT_EQ(create.body.value("description").toString(), QStringLiteral("Живьём"));

  // The own list shows it, and its video is the uploaded file, with ranges.
  SingerClipsState clips(MavuProfileOperations(api()), std::nullopt);
  mavuWait(clips.load(0));
  ASSERT_EQ(clips.clips().size(), 1);
  const MavuSingerClip clip = MavuSingerClip::fromItem(clips.clips().first());
  ASSERT_TRUE(clip.playable());
  QFile file(clipPath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString path = clip.preview().path();
  auto* preview = new SingerClipPreview(clip.preview());
  std::unique_ptr<QWidget> owner(preview);
  preview->show();
  ASSERT_TRUE(waitFor([&] { return preview->ready() || preview->failed(); }));
  EXPECT_FALSE(preview->failed());
  bool askedForRange = false;
  // Header names are looked up in lower case. One call with a range is enough to show that the
  // player could ask for parts of the stored file.
  for (const MavuGatewayCall& call : gateway.callsTo(path)) {
    if (call.headers.contains("range")) askedForRange = true;
  }
  EXPECT_TRUE(askedForRange);
}

// The upload and the create call are separate steps, so a failure of the second must not repeat
// the first.
TEST_F(SingerClipsTest, AFailedCreateIsSavedAgainWithTheSameUploadAndOneStart) {
  SingerClipEditorState editor(MavuProfileOperations(api()), std::nullopt);
  mavuWait(editor.pick(clipPath));
  MavuGatewayFault refused = MavuGatewayFault::httpStatus(
      503, QJsonObject{{"status", "error"}, {"message", QStringLiteral("Сервис занят")}});
  // Refuses a single POST and nothing else: the second save gets through, and so would a read of
  // the same path.
  refused.times = 1;
  refused.only = [](const MavuGatewayCall& call) { return call.method == QLatin1String("POST"); };
  gateway.setFault(kClips, refused);
  EXPECT_FALSE(mavuWait(editor.save(QStringLiteral("Клип"), QString())));
  // The server's own message is shown as it came.
  EXPECT_EQ(editor.error(), QStringLiteral("Сервис занят"));
  EXPECT_FALSE(editor.saving());
  const auto upload = editor.uploadId();
  ASSERT_TRUE(upload);
  EXPECT_TRUE(mavuWait(editor.save(QStringLiteral("Клип"), QString())));
  // Still one start after two saves: the second went straight to the create call with the id kept
  // from the first.
  EXPECT_EQ(callCount(kStart), 1);
  EXPECT_EQ(lastCall(kClips).body.value("clip_id").toString(), *upload);
  EXPECT_EQ(model().clips.value(1001).size(), 1);
  // Picking another file forgets the upload.
  mavuWait(editor.pick(clipPath));
  // Even the same path picked again counts as a new choice, as the file may have changed since.
  EXPECT_FALSE(editor.uploadId());
}

// The limit is applied at two points, when a file is picked and again when it is saved.
TEST_F(SingerClipsTest, TheSizeLimitIsExactAndCheckedAgainWhenSaving) {
  QTemporaryDir files;
  SingerClipEditorState editor(MavuProfileOperations(api()), std::nullopt);
  const QString limit = sparseFile(files, QStringLiteral("limit.mp4"), 26'214'400);
  const QString over = sparseFile(files, QStringLiteral("over.mp4"), 26'214'401);
  const QString empty = sparseFile(files, QStringLiteral("empty.mp4"), 0);
  mavuWait(editor.pick(limit));
  EXPECT_EQ(editor.pickedPath(), limit);
  EXPECT_FALSE(editor.error());
  // Too large, empty and missing files give the same error, and a refused pick leaves the earlier
  // choice in place.
  for (const QString& refused : {over, empty, files.filePath(QStringLiteral("missing.mp4"))}) {
    mavuWait(editor.pick(refused));
    EXPECT_EQ(editor.error(), QStringLiteral("Допустимы файлы MP4 до 25 МБ."))
        << refused.toStdString();
    EXPECT_EQ(editor.pickedPath(), limit);
  }
  // Grown after it was picked: refused at save, before any upload.
  mavuWait(editor.pick(limit));
  QFile grown(limit);
  // QFile resizes by name without being opened, which changes the file behind the editor's back by
  // a single byte.
  ASSERT_TRUE(grown.resize(26'214'401));
  EXPECT_FALSE(mavuWait(editor.save(QStringLiteral("Клип"), QString())));
  EXPECT_EQ(editor.error(), QStringLiteral("Допустимы файлы MP4 до 25 МБ."));
  EXPECT_EQ(callCount(kStart), 0);
  EXPECT_FALSE(editor.saving());
}

TEST_F(SingerClipsTest, ChangesAskBeforeDeletingAndNeverLeaveTheScreenBusy) {
  // Мария's clips, managed as hers.
  signInAs(QStringLiteral("maria"));
  int changes = 0;
  // The callback runs after a successful change, and the counter shows that refused or cancelled
  // ones don't reach it.
  SingerClipsState clips(MavuProfileOperations(api()), std::nullopt, [&] { ++changes; });
  bool answer = false;
  QStringList asked;
  // `answer` is captured by reference, so the test can switch from refusing to agreeing without
  // setting the callback again.
  clips.setConfirm([&](QString title) {
    asked << title;
    return ready(answer);
  });
  QStringList messages;
  clips.setMessage([&](const QString& text) { messages << text; });
  mavuWait(clips.load(0));
  ASSERT_EQ(clips.clips().size(), 3);
  const MavuSingerClipItem first = clips.clips().first();
  // Counted from here because loading the list has already called the same path.
  const qsizetype posts = callCount(kClips);

  // "Отмена": nothing is sent and the screen is not left busy.
  mavuWait(clips.change(first, QStringLiteral("delete")));
  EXPECT_EQ(asked, QStringList{QStringLiteral("Дорога домой (живое выступление)")});
  EXPECT_EQ(callCount(kClips), posts);
  EXPECT_FALSE(clips.saving());
  EXPECT_EQ(changes, 0);

  // The banner switch, then a confirmed delete: each reported, then reloaded.
  mavuWait(clips.change(first, QStringLiteral("banner"), false));
  EXPECT_EQ(lastCall(kClips).body,
            QJsonObject({{"action", "banner"}, {"clip_id", "7001"}, {"enabled", false}}));
  // The reload goes on after change() has returned, so the list is read only once loading is over.
  ASSERT_TRUE(waitFor([&] { return !clips.loading(); }));
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(clips.clips().first().onBanner);
  answer = true;
  // Taken anew from the reloaded list, as `first` still holds the state before the banner was
  // switched off.
  mavuWait(clips.change(clips.clips().first(), QStringLiteral("delete")));
  ASSERT_TRUE(waitFor([&] { return !clips.loading(); }));
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(clips.clips().size(), 2);

  // A refused change is a message; the list is not reloaded.
  const MavuSingerClipItem hidden = clips.clips().last();
  // The two clips left include the one an administrator hid, and the server refuses to put it on
  // the banner.
  ASSERT_TRUE(hidden.hidden);
  mavuWait(clips.change(hidden, QStringLiteral("banner"), true));
  EXPECT_EQ(messages, QStringList{QStringLiteral("Клип скрыт администратором")});
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(clips.busy());
}

// Opens the screen twice over the same three clips, once as their owner and once as a visitor.
TEST_F(SingerClipsTest, TheScreenShowsOwnClipsToManageAndOthersToWatch) {
  // Copies the clips of user 1004 to the signed-in user 1001, so both screens start from the same
  // data.
  model().clips[1001] = model().clips.value(1004);
  stack = std::make_unique<MavuPageStack>(new QWidget);
  stack->resize(640, 800);
  stack->show();
  auto* own =
      new SingerClipsScreen(new SingerClipsState(MavuProfileOperations(api()), std::nullopt));
  stack->push(own);
  ASSERT_TRUE(waitFor([&] { return !own->state().loading() && own->state().clips().size() == 3; }));
  // The rows are waited for separately, since the state can be loaded before the screen has built
  // them.
  ASSERT_TRUE(waitFor([&] { return own->findChild<QWidget*>(QStringLiteral("clip-7003")); }));
  EXPECT_EQ(own->bar()->title(), QStringLiteral("Управление клипами"));
  auto* upload = own->findChild<QPushButton*>(QStringLiteral("uploadClip"));
  ASSERT_TRUE(upload);
  // White on the action colour, as the button's label.
  const IconInk ink = iconInk(upload->icon());
  EXPECT_GT(ink.inked, 10);
  EXPECT_EQ(ink.dark, 0);
  // The hidden clip says so and its switch is off limits.
  QWidget* hidden = own->findChild<QWidget*>(QStringLiteral("clip-7003"));
  auto* text = hidden->findChild<MavuClampedLabel*>(QStringLiteral("clipText"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->fullText(), QStringLiteral("Скрыт администратором"));
  EXPECT_FALSE(hidden->findChild<MavuSwitch*>(QStringLiteral("clipBanner"))->isEnabled());
  EXPECT_TRUE(own->findChild<QWidget*>(QStringLiteral("clip-7001"))
                  ->findChild<MavuSwitch*>(QStringLiteral("clipBanner"))
                  ->isChecked());

  // Another user's page of clips: only what plays.
  auto* other = new SingerClipsScreen(
      new SingerClipsState(MavuProfileOperations(api()), QStringLiteral("1004")));
  stack->push(other);
  // Two of the three: the hidden clip is left out for visitors, while its owner sees it with a
  // note.
  ASSERT_TRUE(
      waitFor([&] { return !other->state().loading() && other->state().clips().size() == 2; }));
  ASSERT_TRUE(waitFor([&] { return other->findChild<QWidget*>(QStringLiteral("clip-7002")); }));
  EXPECT_EQ(other->bar()->title(), QStringLiteral("Клипы"));
  // The controls for managing are not created at all for a visitor, so there is nothing to find
  // even when hidden.
  EXPECT_FALSE(other->findChild<QPushButton*>(QStringLiteral("uploadClip")));
  EXPECT_FALSE(other->findChild<MavuSwitch*>());
  EXPECT_FALSE(other->findChild<MavuIconButton*>(QStringLiteral("clipActions")));
}

// Holds the upload's first request at the gateway to keep the editor in its saving state for as
// long as the checks need.
TEST_F(SingerClipsTest, TheEditorRefusesEscWhileSavingAndClosesWhenSaved) {
  stack = std::make_unique<MavuPageStack>(new QWidget);
  stack->resize(640, 800);
  stack->show();
  auto* screen =
      new SingerClipsScreen(new SingerClipsState(MavuProfileOperations(api()), std::nullopt),
                            [](QWidget*) { return ready(std::optional<QString>(clipPath)); });
  stack->push(screen);
  ASSERT_TRUE(waitFor([&] { return !screen->state().loading(); }));
  // The editor exists as soon as the call returns; the task itself ends when the editor closes, so
  // it is awaited at the very end.
  auto editing = screen->edit(std::nullopt);
  SingerClipEditor* editor = screen->editor();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->windowTitle(), QStringLiteral("Загрузить клип"));
  EXPECT_EQ(editor->fileButton()->text(), QStringLiteral("Выбрать MP4 до 25 МБ"));
  mavuWait(editor->pick());
  EXPECT_EQ(editor->fileButton()->text(), QStringLiteral("twelve.mp4"));
  // An empty title is refused in the field.
  editor->saveButton()->click();
  // Checked right after the click, as an empty title is refused in the field itself.
  EXPECT_EQ(editor->titleField()->errorText(), QStringLiteral("Введите название"));
  editor->titleField()->setText(QStringLiteral("Мой клип"));

  auto gate = std::make_shared<MavuGatewayGate>();
  // Must be in place before the click, or the save could be over before its state is looked at.
  gateway.setFault(kStart, MavuGatewayFault::held(gate));
  editor->saveButton()->click();
  ASSERT_TRUE(waitFor([&] { return editor->state().saving(); }));
  EXPECT_FALSE(editor->saveButton()->isEnabled());
  EXPECT_FALSE(editor->cancelButton()->isEnabled());
  // Closing now would drop an upload under way, so Esc is ignored along with the disabled buttons.
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_TRUE(editor->isVisible());
  // The fault is removed before the gate opens, so that no later start is caught by it.
  gateway.setFault(kStart, {});
  gate->release();
  mavuWait(std::move(editing));
  EXPECT_EQ(model().clips.value(1001).size(), 1);
  // The screen reloads by itself after the save; nothing in the test asks for it.
  ASSERT_TRUE(waitFor([&] { return screen->state().clips().size() == 1; }));
}

// Covers the header in three steps: its first content, a change of design while it is shown, and
// reloading by key.
TEST_F(SingerClipsTest, TheHeaderShowsBannerClipsAndTheLatestReleaseAndReloadsOnANewKey) {
  MavuSingerHeaderArgs args;
  args.displayName = QStringLiteral("Мария Козлова");
  args.userName = QStringLiteral("maria");
  args.badges = {QStringLiteral("singer")};
  int opened = 0;
  args.onClips = [&] { ++opened; };
  args.refreshKey = 1;
  stack = std::make_unique<MavuPageStack>(new QWidget);
  auto* header = new MavuSingerProfileHeader(
      new MavuSingerHeaderState(MavuProfileOperations(api()), QStringLiteral("1004")),
      std::move(args), stack->root());
  auto* column = new QVBoxLayout(stack->root());
  column->addWidget(header);
  column->addStretch(1);
  stack->resize(420, 900);
  stack->show();
  // Both lists load independently, and the release row appears only with the tracks, so all three
  // are waited for.
  ASSERT_TRUE(waitFor([&] {
    return !header->state().clipsLoading() && !header->state().tracksLoading() &&
           header->findChild<QWidget*>(QStringLiteral("singerRelease"));
  }));
  ASSERT_TRUE(header->slider());
  EXPECT_EQ(header->slider()->count(), 2);
  // At 420 px there is no room beside the name; the last check widens the stack to 700 px and the
  // button moves up.
  EXPECT_TRUE(header->clipsButtonBelow());
  header->clipsButton()->click();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(header->findChild<QLabel*>(QStringLiteral("releaseLabel"))->text(),
            QStringLiteral("Последний альбом"));
  // A design chosen after the header was made: the name is drawn in its text
  // colour (dark on the light design), not in the one of the design before.
  MavuAppearance::instance().showForTesting(MavuDesign::SocialLight);
  // Only the name's own painting, on white: no background, no badge.
  QWidget* shownName = header->findChild<QWidget*>(QStringLiteral("singerName"));
  QImage name(shownName->size(), QImage::Format_ARGB32);
  name.fill(Qt::white);
  // Empty flags switch off render()'s defaults, which would draw the window background and the
  // children too. Only the name's text then darkens the white image.
  shownName->render(&name, {}, {}, QWidget::RenderFlags());
  int darkest = 255;
  // Looks for the darkest grey, 0 being black and 255 white. Text in a light colour would leave it
  // high, so a value under 100 shows the dark colour is in use.
  for (int y = 0; y < name.height(); ++y) {
    for (int x = 0; x < name.width(); ++x) darkest = qMin(darkest, qGray(name.pixel(x, y)));
  }
  // The picture is already taken, so the shared design can be put back before the result is
  // checked.
  MavuAppearance::instance().resetForTesting();
  EXPECT_LT(darkest, 100);
  // The slider moved on, a new key reloads both lists and starts it again.
  header->slider()->move(1);
  const qsizetype asked = callCount(QStringLiteral("mavu/profile/professional"));
  // The key is the one given in `args`, so nothing may be asked again.
  header->setRefreshKey(1);
  EXPECT_EQ(callCount(QStringLiteral("mavu/profile/professional")), asked);
  header->setRefreshKey(2);
  ASSERT_TRUE(waitFor([&] {
    // Clips and tracks come from the same path, one call each, hence two more than before.
    return callCount(QStringLiteral("mavu/profile/professional")) == asked + 2 &&
           !header->state().clipsLoading() && header->slider() && header->slider()->count() == 2;
  }));
  EXPECT_EQ(header->slider()->index(), 0);
  stack->resize(700, 900);
  ASSERT_TRUE(waitFor([&] { return !header->clipsButtonBelow(); }));
}
