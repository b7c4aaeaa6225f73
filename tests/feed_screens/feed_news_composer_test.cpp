// The post composer page over the local gateway: the publish button follows
// the draft, Escape asks before dropping one, picked files show in the strip
// and move with Ctrl+Left/Right, and publishing closes the page and reloads
// the feed.
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "operations_fixture.h"
#include "screens/feed/feed_news_composer.h"
#include "screens/feed/feed_screen.h"
#include "services/feed/mavu_feed_screen_state.h"
#include "support/test_paths.h"
#include "theme/mavu_reduced_motion.h"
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
