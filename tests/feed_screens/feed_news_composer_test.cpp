// The post composer page over the local gateway: the publish button follows
// the draft, Escape asks before dropping one, picked files show in the strip
// and move with Ctrl+Left/Right, and publishing closes the page and reloads
// the feed. A user's posts page: first page, empty line, error card, reload.
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "operations_fixture.h"
#include "screens/feed/feed_news_composer.h"
#include "screens/feed/feed_screen.h"
#include "screens/feed/mavu_feed_error.h"
#include "screens/feed/mavu_news_music_sheet.h"
#include "screens/feed/mavu_post_tile.h"
#include "screens/feed/profile_posts_screen.h"
#include "services/feed/mavu_feed_screen_state.h"
#include "services/feed/mavu_news_music_picker_state.h"
#include "support/test_paths.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_icon_button.h"

namespace {

constexpr int kWait = 5000;

QString writePng(const QString& path, QColor colour) {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(colour);
  image.save(path, "PNG");
  return path;
}

}  // namespace

class ComposerScreen : public OperationsFixture {
 protected:
  void SetUp() override {
    mavuSetReducedMotionForTesting(true);
    signInDemo();
  }
};

TEST_F(ComposerScreen, DraftPickReorderAndPublishFromTheFeed) {
  FeedScreen screen(api());
  screen.resize(800, 900);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.state().isLoading(); }, kWait));
  screen.addButton()->click();
  auto* composer = screen.findChild<FeedNewsComposer*>();
  ASSERT_NE(composer, nullptr);
  QPointer<FeedNewsComposer> alive(composer);
  EXPECT_FALSE(composer->publishButton()->isEnabled());
  EXPECT_FALSE(composer->preview()->isVisible());

  // Blanks are no draft: Escape closes nothing only when asked.
  composer->editor()->setPlainText(QStringLiteral("  \n "));
  EXPECT_FALSE(composer->publishButton()->isEnabled());
  composer->editor()->setPlainText(QStringLiteral("Привет, лента"));
  EXPECT_TRUE(composer->publishButton()->isEnabled());
  EXPECT_TRUE(composer->preview()->isVisible());
  EXPECT_EQ(composer->counter()->text(), QStringLiteral("13/5000"));
  int asked = 0;
  composer->setCloseQuestion([&asked](QWidget*) -> QCoro::Task<bool> {
    ++asked;
    co_return false;
  });
  QTest::keyClick(composer, Qt::Key_Escape);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(alive);

  const QString dir = mavu::test::scratchDir();
  const QStringList files{writePng(dir + QStringLiteral("/red.png"), Qt::red),
                          writePng(dir + QStringLiteral("/blue.png"), Qt::blue)};
  composer->setFilePicker([files](QWidget*) -> QCoro::Task<QStringList> { co_return files; });
  composer->mediaTile()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return composer->state().attachments().size() == 2; }, kWait));
  QApplication::processEvents();
  EXPECT_EQ(composer->badge()->text(), QStringLiteral("🖼 1 / 2"));
  const auto tiles = [&] {
    QList<QPushButton*> out;
    for (QPushButton* b : composer->strip()->findChildren<QPushButton*>(
             QStringLiteral("composerAttachment"), Qt::FindDirectChildrenOnly)) {
      if (!b->property("attachment").isNull() && b->isVisibleTo(composer)) out.append(b);
    }
    return out;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return tiles().size() == 2; }, kWait));
  QPushButton* first = nullptr;
  for (QPushButton* t : tiles()) {
    if (t->property("attachment").toInt() == 0) first = t;
  }
  ASSERT_NE(first, nullptr);
  first->setFocus();
  QTest::keyClick(first, Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(composer->state().attachments().at(1).name, QStringLiteral("red.png"));
  EXPECT_EQ(composer->state().mediaIndex(), 1);
  // The moved tile keeps the focus: another press moves it back.
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->property("attachment").toInt(), 1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(composer->state().attachments().at(0).name, QStringLiteral("red.png"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(composer->state().attachments().at(1).name, QStringLiteral("red.png"));
  composer->grab().save(mavu::test::outputDir(QStringLiteral("feed_screens")) +
                        QStringLiteral("/news_composer.png"));

  const auto feedLoads = callCount(QStringLiteral("mavu/feed"));
  composer->publishButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, kWait));
  EXPECT_EQ(callCount(QStringLiteral("mavu/storage/start")), 2);
  EXPECT_EQ(lastCall(QStringLiteral("mavu/feed/create")).body.value("message").toString(),
            QStringLiteral("Привет, лента"));
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return callCount(QStringLiteral("mavu/feed")) > feedLoads; }, kWait));
}

class ProfilePosts : public OperationsFixture {
 protected:
  void SetUp() override {
    mavuSetReducedMotionForTesting(true);
    signInDemo();
  }
};

TEST_F(ProfilePosts, ShowsTheFirstPageTheEmptyLineOrTheErrorAndReloads) {
  const QString path = QStringLiteral("mavu/profile_posts");
  answerDataOnce(
      path, QJsonObject{{"items", QJsonArray{QJsonObject{{"post_id", "5"}, {"text", "<b>один</b>"}},
                                             QJsonObject{{"post_id", "4"}}, "junk"}}});
  ProfilePostsScreen screen(api(), QStringLiteral("1003"));
  screen.resize(600, 800);
  EXPECT_EQ(callCount(path), 0);  // nothing before it is shown
  screen.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.state().hasResult(); }, kWait));
  EXPECT_EQ(lastCall(path).query, QJsonObject({{"user_id", "1003"}, {"page", 0}}));
  ASSERT_EQ(screen.tiles().size(), 2);
  EXPECT_EQ(screen.tiles().first()->textLabel()->text(), QStringLiteral("<b>один</b>"));
  EXPECT_FALSE(screen.spinner()->isVisible());

  // A failure keeps nothing of the old list and offers the retry.
  answerOnce(path, QJsonObject{{"status", "error"}, {"message", "Профиль закрыт"}}, 403);
  QTest::keyClick(&screen, Qt::Key_F5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.errorCard()->isVisible(); }, kWait));
  EXPECT_EQ(screen.errorCard()->message()->text(), QStringLiteral("Профиль закрыт"));
  EXPECT_TRUE(screen.tiles().isEmpty());

  answerDataOnce(path, QJsonObject{{"items", QJsonArray{}}});
  screen.errorCard()->retryButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.emptyLine()->isVisible(); }, kWait));
  EXPECT_EQ(screen.emptyLine()->text(), QStringLiteral("Публикаций пока нет"));
  EXPECT_FALSE(screen.errorCard()->isVisible());
  EXPECT_EQ(callCount(path), 3);
  screen.refreshButton()->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return callCount(path) == 4; }, kWait));
}

// The music tile opens the real sheet from the server's library: "Мои" has
// nothing, "Показать все" lists the published track, a tick and "Добавить"
// fill the card; its close button empties the playlist and keeps the title.
TEST_F(ComposerScreen, TheMusicSheetFillsThePlaylistCard) {
  QWidget window;
  window.resize(800, 900);
  auto* composer = new FeedNewsComposer(api(), &window);
  composer->resize(800, 900);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(composer->musicTile()->text(), QStringLiteral("Музыка\nВаши треки"));
  EXPECT_FALSE(composer->musicCard()->isVisibleTo(composer));
  answerDataOnce(QStringLiteral("mavu/music/library"),
                 QJsonObject{{"tracks", QJsonArray{QJsonObject{{"id", "31"},
                                                               {"title", "Чужая песня.mp3"},
                                                               {"artist", "Кто-то"},
                                                               {"published", true}}}},
                             {"playlists", QJsonArray{}}});
  composer->musicTile()->click();
  MavuNewsMusicSheet* sheet = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (sheet = window.findChild<MavuNewsMusicSheet*>()) != nullptr; }, kWait));
  EXPECT_TRUE(sheet->ticks().isEmpty());
  EXPECT_EQ(sheet->emptyLine()->text(),
            QStringLiteral("Здесь будут ваши загрузки и треки, добавленные кнопкой «+»."));
  ASSERT_TRUE(sheet->showAllButton()->isVisibleTo(sheet));
  sheet->showAllButton()->click();
  ASSERT_EQ(sheet->ticks().size(), 1);
  EXPECT_TRUE(sheet->previews().first()->isHidden()) << "no player, no preview";
  sheet->titleField()->setText(QStringLiteral("Вечер"));
  sheet->ticks().first()->click();
  EXPECT_EQ(sheet->addButton()->text(), QStringLiteral("Добавить · 1/30"));
  sheet->addButton()->click();

  ASSERT_TRUE(QTest::qWaitFor([&] { return !composer->state().isLoadingMusic(); }, kWait));
  ASSERT_EQ(composer->state().musicTracks().size(), 1);
  EXPECT_EQ(composer->musicTile()->text(), QStringLiteral("Плейлист\n1 песен"));
  EXPECT_TRUE(composer->musicCard()->isVisibleTo(composer));
  EXPECT_EQ(composer->musicCardTitle()->text(), QStringLiteral("Вечер"));
  EXPECT_EQ(composer->musicCardCount()->text(), QStringLiteral("1 песен · MAVU Музыка"));
  auto* row = composer->musicCard()->findChild<QLabel*>(QStringLiteral("composerMusicRow"));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text(), QStringLiteral("♪ Чужая песня · Кто-то"));

  // Six tracks: four rows and "Ещё 2 песен" in the card, two and "Ещё 4 песен" in the preview.
  QList<QJsonObject> six;
  for (int i = 1; i <= 6; ++i) six.append(QJsonObject{{"id", QString::number(i)}});
  composer->state().setMusicTracks(six);
  const auto lines = [](QWidget* card) {
    QStringList out;
    for (QLabel* label : card->findChildren<QLabel*>()) {
      if (label->objectName() == QLatin1String("composerMusicRow") ||
          label->objectName() == QLatin1String("composerMusicMore"))
        out.append(label->text());
    }
    return out;
  };
  EXPECT_EQ(lines(composer->musicCard()),
            (QStringList{"♪ Трек", "♪ Трек", "♪ Трек", "♪ Трек", "Ещё 2 песен"}));
  EXPECT_EQ(lines(composer->previewMusic()), (QStringList{"♪ Трек", "♪ Трек", "Ещё 4 песен"}));
  EXPECT_TRUE(composer->previewMusic()->isVisibleTo(composer));

  composer->musicCardRemove()->click();
  EXPECT_TRUE(composer->state().musicTracks().isEmpty());
  EXPECT_EQ(composer->state().playlistTitle(), QStringLiteral("Вечер"));
  EXPECT_FALSE(composer->musicCard()->isVisibleTo(composer));
}
