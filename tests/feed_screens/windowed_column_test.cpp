// The windowed column without a service: rows in view are made at once, rows
// only near it one per turn of the event loop, each in a turn of its own; a
// scroll measures no row again, a row's own change does.
#include <QApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "screens/feed/mavu_windowed_column.h"
#include "support/test_time.h"

namespace {

class Rows : public MavuWindowedColumn {
 public:
  Rows() : MavuWindowedColumn(10, true) {}

  QStringList made;
  int measured = 0;

 protected:
  QWidget* makeRow(const QString& key) override {
    made.append(key);
    auto* row = new QWidget(this);
    row->setFixedHeight(100);
    return row;
  }
  QSize measure(QWidget* row, int width) const override {
    ++const_cast<Rows*>(this)->measured;
    return MavuWindowedColumn::measure(row, width);
  }
};

QStringList keys(int count) {
  QStringList out;
  for (int i = 0; i < count; ++i) out.append(QString::number(i));
  return out;
}

// A shown column 400 wide of `count` rows of 100, 10 apart, the view at
// 0–250: rows 0, 1 and 2 in it, rows 3 and 4 within its reach (to 550).
struct Shown {
  QWidget window;
  Rows* rows = new Rows;
  explicit Shown(int count) {
    window.resize(400, 400);
    rows->setParent(&window);
    rows->setGeometry(0, 0, 400, 100);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    rows->setView(0, 250);
    rows->setKeys(keys(count));
  }
};

// One turn of the column's own queued work.
void turn(Rows& rows) { QCoreApplication::sendPostedEvents(&rows, QEvent::MetaCall); }

}  // namespace

TEST(WindowedColumn, RowsInViewComeAtOnceAndEachRowAheadInATurnOfItsOwn) {
  Shown shown(40);
  Rows* rows = shown.rows;
  EXPECT_EQ(rows->made, (QStringList{"0", "1", "2"}));
  for (const QString key : {"0", "1", "2"}) {
    ASSERT_NE(rows->row(key), nullptr);
    EXPECT_TRUE(rows->row(key)->isVisible()) << key.toStdString();
    EXPECT_EQ(rows->row(key)->width(), 400);
  }
  turn(*rows);
  EXPECT_EQ(rows->made.size(), 4);
  turn(*rows);
  EXPECT_EQ(rows->made, (QStringList{"0", "1", "2", "3", "4"}));
  turn(*rows);
  EXPECT_EQ(rows->made.size(), 5);

  // A jump: the rows now in view at once, none ahead beside them.
  rows->made.clear();
  rows->setView(2200, 2450);
  EXPECT_EQ(rows->made, (QStringList{"20", "21", "22"}));
  EXPECT_EQ(rows->row(QStringLiteral("0")), nullptr);
  EXPECT_EQ(rows->row(QStringLiteral("22"))->y(), 2420);
}

TEST(WindowedColumn, AScrollMeasuresNoRowAgainAChangedRowIsMeasured) {
  Shown shown(10);
  Rows* rows = shown.rows;
  for (int i = 0; i < 3; ++i) turn(*rows);
  ASSERT_EQ(rows->made.size(), 5);

  rows->measured = 0;
  for (int top = 10; top <= 100; top += 10) rows->setView(top, top + 250);
  EXPECT_EQ(rows->measured, 0);

  // Row 1 grows: the rows below it move down by as much.
  rows->row(QStringLiteral("1"))->setFixedHeight(160);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows->row(QStringLiteral("2"))->y() == 280; },
                              mavu::test::limitMs(5000)));
  EXPECT_GT(rows->measured, 0);
  EXPECT_EQ(rows->row(QStringLiteral("1"))->height(), 160);
  EXPECT_EQ(rows->topOf(QStringLiteral("3")), 390);
}
