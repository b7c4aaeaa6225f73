// The story screens: the viewer's page (plain texts, inert links, results
// without a vote action, the views button, keys), the composer's controls and
// publication, and the archive's tiles and summary against the local gateway.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest/QTest>

#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_test_clip.h"
#include "operations_fixture.h"
#include "screens/stories/mavu_story_layers.h"
#include "screens/stories/mavu_story_viewer.h"
#include "screens/stories/mavu_story_viewers_sheet.h"
#include "screens/stories/story_archive_screen.h"
#include "screens/stories/story_composer.h"
#include "screens/stories/story_video_preview.h"
#include "services/appearance/mavu_appearance.h"
#include "services/appearance/mavu_image_loader.h"
#include "services/stories/mavu_story_operations.h"
#include "services/stories/mavu_story_records.h"
#include "services/stories/mavu_story_video_preview_state.h"
#include "support/test_paths.h"
#include "support/test_pull.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_pull_to_refresh.h"
#include "widgets/common/mavu_verified_badge.h"

using mavu::stories::layerPosition;
using mavu::stories::readStoryRecords;
using mavu::stories::StoryLayer;
using mavu::stories::StoryRecord;

namespace {

// The longest wait in milliseconds. The waits end as soon as their condition holds, so only a
// failing case takes this long.
constexpr int kWait = 20000;

// Collects the labels at every depth, hidden ones too, so it also works on a widget that was never
// shown.
QStringList labelTexts(const QWidget& root) {
  QStringList out;
  for (const QLabel* label : root.findChildren<QLabel*>()) out.append(label->text());
  return out;
}

}  // namespace

TEST(StoryViewerScreen, ShowsOthersTextsAsWrittenAndKeepsLinksInert) {
  // Everything here stands for text another user wrote: markup in the name and in a text layer, a
  // link with and without a label, a poll with one option too many, music without a title and a
  // layer of an unknown type.
  const QJsonObject story{
      {"id", "1"},
      {"name", "<b>Иван</b>"},
      {"layers",
       QJsonArray{QJsonObject{{"type", "text"}, {"text", "<img src=\"file:///etc/passwd\">"}},
                  QJsonObject{{"type", "link"}, {"url", "https://shop.example/p"}},
                  QJsonObject{{"type", "link"}, {"url", "https://a.example"}, {"label", "Сайт"}},
                  QJsonObject{{"type", "poll"},
                              {"question", "Как?"},
                              {"options", QJsonArray{"Так", "Иначе", "Третий"}}},
                  QJsonObject{{"type", "music"}}, QJsonObject{{"type", "sparkles"}}}}};
  MavuStoryViewer viewer(readStoryRecords({story}), 0, {});
  viewer.resize(400, 800);
  const QStringList texts = labelTexts(viewer);
  EXPECT_TRUE(texts.contains(QStringLiteral("<img src=\"file:///etc/passwd\">")));
  EXPECT_TRUE(texts.contains(QStringLiteral("<b>Иван</b>")));
  // A link without a label shows its host alone: the scheme and the "/p" are left off. One with a
  // label shows the label instead.
  EXPECT_TRUE(texts.contains(QStringLiteral("shop.example")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Сайт")));
  // The story carries no music data, so the sticker falls back to a general word.
  EXPECT_TRUE(texts.contains(QStringLiteral("Музыка")));
  EXPECT_FALSE(texts.contains(QStringLiteral("Третий")));
  for (const QLabel* label : viewer.findChildren<QLabel*>()) {
    if (label->text().isEmpty()) continue;
    // A QLabel left to detect the format itself would render the tags as rich text, so each label
    // with text must be set to plain.
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }
  // Without a vote action the poll shows its results, the first two only.
  EXPECT_NE(viewer.findChild<QWidget*>(QStringLiteral("storyPollResult1")), nullptr);
  EXPECT_EQ(viewer.findChild<QWidget*>(QStringLiteral("storyPollOption1")), nullptr);
  // Six layers went in and five widgets come out: the unknown type is skipped without harm to the
  // others.
  EXPECT_EQ(viewer.layerWidgets().size(), 5);
  // The story is not marked as the viewer's own. isVisibleTo is used because the viewer itself was
  // never shown.
  EXPECT_FALSE(viewer.viewsButton()->isVisibleTo(&viewer));
}

// Layers as both the viewer and the composer draw them on a page: pills keep
// their dark box, the music sticker is wide enough for its title and artist,
// a short text stays on one line and a long one wraps at the widest a layer is,
// and only the viewer's poll shows counts.
TEST(StoryViewerScreen, LayersKeepTheirBoxesAndShowTheirWholeTexts) {
  // The same layers go through both styles, so a change made for one of them cannot quietly spoil
  // the other.
  const struct {
    const char* name;
    MavuStoryLayerStyle style;
  } styles[] = {{"viewer", MavuStoryLayerStyle{}}, {"composer", MavuStoryLayerStyle::composer()}};
  const QJsonObject story{
      {"music", QJsonObject{{"title", "Белые ночи"}, {"artist", "Ансамбль «Невский»"}}}};
  const QString longText = QStringLiteral(
      "Самый длинный летний день мы провели на берегу, и солнце так и не село до утра");
  for (const auto& row : styles) {
    SCOPED_TRACE(row.name);
    QWidget page;
    page.resize(540, 900);
    page.show();
    // Builds a layer, puts it where the layer's position says and lets the layout settle, so that
    // sizes can be read at once. On failure it returns null, which the callers check before using
    // the widget.
    const auto place = [&](const QJsonObject& layer) {
      QWidget* widget = mavuStoryLayerWidget(StoryRecord::read(story), StoryLayer::read(layer),
                                             row.style, {}, &page);
      EXPECT_NE(widget, nullptr);
      if (!widget) return widget;
      widget->show();
      mavuPlaceStoryLayer(widget, layerPosition(layer), page.size());
      QApplication::processEvents();
      return widget;
    };
    for (const QJsonObject& layer :
         {QJsonObject{{"type", "mention"}, {"user_name", "maria"}},
          QJsonObject{{"type", "link"}, {"url", "https://mavu.example/lake"}}}) {
      QWidget* pill = place(layer);
      if (!pill) continue;
      QImage shot(pill->size(), QImage::Format_ARGB32);
      // Qt::green has a green value of 255, so an unpainted or barely covered spot stays well
      // above the limit of 128, while a dark box brings it below.
      shot.fill(Qt::green);
      pill->render(&shot);
      // Beside the icon: the box's dark fill over the green, not the green.
      EXPECT_LT(qGreen(shot.pixel(5, shot.height() / 2)), 128)
          << layer.value("type").toString().toStdString();
    }
    QWidget* sticker = place(QJsonObject{{"type", "music"}, {"style", "pill"}});
    ASSERT_NE(sticker, nullptr);
    // The upper limit comes from the style, while the label checks below make sure the sticker is
    // not too narrow for its lines.
    EXPECT_LE(sticker->width(), row.style.stickerWidth);
    for (const QString& line :
         {QStringLiteral("Белые ночи"), QStringLiteral("Ансамбль «Невский»")}) {
      QLabel* label = nullptr;
      for (QLabel* child : sticker->findChildren<QLabel*>())
        if (child->text() == line) label = child;
      ASSERT_NE(label, nullptr) << line.toStdString();
      // A label narrower than its size hint would cut its text off.
      EXPECT_GE(label->width(), label->sizeHint().width()) << line.toStdString();
      EXPECT_TRUE(sticker->rect().contains(label->geometry())) << line.toStdString();
    }
    // The viewer's poll gives its counts; the composer's preview the options alone.
    QWidget* poll = place(QJsonObject{
        {"type", "poll"}, {"question", "Чай или кофе?"}, {"options", QJsonArray{"Чай", "Кофе"}}});
    ASSERT_NE(poll, nullptr);
    // Compares presence with the style's flag, so it fails both when the viewer loses its counts
    // and when the composer gains them.
    EXPECT_EQ(poll->findChild<QLabel*>(QStringLiteral("storyPollCount1")) != nullptr,
              row.style.pollCounts);
    EXPECT_TRUE(labelTexts(*poll).contains(QStringLiteral("Кофе")));
    auto* brief =
        qobject_cast<QLabel*>(place(QJsonObject{{"type", "text"}, {"text", "Лучший рассвет"}}));
    ASSERT_NE(brief, nullptr);
    // Less than two line spacings high means one line, whatever font the machine has.
    EXPECT_LT(brief->height(), 2 * brief->fontMetrics().lineSpacing());
    EXPECT_GE(brief->width(), brief->fontMetrics().horizontalAdvance(brief->text()));
    auto* wrapped = qobject_cast<QLabel*>(place(QJsonObject{{"type", "text"}, {"text", longText}}));
    ASSERT_NE(wrapped, nullptr);
    // 320 is the widest a layer gets on this page; the long text needs more than that, so it has
    // to break.
    EXPECT_LE(wrapped->width(), 320);
    EXPECT_GE(wrapped->height(), 2 * wrapped->fontMetrics().lineSpacing());
    // heightForWidth is what the whole text needs at this width; a lower label would hide its last
    // lines.
    EXPECT_GE(wrapped->height(), wrapped->heightForWidth(wrapped->width()));
  }
}

TEST(StoryViewerScreen, OwnStoryOffersViewsDeleteAndKeys) {
  MavuStoryViewerActions actions;
  // The poll it returns is never looked at. The action is there so that the missing vote options
  // can only come from the story being the viewer's own.
  actions.onVote = [](StoryRecord, int) -> QCoro::Task<mavu::stories::StoryPoll> {
    co_return mavu::stories::StoryPoll{};
  };
  const QJsonObject mine{
      {"id", "7"},
      {"mine", true},
      {"layers", QJsonArray{QJsonObject{
                     {"type", "poll"}, {"question", "?"}, {"options", QJsonArray{"а", "б"}}}}}};
  // The second story is not marked as own, which lets one viewer show the delete button appear and
  // go away as the keys change the page.
  MavuStoryViewer viewer(readStoryRecords({mine, QJsonObject{{"id", "8"}}}), 0, actions);
  QSignalSpy closed(&viewer, &MavuStoryViewer::closed);
  viewer.resize(400, 800);
  viewer.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.state().ready(); }, kWait));
  EXPECT_EQ(viewer.viewsButton()->text(), QStringLiteral("Просмотры  0"));
  viewer.grab().save(QDir(mavu::test::outputDir(QStringLiteral("story_screens")))
                         .filePath(QStringLiteral("story_viewer.png")));
  EXPECT_TRUE(viewer.deleteButton()->isVisibleTo(&viewer));
  // An own story's poll shows results even with a vote action.
  EXPECT_NE(viewer.findChild<QWidget*>(QStringLiteral("storyPollResult1")), nullptr);
  QTest::keyClick(&viewer, Qt::Key_Right);
  EXPECT_EQ(viewer.state().index(), 1);
  // Story 8 is someone else's, so the button has to follow the current story and not the one the
  // viewer was opened with.
  EXPECT_FALSE(viewer.deleteButton()->isVisibleTo(&viewer));
  QTest::keyClick(&viewer, Qt::Key_Left);
  EXPECT_EQ(viewer.state().index(), 0);
  QTest::keyClick(&viewer, Qt::Key_Escape);
  // Exactly one signal: the key closes the viewer once, and turning the pages before did not close
  // it.
  EXPECT_EQ(closed.size(), 1);

  // An empty list with a start index of 3: the index lies out of range, and the viewer has to show
  // its message instead of reaching for a story.
  MavuStoryViewer empty({}, 3, {});
  EXPECT_TRUE(labelTexts(empty).contains(QStringLiteral("Истории недоступны")));
}

TEST(StoryViewerScreen, ThePagerSlidesToTheNextStoryAndAShortSwipeSpringsBack) {
  // The slide can be seen only with motion on, and an earlier case may have left the flag
  // otherwise.
  mavuSetReducedMotionForTesting(false);
  MavuStoryViewer viewer(readStoryRecords({QJsonObject{{"id", "1"}, {"text", "один"}},
                                           QJsonObject{{"id", "2"}, {"text", "два"}},
                                           QJsonObject{{"id", "3"}, {"text", "три"}}}),
                         0, {});
  viewer.resize(400, 800);
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.state().ready(); }, kWait));
  QTest::keyClick(&viewer, Qt::Key_Right);
  EXPECT_EQ(viewer.state().index(), 1);
  // The index changes as soon as the key is pressed, while the pages are still moving, so the two
  // are checked separately.
  EXPECT_TRUE(viewer.isSliding());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer.isSliding(); }, kWait));

  // Presses and moves but does not release, so the held offset can be read before the viewer
  // decides. The first move goes half the way, as a real drag would. With -260 the pointer ends at
  // x = -60, outside the 400 wide viewer, and the drag must still follow it.
  const auto drag = [&](int dx) {
    QTest::mousePress(&viewer, Qt::LeftButton, {}, QPoint(200, 400));
    QTest::mouseMove(&viewer, QPoint(200 + dx / 2, 400));
    QTest::mouseMove(&viewer, QPoint(200 + dx, 400));
  };
  struct Case {
    const char* what;
    int dx;
    // The offset while the button is down, as opposed to `index`, the story shown after the
    // release.
    qreal held;
    int index;
  };
  // The rows build on each other and start at index 1. Half the width is 200: 80 springs back, 260
  // goes on to story 2. That is the last one, so a pull of 100 moves the page by only a quarter,
  // 25, and returns. The final 240 to the right goes back to story 1.
  const Case cases[] = {
      {"short of half: back", -80, -80, 1},
      {"past half: the next story", -260, -260, 2},
      {"past the last: a little give, back", -100, -25, 2},
      {"past half back: the story before", 240, 240, 1},
  };
  for (const Case& c : cases) {
    drag(c.dx);
    EXPECT_EQ(viewer.swipeOffset(), c.held) << c.what;
    QTest::mouseRelease(&viewer, Qt::LeftButton, {}, QPoint(200 + c.dx, 400));
    EXPECT_EQ(viewer.state().index(), c.index) << c.what;
    // The next row needs a page at rest, or its held offset would include what is left of this
    // movement.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return viewer.swipeOffset() == 0 && !viewer.isSliding(); }, kWait))
        << c.what;
  }

  // Reduced motion: the page changes at once.
  mavuSetReducedMotionForTesting(true);
  QTest::keyClick(&viewer, Qt::Key_Left);
  EXPECT_EQ(viewer.state().index(), 0);
  // Checked without a wait, because a slide of even one frame would be wrong here.
  EXPECT_FALSE(viewer.isSliding());
  drag(-60);
  QTest::mouseRelease(&viewer, Qt::LeftButton, {}, QPoint(140, 400));
  // The spring back is skipped too: 60 is short of half, and the offset is zero right after the
  // release.
  EXPECT_EQ(viewer.swipeOffset(), 0.0);
  // The flag is shared by the process, and this case has no fixture to put it back.
  mavuSetReducedMotionForTesting(false);
}

// Russian has three plural forms. 1 and 21 take the singular and 3 takes the second form, but 11
// and 112 take the third one although they end in 1 and 2; zero takes the third as well.
TEST(StoryViewerScreen, ViewersSheetCountsInRussian) {
  const struct {
    qint64 n;
    const char* text;
  } cases[] = {{1, "1 просмотр"},   {3, "3 просмотра"},      {11, "11 просмотров"},
               {21, "21 просмотр"}, {112, "112 просмотров"}, {0, "0 просмотров"}};
  for (const auto& c : cases)
    EXPECT_EQ(MavuStoryViewersSheet::countLabelText(c.n), QString::fromUtf8(c.text)) << c.n;
  // The archive has its own noun under the same rule, so it gets its own short table.
  const struct {
    qint64 n;
    const char* text;
  } archive[] = {{1, "1 история"}, {2, "2 истории"}, {5, "5 историй"}, {21, "21 история"}};
  for (const auto& c : archive)
    EXPECT_EQ(StoryArchiveScreen::countText(c.n), QString::fromUtf8(c.text)) << c.n;
}

TEST(StoryViewerScreen, ViewersSheetMarksOnlyVerifiedViewersWithTheSharedBadge) {
  // Answers from memory, so the sheet needs no gateway. The three viewers carry the flag as the
  // boolean true, as the text "1" and not at all, and just one badge may come of that.
  MavuStoryViewersState::Loader load = [](StoryRecord, int) -> QCoro::Task<MavuStoryViewersPage> {
    MavuStoryViewersPage page;
    page.viewsCount = 3;
    for (const QJsonObject& viewer :
         {QJsonObject{{"user_id", "1"}, {"name", "Аня"}, {"verified", true}},
          QJsonObject{{"user_id", "2"}, {"name", "Боря"}, {"verified", "1"}},
          QJsonObject{{"user_id", "3"}, {"name", "Вера"}}})
      page.viewers.append(mavu::stories::readStoryViewer(viewer));
    co_return page;
  };
  MavuStoryViewersSheet sheet(std::make_unique<MavuStoryViewersState>(
      StoryRecord::read(QJsonObject{{"id", "5"}}), load, nullptr));
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.state().viewers().size() == 3; }, 5000));
  const QList<MavuVerifiedBadge*> badges =
      sheet.findChildren<MavuVerifiedBadge*>(QStringLiteral("storyViewerVerified"));
  // Counted over the whole sheet, so a badge in a wrong row or a second one beside the first would
  // fail as well.
  ASSERT_EQ(badges.size(), 1);
  EXPECT_EQ(badges.first()->kind(), QStringLiteral("verified"));
  // The name beside it is the name alone, without a drawn character.
  bool plain = false;
  // Asks for a label that equals the name exactly; a check mark added to the text would make it
  // differ.
  for (QLabel* label : sheet.findChildren<QLabel*>()) plain = plain || label->text() == "Аня";
  EXPECT_TRUE(plain);
}

// Runs each case signed in as the demo user against the fixture's gateway, since both publishing
// and the archive need an account.
class StoryScreens : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }
  // Builds a fresh set for each composer, which takes it over. The operations work on the
  // fixture's client, so their calls show up in lastCall().
  MavuStoryComposerState::Operations composing() {
    return {MavuStoryOperations(api()), MavuPeopleOperations(api())};
  }
};

TEST_F(StoryScreens, ComposerPublishesACaptionAndCloses) {
  // Declared before the composer, whose callback holds a reference to it, so it outlives the
  // composer.
  int reloads = 0;
  StoryComposer composer(
      std::make_unique<MavuStoryComposerState>(composing(), [&reloads]() -> QCoro::Task<void> {
        ++reloads;
        co_return;
      }));
  QSignalSpy closed(&composer, &StoryComposer::closed);
  composer.resize(540, 900);
  composer.show();
  // There is nothing to publish yet; once a caption and a layer have been added the same button
  // has to be enabled.
  EXPECT_FALSE(composer.publishButton()->isEnabled());
  QStringList tools;
  for (QPushButton* tool : composer.tools()) tools.append(tool->text());
  // The order counts too, as this is the row the user sees.
  EXPECT_EQ(tools, QStringList({"Текст", "Стикер", "Музыка", "Эффекты", "Отметить", "Ссылка",
                                "Опрос", "Рисунок"}));
  composer.captionField()->setPlainText(QStringLiteral("Вечер на Неве"));
  composer.state().addEmojiLayer(QStringLiteral("🔥"));
  composer.grab().save(QDir(mavu::test::outputDir(QStringLiteral("story_screens")))
                           .filePath(QStringLiteral("story_composer.png")));
  ASSERT_TRUE(composer.publishButton()->isEnabled());
  QTest::mouseClick(composer.publishButton(), Qt::LeftButton);
  // The composer closes itself after a successful publication; the test never calls close.
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed.size() == 1; }, kWait));
  // One publication asks for one reload of the stories, not one for each change made before it.
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(lastCall(QStringLiteral("mavu/stories")).body.value("text").toString(),
            QStringLiteral("Вечер на Неве"));
  // An on-screen keyboard 300 high leaves no room for the publish button, so it gives way.
  composer.setKeyboardInset(300);
  EXPECT_FALSE(composer.publishButton()->isVisibleTo(&composer));
}

TEST_F(StoryScreens, APickedVideoPlaysOnTheCanvasFromMemoryOnePreviewPerFile) {
  mavu::test::useNullMediaOutputs();
  QTemporaryDir dir;
  // Two separate films, so that picking the second one is a real change of file.
  ASSERT_TRUE(mavu::test::makeTestFilm(dir.filePath("a.mp4"), 2));
  ASSERT_TRUE(mavu::test::makeTestFilm(dir.filePath("b.mp4"), 3));
  StoryComposer composer(std::make_unique<MavuStoryComposerState>(
      composing(), []() -> QCoro::Task<void> { co_return; }));
  composer.resize(540, 900);
  composer.show();
  // Looks the preview up each time, because the composer replaces the widget when the file
  // changes.
  const auto preview = [&] { return composer.findChild<StoryVideoPreview*>(); };
  mavuWait(composer.state().pickMedia(dir.filePath("a.mp4")));
  ASSERT_TRUE(composer.state().mediaIsVideo());
  StoryVideoPreview* first = preview();
  ASSERT_NE(first, nullptr);
  // The composer's buffer itself, never a copy.
  EXPECT_EQ(first->bytes().constData(), composer.state().mediaBytes()->constData());
  ASSERT_TRUE(QTest::qWaitFor([&] { return first->state().ready(); }, kWait));
  // The preview on the canvas plays without sound.
  EXPECT_DOUBLE_EQ(first->state().player()->volume(), 0);
  // Other edits keep the same preview; another file makes a new one.
  composer.state().setFilter(QStringLiteral("mono"));
  composer.captionField()->setPlainText(QStringLiteral("Кадр"));
  // The same widget, not merely another one with the same film: a new preview for every typed
  // letter would start the playback over.
  EXPECT_EQ(preview(), first);
  // Turns null when the widget is destroyed, whereas `first` would keep its old address and must
  // not be used after the next pick.
  QPointer<StoryVideoPreview> old = first;
  mavuWait(composer.state().pickMedia(dir.filePath("b.mp4")));
  EXPECT_TRUE(old.isNull());
  ASSERT_NE(preview(), nullptr);
  EXPECT_EQ(preview()->bytes().constData(), composer.state().mediaBytes()->constData());
  composer.state().removeMedia();
  // findChild would still find a widget that only waits for a later deletion, so the preview has
  // to be gone at once.
  EXPECT_EQ(preview(), nullptr);
}

TEST_F(StoryScreens, APhotoPickedInTheGalleryIsPaintedOnTheCanvasUnderItsFilter) {
  QTemporaryDir dir;
  QImage photo(600, 800, QImage::Format_RGB32);
  // Red and blue lie 160 apart in this colour, so the picture without the filter is far from the
  // limit of 2 used below.
  photo.fill(QColor(200, 120, 40));
  ASSERT_TRUE(photo.save(dir.filePath("gory.jpg"), "JPEG"));
  StoryComposer composer(std::make_unique<MavuStoryComposerState>(
      composing(), []() -> QCoro::Task<void> { co_return; }));
  composer.resize(540, 900);
  composer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&composer));
  // Through the gallery's file dialog, as a person picks it.
  QTest::mouseClick(composer.findChild<QPushButton*>(QStringLiteral("storyGallery")),
                    Qt::LeftButton);
  QFileDialog* picker = nullptr;
  // The dialog appears some time after the click, so the wait covers both its creation and its
  // showing.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        picker = composer.findChild<QFileDialog*>();
        return picker && picker->isVisible();
      },
      kWait));
  picker->selectFile(dir.filePath("gory.jpg"));
  // QFileDialog declares accept() protected while QDialog has it public. The call is virtual, so
  // the file dialog's own version still runs.
  static_cast<QDialog*>(picker)->accept();
  ASSERT_TRUE(QTest::qWaitFor([&] { return composer.state().hasMedia(); }, kWait));
  EXPECT_FALSE(composer.state().mediaIsVideo());
  composer.state().setFilter(QStringLiteral("mono"));
  QApplication::processEvents();
  QWidget* canvas = composer.canvas();
  // Grabs the canvas again on each round, since the photo and its filter may be painted only
  // later. In a grey picture red and blue are equal; the limit of 2 leaves room for rounding in
  // the JPEG and the scaling.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QImage shot = canvas->grab().toImage();
        const QColor middle = shot.pixelColor(shot.width() / 2, shot.height() / 4);
        return std::abs(middle.red() - middle.blue()) <= 2;
      },
      kWait));
}

TEST_F(StoryScreens, ADraggedLayerKeepsItsPreviewUnderTheMouseAndFollowsIt) {
  StoryComposer composer(std::make_unique<MavuStoryComposerState>(
      composing(), []() -> QCoro::Task<void> { co_return; }));
  composer.resize(540, 900);
  composer.show();
  // The first layer gets index 0 and is the one dragged; the second shows that the right preview
  // is picked among several.
  composer.state().addEmojiLayer(QStringLiteral("🔥"));
  composer.state().addTextLayer(QStringLiteral("Привет"));
  QWidget* canvas = composer.canvas();
  // Becomes null as soon as the composer deletes the preview, which is the failure this case looks
  // for.
  QPointer<QWidget> pressed;
  for (QWidget* child : canvas->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // An absent property also converts to 0, so without isValid() some other child of the canvas
    // could be taken for layer 0.
    if (child->property("layerIndex").toInt() == 0 && child->property("layerIndex").isValid())
      pressed = child;
  }
  ASSERT_FALSE(pressed.isNull());
  const QPoint inside = pressed->rect().center();
  // Fixed once before the drag. The preview moves along with the mouse, so a place measured from
  // its current corner would drift.
  const QPoint start = pressed->mapToGlobal(inside);
  // Global places from where the press was: the preview itself moves.
  const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, pressed->mapFromGlobal(start + at - inside), start + at - inside,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(pressed.data(), &event);
  };
  // Layer positions are fractions of the canvas, not pixels.
  const double x0 = composer.state().layers().at(0).position.x();
  send(QEvent::MouseButtonPress, inside, Qt::LeftButton);
  ASSERT_EQ(composer.state().draggedLayer(), 0);
  // The pressed preview is the one the next moves reach: it stays.
  for (int step = 1; step <= 3; ++step) {
    // Checked on every step, because a preview rebuilt by one move would lose the mouse for the
    // next.
    ASSERT_FALSE(pressed.isNull()) << "step " << step;
    send(QEvent::MouseMove, inside + QPoint(10 * step, 0), Qt::LeftButton);
  }
  ASSERT_FALSE(pressed.isNull());
  // The steps are measured from the press, 10, 20 and then 30 pixels, so the layer has moved by 30
  // in all and not by their sum of 60.
  EXPECT_NEAR(composer.state().layers().at(0).position.x(), x0 + 30.0 / canvas->width(), 1e-9);
  const QPoint placed = pressed->geometry().center();
  send(QEvent::MouseButtonRelease, inside + QPoint(30, 0), Qt::NoButton);
  EXPECT_EQ(composer.state().draggedLayer(), std::nullopt);
  EXPECT_FALSE(pressed.isNull());
  // Back to its resting size, about where it was let go.
  EXPECT_LE((pressed->geometry().center() - placed).manhattanLength(), 2);
}

TEST_F(StoryScreens, TheMentionSheetShowsEachFriendsPictureOrAPersonIconAndAddsTheMention) {
  const QString picture = gateway.baseUrl() + QStringLiteral("/media/story/anna.png");
  // The same picture without encryption; the two addresses differ only in their scheme.
  QString clear = picture;
  clear.replace(QStringLiteral("https://"), QStringLiteral("http://"));
  // Three kinds of friend: one with spaces around the login and markup in the last name, one with
  // a login alone, and one with a blank first name and nothing else.
  answerDataOnce(
      QStringLiteral("mavu/friends"),
      QJsonObject{{"items", QJsonArray{QJsonObject{{"user_name", " anna "},
                                                   {"user_firstname", "Анна"},
                                                   {"user_lastname", "<b>Ли</b>"},
                                                   {"user_picture", picture}},
                                       QJsonObject{{"user_name", "boris"}, {"user_picture", clear}},
                                       QJsonObject{{"user_firstname", " "}}}}});
  StoryComposer composer(std::make_unique<MavuStoryComposerState>(
      composing(), []() -> QCoro::Task<void> { co_return; }));
  composer.resize(540, 900);
  composer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&composer));
  QPushButton* mention = nullptr;
  for (QPushButton* tool : composer.tools()) {
    if (tool->text() == QStringLiteral("Отметить")) mention = tool;
  }
  ASSERT_NE(mention, nullptr);
  QTest::mouseClick(mention, Qt::LeftButton);
  QWidget* sheet = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Searched from the window down, so it does not matter whether the sheet hangs on the
        // composer or beside it.
        sheet = composer.window()->findChild<QWidget*>(QStringLiteral("storyMentionSheet"));
        return sheet != nullptr;
      },
      kWait));
  QList<QPushButton*> rows;
  QStringList names;
  for (QPushButton* row : sheet->findChildren<QPushButton*>()) {
    // The sheet may hold buttons that are no friends; only the rows carry an accessible name.
    if (row->accessibleName().isEmpty()) continue;
    rows.append(row);
    names.append(row->accessibleName());
  }
  // The name is built from first and last name, then falls back to the login, then to a general
  // word. The markup stays in it as ordinary characters.
  EXPECT_EQ(names, QStringList({"Анна <b>Ли</b>", "boris", "Пользователь"}));
  // Only the https picture is loaded; the one in the clear gets the icon as well.
  const QList<MavuAvatar*> avatars =
      sheet->findChildren<MavuAvatar*>(QStringLiteral("storyMentionAvatar"));
  ASSERT_EQ(avatars.size(), 1);
  EXPECT_EQ(avatars.first()->pictureUrl(), QUrl(picture));
  // The picture belongs in the first row, the one friend with an https address.
  EXPECT_EQ(avatars.first()->parentWidget(), rows.value(0));
  // One icon for the picture in the clear and one for the friend without any picture.
  EXPECT_EQ(sheet->findChildren<QLabel*>(QStringLiteral("storyMentionIcon")).size(), 2);
  for (QLabel* label : sheet->findChildren<QLabel*>()) {
    if (label->text() == QStringLiteral("Анна <b>Ли</b>")) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
  }
  ASSERT_EQ(rows.size(), 3);
  QTest::mouseClick(rows.first(), Qt::LeftButton);
  ASSERT_FALSE(composer.state().layers().isEmpty());
  const StoryLayer& added = composer.state().layers().last();
  EXPECT_EQ(added.type, QStringLiteral("mention"));
  // The mention takes the login, trimmed, and not the name shown in the row.
  EXPECT_EQ(added.userName, QStringLiteral("anna"));
}

// In every design, under the program's own style sheet, the current filter,
// background and lifetime stand out from the others; and a friends list
// longer than the mention sheet scrolls instead of squeezing its rows; the
// wheel turns the tool rail.
TEST_F(StoryScreens, TheCurrentChoicesStandOutAndALongMentionListScrolls) {
  QJsonArray friends;
  for (int i = 1; i <= 14; ++i)
    friends.append(QJsonObject{{"user_name", QStringLiteral("friend%1").arg(i)},
                               {"user_firstname", QStringLiteral("Друг %1").arg(i)}});
  // Good for one request. The designs below open only the effects sheet, so the answer is still
  // there when the mention sheet is opened at the end.
  answerDataOnce(QStringLiteral("mavu/friends"), QJsonObject{{"items", friends}});
  // The theme is the whole program's: it is taken back for the suite's other cases.
  struct Themed {
    // Runs at the end of the case even when an assertion leaves it early. It is declared before
    // the composers, so they are gone by the time the style changes back.
    ~Themed() {
      MavuAppearance::instance().showForTesting(MavuDesign::Classic);
      qApp->setStyleSheet(QString());
      QApplication::setPalette(QApplication::style()->standardPalette());
    }
  } themed;
  // The fill at the middle of a button's left edge.
  const auto fill = [](QWidget* button) {
    // Six pixels in from the edge lies past the border but still before the text, so the colour
    // read is the button's own fill.
    const QImage shot = button->grab().toImage();
    return shot.pixelColor(6, shot.height() / 2);
  };
  // The sum of the three channel differences, from 0 for equal colours to 765 for black against
  // white. The limit of 40 is passed, for example, when each channel differs by 14.
  const auto apart = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
  };
  for (const MavuDesign design : {MavuDesign::Classic, MavuDesign::SocialLight,
                                  MavuDesign::SocialDark, MavuDesign::Brisola}) {
    SCOPED_TRACE(MavuAppearance::idOf(design).toStdString());
    MavuAppearance::instance().showForTesting(design);
    // Switching the design alone is not enough for this test: the style sheet and the palette have
    // to be put on the program before the composer is built.
    MavuThemeController::instance().apply();
    StoryComposer composer(std::make_unique<MavuStoryComposerState>(
        composing(), []() -> QCoro::Task<void> { co_return; }));
    composer.resize(540, 900);
    composer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&composer));
    QList<QPushButton*> segments;
    for (QPushButton* button : composer.findChildren<QPushButton*>()) {
      // The lifetime buttons are known by their ending, the short form of "hours", since they are
      // looked up without object names.
      if (button->isCheckable() && button->text().endsWith(QStringLiteral(" ч")))
        segments.append(button);
    }
    ASSERT_EQ(segments.size(), 2);
    // Exactly one of the two is chosen; otherwise the comparison of their fills would mean
    // nothing.
    ASSERT_NE(segments[0]->isChecked(), segments[1]->isChecked());
    EXPECT_GT(apart(fill(segments[0]), fill(segments[1])), 40);
    QPushButton* effectsTool = nullptr;
    for (QPushButton* button : composer.tools())
      if (button->text() == QStringLiteral("Эффекты")) effectsTool = button;
    ASSERT_NE(effectsTool, nullptr);
    QTest::mouseClick(effectsTool, Qt::LeftButton);
    QWidget* effects = composer.findChild<QWidget*>(QStringLiteral("storyEffectsSheet"));
    ASSERT_NE(effects, nullptr);
    // The first name of each pair is the choice a new composer starts with, the second any other
    // one. The assertions below confirm this before the colours are compared.
    for (const auto& pair : {std::pair{"storyFilter_", "storyFilter_vivid"},
                             std::pair{"storyBackground_aurora", "storyBackground_ocean"}}) {
      auto* current = effects->findChild<QPushButton*>(QString::fromLatin1(pair.first));
      auto* other = effects->findChild<QPushButton*>(QString::fromLatin1(pair.second));
      ASSERT_TRUE(current && other) << pair.first;
      ASSERT_TRUE(current->isChecked());
      ASSERT_FALSE(other->isChecked());
      EXPECT_GT(apart(fill(current), fill(other)), 40) << pair.first;
    }
  }

  StoryComposer composer(std::make_unique<MavuStoryComposerState>(
      composing(), []() -> QCoro::Task<void> { co_return; }));
  composer.resize(540, 900);
  composer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&composer));
  // Finds a tool by its label and gives null when there is none.
  const auto tool = [&](const QString& label) -> QPushButton* {
    for (QPushButton* button : composer.tools())
      if (button->text() == label) return button;
    return nullptr;
  };
  // The wheel turns the tool rail sideways (a test's wheel event is not
  // passed on from a tool, so it goes to the rail itself).
  auto* rail = composer.findChild<QScrollArea*>(QStringLiteral("storyToolRail"));
  ASSERT_NE(rail, nullptr);
  // If all the tools fitted into the width there would be nothing to turn, and the wheel check
  // below would fail for the wrong reason.
  ASSERT_GT(rail->horizontalScrollBar()->maximum(), 0);
  const QPointF at(rail->viewport()->rect().center());
  // One notch downwards, which a plain scroll area would use for its vertical bar; the rail has to
  // turn it into a sideways move.
  QWheelEvent wheel(at, rail->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(rail->viewport(), &wheel);
  EXPECT_GT(rail->horizontalScrollBar()->value(), 0);

  QTest::mouseClick(tool(QStringLiteral("Отметить")), Qt::LeftButton);
  QWidget* sheet = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        sheet = composer.findChild<QWidget*>(QStringLiteral("storyMentionSheet"));
        return sheet != nullptr;
      },
      kWait));
  QList<QPushButton*> rows;
  for (QPushButton* row : sheet->findChildren<QPushButton*>())
    if (!row->accessibleName().isEmpty()) rows.append(row);
  ASSERT_EQ(rows.size(), 14);
  // Lets the sheet lay its rows out, as their places are not final when they are created.
  QApplication::processEvents();
  for (qsizetype i = 0; i < rows.size(); ++i) {
    // Fourteen rows do not fit at their full height, so a list that does not scroll would press
    // them below their minimum.
    EXPECT_GE(rows[i]->height(), rows[i]->minimumHeight()) << i;
    if (i > 0) {
      // bottom() is the last pixel row inside the widget, so rows that touch without a gap still
      // pass and overlapping ones do not.
      EXPECT_GE(rows[i]->y(), rows[i - 1]->geometry().bottom()) << i;
    }
  }
  auto* list = sheet->findChild<QScrollArea*>();
  ASSERT_NE(list, nullptr);
  list->ensureWidgetVisible(rows.last(), 0, 0);
  const QRect last(rows.last()->mapTo(list->viewport(), QPoint()), rows.last()->size());
  // The last row has to fit whole; a scroll range that is too short would leave part of it below
  // the edge.
  EXPECT_TRUE(list->viewport()->rect().contains(last));
}

TEST_F(StoryScreens, TheMusicStickerShowsItsHttpsCoverAndTheNoteOtherwise) {
  QImage red(64, 64, QImage::Format_RGB32);
  red.fill(Qt::red);
  QByteArray png;
  // Writes the PNG straight into `png`, so no file is needed to serve the picture.
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  red.save(&buffer, "PNG");
  gateway.serveMedia(QStringLiteral("/media/story/cover.png"), png, "image/png");
  // The gateway's certificate comes from its own authority, which the loader would otherwise
  // refuse, and the https cover would never load.
  MavuImageLoader::instance().setExtraCaCertificates({gateway.caCertificate()});
  const QString https = gateway.baseUrl() + QStringLiteral("/media/story/cover.png");
  QString http = https;
  http.replace(QStringLiteral("https://"), QStringLiteral("http://"));
  // A story with nothing but a music sticker, so the two viewers below differ only in the scheme
  // of the cover's address.
  const auto sticker = [](const QString& cover) {
    return QJsonObject{{"id", "1"},
                       {"music", QJsonObject{{"title", "Песня"}, {"cover", cover}}},
                       {"layers", QJsonArray{QJsonObject{{"type", "music"}}}}};
  };
  // In the clear the cover would tell the network who watches: the note.
  MavuStoryViewer plain(readStoryRecords({sticker(http)}), 0, {});
  auto* note = plain.findChild<QLabel*>(QStringLiteral("storyMusicCover"));
  ASSERT_NE(note, nullptr);
  EXPECT_FALSE(note->property("coverLoaded").toBool());

  MavuStoryViewer viewer(readStoryRecords({sticker(https)}), 0, {});
  viewer.resize(400, 800);
  viewer.show();
  // The page's layers are remade as it settles: the sticker is looked up anew.
  const auto loaded = [&]() -> QLabel* {
    auto* cover = viewer.findChild<QLabel*>(QStringLiteral("storyMusicCover"));
    return cover && cover->property("coverLoaded").toBool() ? cover : nullptr;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded() != nullptr; }, kWait));
  const QImage shown = loaded()->pixmap().toImage();
  // The served picture is red all over, so its centre tells it from the note drawn as a
  // substitute.
  EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));
  EXPECT_EQ(loaded()->size(), QSize(34, 34));
}

TEST_F(StoryScreens, ArchiveListsOwnStoriesWithTheirSummary) {
  for (int i = 1; i <= 3; ++i) {
    MavuStoryDraft draft;
    draft.text = QStringLiteral("История %1").arg(i);
    // Each story is stored before the next is sent, so all three exist when the archive makes its
    // first request.
    mavuWait(operations<MavuStoryOperations>().createStory(draft));
  }
  StoryArchiveScreen archive(
      std::make_unique<MavuStoryArchiveState>(operations<MavuStoryOperations>()));
  archive.resize(700, 900);
  // The stories arrive before the page is first shown, as when it opens on a
  // busy machine: the tiles still take the width the page gets.
  ASSERT_TRUE(QTest::qWaitFor([&] { return archive.tiles().size() == 3; }, kWait));
  archive.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&archive));
  // Only the beginning is compared, which holds the count; the rest of the line is left open.
  EXPECT_TRUE(archive.summary()->text().startsWith(QStringLiteral("3 истории")));
  // All three stories came with the first page, so there is nothing more to fetch.
  EXPECT_FALSE(archive.moreButton()->isVisibleTo(&archive));
  auto* scroll = archive.findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  // Equal heights of the first and last tile mean a single row, and the right edge is mapped into
  // the viewport because the tiles lie on a scrolled page with its own coordinates.
  const auto fitsInOneRow = [&] {
    const QWidget* last = archive.tiles().constLast();
    const int right = last->mapTo(scroll->viewport(), QPoint(last->width(), 0)).x();
    return archive.tiles().constFirst()->y() == last->y() && right <= scroll->viewport()->width();
  };
  EXPECT_TRUE(QTest::qWaitFor(fitsInOneRow, kWait));
  // Fitting alone would also hold for tiles squeezed to nothing, so they need a lower limit as
  // well.
  EXPECT_GT(archive.tiles().constFirst()->width(), 150);
  EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
  // A narrower page lays the tiles out again within its width.
  archive.resize(360, 900);
  ASSERT_TRUE(QTest::qWaitFor([&] { return archive.tiles().constFirst()->width() < 200; }, kWait));
  const QWidget* last = archive.tiles().constLast();
  // Measured anew after the resize: a layout kept from the 700 wide page would reach past the 360
  // of this one.
  EXPECT_LE(last->mapTo(scroll->viewport(), QPoint(last->width(), 0)).x(),
            scroll->viewport()->width());
}

// The archive is pulled down past its top by the wheel or a drag, even while
// short: page 0 again, the ring spinning until it has come.
TEST_F(StoryScreens, PullingTheArchiveDownReloadsItsFirstPage) {
  const QString path = QStringLiteral("mavu/stories/archive");
  MavuStoryDraft draft;
  draft.text = QStringLiteral("История");
  // One story is enough for a tile and leaves the page short, which the gestures below depend on.
  mavuWait(operations<MavuStoryOperations>().createStory(draft));
  StoryArchiveScreen archive(
      std::make_unique<MavuStoryArchiveState>(operations<MavuStoryOperations>()));
  archive.resize(700, 900);
  archive.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&archive));
  ASSERT_TRUE(QTest::qWaitFor([&] { return archive.tiles().size() == 1; }, kWait));
  // The first load must be over, or its request could be mixed up with the one a pull makes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !archive.state().loading(); }, kWait));
  QScrollArea* body = archive.body();
  // Nothing can be scrolled here, so the pull has to work from the gesture itself and not from a
  // movement of the scroll bar.
  ASSERT_EQ(body->verticalScrollBar()->maximum(), 0) << "a short archive";
  auto* pull = body->findChild<MavuPullToRefresh*>();
  ASSERT_NE(pull, nullptr);
  // Wheel and drag share one body, and each round leaves the archive at rest for the next.
  for (const auto& gesture : mavu::test::kPullGestures) {
    SCOPED_TRACE(gesture.what);
    // Taken anew for each gesture, because the earlier ones have already added requests of their
    // own.
    const qsizetype before = callCount(path);
    gesture.pull(body);
    // Read right after the gesture, before the answer can have been handled, so the ring has to
    // start with the pull and not with the reply.
    EXPECT_TRUE(pull->refreshing());
    EXPECT_TRUE(pull->indicator()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pull->refreshing(); }, kWait));
    EXPECT_FALSE(pull->indicator()->isVisible());
    // A gesture consists of several events and may still cause only one request.
    EXPECT_EQ(callCount(path), before + 1);
    // A later page is asked for with this parameter, so its absence marks the first one.
    EXPECT_FALSE(lastCall(path).query.contains(QStringLiteral("before"))) << "the first page";
    // The reloaded page replaces the old one; if it were appended, the same story would show
    // twice.
    EXPECT_EQ(archive.tiles().size(), 1);
  }
}
