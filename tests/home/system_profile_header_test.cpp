// The official account's header alone: the service tile follows the
// notification centre, the cover switches at its widths and text scale, help
// opens its dialog, the tile opens the service notifications.
#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

#include "screens/home/mavu_system_profile_header.h"
#include "services/gateway/mavu_api.h"
#include "services/notifications/mavu_notifications.h"
#include "theme/mavu_text_scale.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_icon_button.h"

namespace {

// Builds an answer with unread system entries, unread messages and one system entry already read.
// The read one must not be counted, and the messages raise unread_count without belonging to the
// service tile.
QJsonObject inbox(int unreadSystem, int unreadOther) {
  QJsonArray items;
  qint64 id = 1;
  for (int i = 0; i < unreadSystem; ++i)
    items.append(QJsonObject{{"id", id++}, {"kind", "system"}, {"read", false}});
  for (int i = 0; i < unreadOther; ++i)
    items.append(QJsonObject{{"id", id++}, {"kind", "message"}, {"read", false}});
  items.append(QJsonObject{{"id", id++}, {"kind", "system"}, {"read", true}});
  return {{"items", items}, {"unread_count", unreadSystem + unreadOther}, {"last_id", id}};
}

class SystemProfileHeaderTest : public ::testing::Test {
 protected:
  // The scale is global to the process. Resetting it here also covers a test that stops early at
  // an ASSERT.
  void TearDown() override { mavuSetTextScaleForTesting(1); }

  MavuApi api;
  // Declared after api, which it is given, so it is built later and destroyed first.
  MavuNotifications centre{api, nullptr, nullptr};
};

TEST_F(SystemProfileHeaderTest, TileFollowsTheCentreWithoutARebuild) {
  int opened = 0;
  MavuSystemProfileHeader header(centre, [&] { ++opened; });
  EXPECT_TRUE(header.tileShowsChevron());

  // Kept so that the button can be compared after the update: the tile must change in place, not
  // be replaced.
  QAbstractButton* tile = header.serviceTile();
  // Eight are unread in total, but the tile must show 5, the system ones only.
  centre.apply(inbox(5, 3));
  EXPECT_EQ(header.serviceTile(), tile);
  EXPECT_FALSE(header.tileShowsChevron());
  EXPECT_EQ(header.tileCount(), 5);

  // Two unread messages remain, none from the system, so the chevron returns.
  centre.apply(inbox(0, 2));
  EXPECT_TRUE(header.tileShowsChevron());

  tile->click();
  EXPECT_EQ(opened, 1);
}

TEST_F(SystemProfileHeaderTest, CoverSwitchesAtItsWidthsAndTextScale) {
  struct Case {
    qreal width;
    qreal scale;
    bool wide;
    bool picture;
    qreal title;
    QSizeF box;
  };
  // Each pair is one unit apart. At 520 the cover turns wide and the share of the picture box
  // drops from 0.4 to 0.39, so the box narrows from 207.6 to 202.8 while its height grows from 129
  // to 162. The picture appears at 266.
  const Case cases[] = {
      {519, 1, false, true, 28, {519 * 0.4, 129}},    {520, 1, true, true, 36, {520 * 0.39, 162}},
      {265, 1, false, false, 28, {265 * 0.4, 129}},   {266, 1, false, true, 28, {266 * 0.4, 129}},
      {600, 1.5, true, true, 36, {600 * 0.39, 162}},   // 28 × 1.5 = 42
      {600, 1.6, true, false, 36, {600 * 0.39, 162}},  // 44.8 points is too large
  };
  for (const Case& c : cases) {
    const MavuSystemCoverLayout l = mavuSystemCoverLayout(c.width, c.scale);
    EXPECT_EQ(l.wide, c.wide) << c.width << " " << c.scale;
    EXPECT_EQ(l.pictureShown, c.picture) << c.width << " " << c.scale;
    EXPECT_DOUBLE_EQ(l.titleSize, c.title) << c.width;
    EXPECT_DOUBLE_EQ(l.pictureBox.width(), c.box.width()) << c.width;
    EXPECT_DOUBLE_EQ(l.pictureBox.height(), c.box.height()) << c.width;
  }

  // Set before the header is built, so the real widget must agree with the last row of the table.
  mavuSetTextScaleForTesting(1.6);
  MavuSystemProfileHeader header(centre, {});
  header.resize(600, header.sizeHint().height());
  header.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&header));
  EXPECT_TRUE(header.coverLayout().wide);
  EXPECT_FALSE(header.coverLayout().pictureShown);
}

TEST_F(SystemProfileHeaderTest, HelpOpensItsDialogAndTabReachesBothButtons) {
  MavuSystemProfileHeader header(centre, {});
  header.resize(400, 400);
  header.show();
  // Keyboard focus is reported only for the active window, so the Tab check depends on this.
  QApplication::setActiveWindow(&header);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&header));

  header.helpButton()->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), header.serviceTile());

  // The click returns with the dialog still open, and the dialog is found below the header's
  // window.
  header.helpButton()->click();
  MavuDialog* dialog = header.window()->findChild<MavuDialog*>(QStringLiteral("systemHelpDialog"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), QStringLiteral("Уведомления Mavu"));
  // Closes the dialog before the header goes out of scope.
  dialog->accept();
}

}  // namespace
