// Each painted row drawn left to right and right to left through a painter
// that records where every piece lands: the right-to-left pieces must be the
// left-to-right ones reflected about the row's centre line, in the same
// order. Text is compared by the box of each line, since Qt may split or
// reorder a line's runs in a right-to-left paragraph; directional icons are
// compared by their box, drawn reflected.
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <functional>

#include "operations_fixture.h"
#include "routes_chat_script.h"
#include "screens/assistant/mavu_assistant_row.h"
#include "screens/feed/mavu_feed_menu_row.h"
#include "screens/home/mavu_chat_list_model.h"
#include "screens/home/mavu_chat_row_delegate.h"
#include "screens/home/mavu_menu_drawer.h"
#include "screens/media_cache/mavu_downloads_delegate.h"
#include "screens/media_cache/mavu_downloads_list_model.h"
#include "screens/messenger/chat_message_delegate.h"
#include "screens/messenger/chat_message_list_model.h"
#include "screens/music/mavu_music_track_delegate.h"
#include "screens/music/mavu_music_track_model.h"
#include "screens/notifications/mavu_notification_delegate.h"
#include "screens/notifications/mavu_notification_list_model.h"
#include "screens/notifications/mavu_system_message_delegate.h"
#include "screens/notifications/mavu_system_message_model.h"
#include "screens/people/mavu_friend_row_delegate.h"
#include "screens/people/mavu_friends_list_model.h"
#include "screens/profile/mavu_profile_sheet_row.h"
#include "screens/settings/mavu_language_settings.h"
#include "screens/settings/mavu_settings_screen.h"
#include "services/messenger/mavu_chat_message_presentation.h"
#include "services/translation/mavu_translation.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_row_mirror.h"
#include "widgets/common/mavu_switch.h"
#include "widgets/composer/mavu_post_text.h"
#include "widgets/composer/mavu_post_text_state.h"

namespace {

// One thing drawn, reduced to what can be compared between the two directions. The same type also
// holds single text runs; those keep their characters in order and leave the baseline at 0.
struct Piece {
  QString kind;  // "shape", "image", "text"
  QRectF box;    // in device pixels
  QString text;  // a text line's characters, sorted
  qreal baseline = 0;
};

// A paint engine that keeps the device box of everything drawn.
class RecordingEngine : public QPaintEngine {
 public:
  // Claiming all features keeps QPainter from emulating some of them itself, so drawing calls
  // arrive here as they were made, with the transform left to this engine.
  RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  Type type() const override { return QPaintEngine::User; }
  // Only the transform is followed. Clip, pen and opacity are ignored, so a piece is recorded even
  // where it would be clipped away, and a pen's width does not widen its box.
  void updateState(const QPaintEngineState& state) override {
    if (state.state() & QPaintEngine::DirtyTransform) _transform = state.transform();
  }
  // Only the target box of a picture is kept, not its content, so a reflected icon compares equal
  // to a plain one in the mirrored place.
  void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override { add("image", r); }
  void drawImage(const QRectF& r, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
    add("image", r);
  }
  void drawPath(const QPainterPath& path) override { add("shape", path.boundingRect()); }
  // The base class turns integer points, rectangles and lines into floating-point ones and calls
  // these overloads, so integer drawing is recorded too.
  void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override {
    add("shape", QPolygonF(QList<QPointF>(points, points + count)).boundingRect());
  }
  void drawRects(const QRectF* rects, int count) override {
    for (int i = 0; i < count; ++i) add("shape", rects[i]);
  }
  void drawEllipse(const QRectF& r) override { add("shape", r); }
  // A line drawn from right to left gives a rectangle of negative width; normalizing makes its box
  // the same whichever end came first.
  void drawLines(const QLineF* lines, int count) override {
    for (int i = 0; i < count; ++i) add("shape", QRectF(lines[i].p1(), lines[i].p2()).normalized());
  }
  // The point given is the start of the baseline, so the box begins one ascent above it and is
  // ascent plus descent high. Without this override the base class would draw the glyphs as paths
  // and text would be recorded as shapes.
  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    const QRectF box = _transform.mapRect(
        QRectF(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
    // Kept before the characters are sorted and the runs joined, for tests that need to know where
    // a particular character went.
    runs.append({QStringLiteral("run"), box, item.text(), 0});
    const qreal baseline = _transform.map(p).y();
    QString text = item.text();
    // Runs of one line (one drawText) arrive one after another on one baseline.
    if (!pieces.isEmpty() && pieces.last().kind == QLatin1String("text") &&
        qAbs(pieces.last().baseline - baseline) < 0.01) {
      // Joining needs the previous piece to be text on the same device baseline. Two separate
      // texts drawn in succession on one baseline join as well, in both directions alike; a shape
      // or picture between them keeps them apart.
      Piece& line = pieces.last();
      line.box = line.box.united(box);
      text += line.text;
    } else {
      pieces.append({QStringLiteral("text"), box, {}, baseline});
    }
    // Sorting makes the order of runs irrelevant: "ab" followed by "ca" gives "aabc", and so does
    // "ca" followed by "ab".
    std::sort(text.begin(), text.end());
    pieces.last().text = text;
  }

  QList<Piece> pieces;
  // Every text run as drawn, in drawing order (a line's runs left to right).
  QList<Piece> runs;

 private:
  // mapRect() returns an upright box even under a reflection: with x turned into 420 - x, a box
  // from 10 to 34 becomes one from 386 to 410.
  void add(const char* kind, const QRectF& r) {
    pieces.append({QLatin1String(kind), _transform.mapRect(r), {}, 0});
  }

  QTransform _transform;
};

// A paint device without pixels, which gives QPainter the recording engine and a fixed set of
// measures.
class RecordingDevice : public QPaintDevice {
 public:
  explicit RecordingDevice(QSize size) : _size(size) {}
  QPaintEngine* paintEngine() const override { return &_engine; }
  QList<Piece> pieces() const { return _engine.pieces; }
  QList<Piece> runs() const { return _engine.runs; }

 protected:
  // The resolution is fixed at 96 dpi so that layout does not depend on the screen of the machine.
  // The millimetre sizes follow from it, as 25.4 / 96 in whole numbers: 420 pixels give 111 mm.
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return _size.width();
      case PdmHeight:
        return _size.height();
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmWidthMM:
        return _size.width() * 254 / 960;
      case PdmHeightMM:
        return _size.height() * 254 / 960;
      case PdmDepth:
        return 32;
      case PdmNumColors:
        return 0;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        // The scaled ratio is expected multiplied by this factor, so returning the factor itself
        // means a ratio of 1.
        return int(QPaintDevice::devicePixelRatioFScale());
      default:
        return 0;
    }
  }

 private:
  QSize _size;
  // paintEngine() is const but must return an engine that can be changed, hence mutable.
  mutable RecordingEngine _engine;
};

using Paint = std::function<void(QPainter&, const QStyleOptionViewItem&)>;

// Paints once on a new device, so nothing recorded for one direction leaks into the other. Beyond
// rectangle, direction and font only the enabled state is set: no selection, hover or focus.
QList<Piece> record(QSize size, Qt::LayoutDirection direction, const Paint& paint) {
  RecordingDevice device(size);
  QStyleOptionViewItem option;
  option.rect = QRect(QPoint(0, 0), size);
  option.direction = direction;
  option.font = QFont();
  option.state = QStyle::State_Enabled;
  {
    // The inner block ends the painter before the pieces are copied out.
    QPainter painter(&device);
    paint(painter, option);
  }
  return device.pieces();
}

QString describe(const Piece& piece) {
  QString out;
  // The QDebug is a temporary that ends with this statement, so the text is complete when it is
  // returned.
  QDebug(&out) << piece.kind << piece.box << piece.text;
  return out;
}

// Within a pixel: text runs are placed on whole pixels.
constexpr qreal kSlack = 1.01;

// Paints both directions and compares the pieces pairwise by index. That needs the delegate to
// draw in the same order both ways; a reordered drawing fails even if the picture is a true mirror
// image.
void expectMirrored(QSize size, const Paint& paint) {
  const QList<Piece> ltr = record(size, Qt::LeftToRight, paint);
  const QList<Piece> rtl = record(size, Qt::RightToLeft, paint);
  // Two empty recordings would match each other, so a row that paints nothing has to fail here.
  ASSERT_FALSE(ltr.isEmpty());
  // The loop indexes both lists with one counter, so unequal lengths must stop the comparison
  // first.
  ASSERT_EQ(ltr.size(), rtl.size());
  for (qsizetype i = 0; i < ltr.size(); ++i) {
    const Piece& a = ltr.at(i);
    const Piece& b = rtl.at(i);
    SCOPED_TRACE(describe(a).toStdString() + " / " + describe(b).toStdString());
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.text, b.text);
    // The reflected left edge comes from the right edge: in a row 420 wide, a box from 12 to 52
    // must start at 368. Top, width and height stay as they were.
    EXPECT_NEAR(b.box.left(), size.width() - a.box.right(), kSlack);
    EXPECT_NEAR(b.box.width(), a.box.width(), kSlack);
    EXPECT_NEAR(b.box.top(), a.box.top(), kSlack);
    EXPECT_NEAR(b.box.height(), a.box.height(), kSlack);
  }
}

// Rows handed to a delegate as a pointer under the model's row role.
template <typename Row, int kRole>
class PointerRows : public QAbstractListModel {
 public:
  explicit PointerRows(QList<Row> rows) : _rows(std::move(rows)) {}
  int rowCount(const QModelIndex& = {}) const override { return int(_rows.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != kRole) return {};
    // The pointer leads into the model's own list, which does not change after construction; it is
    // valid as long as the model lives.
    return QVariant::fromValue<const Row*>(&_rows.at(index.row()));
  }

 private:
  QList<Row> _rows;
};

// The content is the same for each kind, so two chat cases differ only in kind and unread count.
MavuChatListRow chatRow(MavuChatListRow::Kind kind, int unread) {
  MavuChatListRow row;
  row.kind = kind;
  row.name = QStringLiteral("Anna Smith");
  row.text = QStringLiteral("Could not load the chats");
  row.clock = QStringLiteral("12:30");
  row.preview.text = QStringLiteral("See you tomorrow");
  row.preview.icon = QStringLiteral("photo");
  row.unread = unread;
  row.online = true;
  return row;
}

MavuFriendRecord friendRecord(bool online) {
  return MavuFriendRecord(QJsonObject{{"user_id", 12},
                                      {"user_firstname", "Anna"},
                                      {"user_lastname", "Smith"},
                                      {"user_name", "anna"},
                                      {"user_is_online", online}});
}

MavuDownloadsRow downloadRow(MavuDownloadsRow::Kind kind, bool selecting) {
  MavuDownloadsRow row;
  row.kind = kind;
  row.heading = QStringLiteral("Saved");
  row.active = {QStringLiteral("7"), QStringLiteral("music"), QStringLiteral("Night drive"),
                QStringLiteral("Anna Smith"), 0.4};
  row.saved.mediaId = QStringLiteral("8");
  row.saved.kind = QStringLiteral("music");
  row.saved.title = QStringLiteral("Night drive");
  row.saved.subtitle = QStringLiteral("Anna Smith");
  row.saved.extension = QStringLiteral("mp3");
  row.saved.path = QStringLiteral("/tmp/none.mp3");
  row.saved.size = 2048;
  // A fixed time, not the clock's, so the row holds the same data on every run.
  row.saved.savedAt = QDateTime(QDate(2026, 12, 1), QTime(10, 0));
  row.selecting = selecting;
  return row;
}

// The view is a fixture member so that it outlives the delegates, which the tests create as locals
// with a pointer to it.
class RightToLeftTest : public ::testing::Test {
 protected:
  QListView view;
};

// Models and delegates are locals declared ahead of the case list, because the paint functions in
// it hold references to them and run only in the last loop.
TEST_F(RightToLeftTest, EveryPaintedRowIsItsMirrorImage) {
  PointerRows<MavuChatListRow, MavuChatListModel::RowRole> chats(
      {chatRow(MavuChatListRow::Kind::conversation, 3),
       chatRow(MavuChatListRow::Kind::conversation, 0), chatRow(MavuChatListRow::Kind::service, 0),
       chatRow(MavuChatListRow::Kind::failure, 0), chatRow(MavuChatListRow::Kind::heading, 0)});
  MavuChatRowDelegate chatDelegate(&view);

  MavuFriendsListModel friends;
  friends.setFriends({friendRecord(true), friendRecord(false)});
  MavuFriendRowDelegate friendDelegate(&view, QStringLiteral("mavu.test"));

  MavuDownloadsListModel downloads;
  // The cases below address these rows by index, so their order here matters; the last two differ
  // only in the selecting flag.
  downloads.setRows({downloadRow(MavuDownloadsRow::Kind::heading, false),
                     downloadRow(MavuDownloadsRow::Kind::active, false),
                     downloadRow(MavuDownloadsRow::Kind::saved, false),
                     downloadRow(MavuDownloadsRow::Kind::saved, true)});
  MavuDownloadsDelegate downloadsDelegate;

  MavuNotificationRow notice;
  notice.who = QStringLiteral("Anna Smith");
  notice.detail = QStringLiteral("Liked your post about the trip");
  notice.icon = QStringLiteral("favorite");
  notice.action = QStringLiteral("Open");
  notice.time = QStringLiteral("12:30");
  notice.unread = true;
  notice.hasPerson = true;
  notice.personName = notice.who;
  notice.badges = {QStringLiteral("verified")};
  PointerRows<MavuNotificationRow, MavuNotificationListModel::RowRole> notices({notice});
  MavuNotificationDelegate noticeDelegate(&view);

  MavuSystemMessageRow letter;
  letter.title = QStringLiteral("Welcome");
  letter.body = QStringLiteral("Thank you for joining");
  letter.meta = QStringLiteral("Today");
  letter.action = QStringLiteral("Details");
  PointerRows<MavuSystemMessageRow, MavuSystemMessageModel::RowRole> letters({letter});
  MavuSystemMessageDelegate letterDelegate;

  // A standard item model takes the place of the real track model; the data goes under the roles
  // of MavuMusicTrackModel. appendRow() takes over the item.
  QStandardItemModel tracks;
  auto* track = new QStandardItem(QStringLiteral("Night drive"));
  track->setData(QStringLiteral("3:05"), MavuMusicTrackModel::durationRole);
  track->setData(QStringLiteral("Anna Smith"), MavuMusicTrackModel::subtitleRole);
  track->setData(QStringLiteral("favorite"), MavuMusicTrackModel::markRole);
  track->setData(QStringLiteral("5"), MavuMusicTrackModel::idRole);
  track->setData(true, MavuMusicTrackModel::currentRole);
  tracks.appendRow(track);
  MavuMusicTrackDelegate trackDelegate(&view);

  ChatMessageListModel messages;
  // One own message and two of the other side, so bubbles on either side of the page are covered.
  messages.update(
      {mavuChatMessage(MavuChatScript::message(1, QStringLiteral("Hello Anna"), true)),
       mavuChatMessage(MavuChatScript::message(2, QStringLiteral("Good morning"), false)),
       mavuChatMessage(MavuChatScript::message(3, QStringLiteral("Nice to meet you"), false))},
      {}, QStringLiteral("7"));
  ChatMessageDelegate messageDelegate;

  struct Case {
    const char* name;
    QSize size;
    Paint paint;
  };
  // The delegate and model are captured by reference but the index by value, since the loop over
  // messages passes a counter that goes on changing.
  const auto row = [](QStyledItemDelegate& delegate, const QAbstractItemModel& model, int i) {
    return [&delegate, &model, i](QPainter& painter, const QStyleOptionViewItem& option) {
      delegate.paint(&painter, option, model.index(i, 0));
    };
  };
  QList<Case> cases = {
      {"chat row, unread", {420, 85}, row(chatDelegate, chats, 0)},
      {"chat row, read", {420, 85}, row(chatDelegate, chats, 1)},
      {"chat row, the service tile", {420, 81}, row(chatDelegate, chats, 2)},
      {"chat row, a failure", {420, 68}, row(chatDelegate, chats, 3)},
      {"chat row, a heading", {420, 36}, row(chatDelegate, chats, 4)},
      {"friend row, online",
       {420, MavuFriendRowDelegate::kRowHeight},
       row(friendDelegate, friends, 0)},
      {"friend row, offline",
       {420, MavuFriendRowDelegate::kRowHeight},
       row(friendDelegate, friends, 1)},
      {"downloads, a heading", {420, 36}, row(downloadsDelegate, downloads, 0)},
      {"downloads, a download running", {420, 84}, row(downloadsDelegate, downloads, 1)},
      {"downloads, a saved file", {420, 80}, row(downloadsDelegate, downloads, 2)},
      {"downloads, selecting", {420, 80}, row(downloadsDelegate, downloads, 3)},
      {"a notification", {420, MavuNotificationDelegate::kHeight}, row(noticeDelegate, notices, 0)},
      {"a service letter", {420, 140}, row(letterDelegate, letters, 0)},
      {"a track", {420, 70}, row(trackDelegate, tracks, 0)},
  };
  // A message's height depends on its text, so these cases are built in a loop with the height
  // from sizeHint() at a width of 420. The size is measured once and used for both directions.
  for (int i = 0; i < messages.rowCount(); ++i) {
    const QModelIndex index = messages.index(i);
    QStyleOptionViewItem at;
    at.rect = QRect(0, 0, 420, 0);
    at.font = QFont();
    const QSize size(420, messageDelegate.sizeHint(at, index).height());
    cases.append({messages.row(i).mine ? "an own message" : "a message", size,
                  row(messageDelegate, messages, i)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectMirrored(c.size, c.paint);
  }
}

// A paragraph keeps its own direction inside the bubble, whichever way the
// page reads: its lines start at the bubble's side where the paragraph
// starts, and none leaves the bubble.
TEST_F(RightToLeftTest, ParagraphsStayInsideTheirBubbles) {
  // Each text comes once as an own message and once as the other side's, and the page is tried
  // both ways: eight combinations of text, side and direction.
  const QString latin = QStringLiteral("A longer message that runs onto a second line of text");
  const QString arabic =
      QStringLiteral("مرحبا كيف حالك اليوم يا صديقي العزيز هل أنت بخير وهل وصلت إلى البيت");
  ChatMessageListModel messages;
  messages.update({mavuChatMessage(MavuChatScript::message(1, latin, true)),
                   mavuChatMessage(MavuChatScript::message(2, arabic, false)),
                   mavuChatMessage(MavuChatScript::message(3, latin, false)),
                   mavuChatMessage(MavuChatScript::message(4, arabic, true))},
                  {}, QStringLiteral("7"));
  ChatMessageDelegate delegate;
  for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    for (int i = 0; i < messages.rowCount(); ++i) {
      SCOPED_TRACE(QStringLiteral("%1, row %2").arg(direction).arg(i).toStdString());
      const QModelIndex index = messages.index(i);
      QStyleOptionViewItem option;
      option.rect = QRect(0, 0, 420, 0);
      option.font = QFont();
      option.direction = direction;
      // Asked for last, because the hint has to see the final width, font and direction.
      option.rect.setHeight(delegate.sizeHint(option, index).height());
      // Needs the height set just before. record() paints with the same size, font and direction,
      // so this rectangle and the recorded lines share one coordinate system.
      const QRect bubble = delegate.bubbleRect(option, index);
      // The expected side follows the text shown, not the page: an Arabic paragraph starts at the
      // right of its bubble on a left-to-right page too.
      const bool fromRight = messages.row(i).shown.isRightToLeft();
      int lines = 0;
      for (const Piece& piece : record(option.rect.size(), direction,
                                       [&](QPainter&painter, const QStyleOptionViewItem&at) {
                                         delegate.paint(&painter, at, index);
                                       })) {
        // The body's lines: wider than the time under them.
        if (piece.kind != QLatin1String("text") || piece.box.width() < 80) continue;
        // A body line narrower than the threshold is not counted, so it shows up as a wrong total
        // after the loop.
        ++lines;
        EXPECT_GE(piece.box.left(), bubble.left()) << describe(piece).toStdString();
        // QRect::right() is the last pixel inside, one less than the edge: a rectangle at 10 that
        // is 100 wide has right() 109 and its edge at 110. The recorded boxes are floating-point
        // and use the true edge.
        EXPECT_LE(piece.box.right(), bubble.right() + 1) << describe(piece).toStdString();
        // The padding on the paragraph's starting side.
        if (fromRight)
          EXPECT_NEAR(piece.box.right(), bubble.right() + 1 - ChatMessageDelegate::kPaddingX, 2)
              << describe(piece).toStdString();
        else
          EXPECT_NEAR(piece.box.left(), bubble.left() + ChatMessageDelegate::kPaddingX, 2)
              << describe(piece).toStdString();
      }
      // Also proves that the checks in the loop ran at all; with no body line found they would
      // pass unseen.
      EXPECT_EQ(lines, 2) << "the paragraph takes two lines";
    }
  }
}

// Rows and controls that are widgets of their own, painted whole.
TEST_F(RightToLeftTest, EveryPaintedWidgetIsItsMirrorImage) {
  auto card = std::make_unique<MavuSettingsCard>(QStringLiteral("palette"));
  card->setTexts(QStringLiteral("Interface"), QStringLiteral("Design and text size"));
  auto language = std::make_unique<MavuLanguageEntry>(QStringLiteral("en"), QStringLiteral("GB"));
  language->setText(QStringLiteral("English"));
  language->setChecked(true);
  auto toggle = std::make_unique<MavuSwitch>(QStringLiteral("Sound"));
  toggle->setChecked(true);
  // Makes the same entry in both states, since the selected one may paint differently.
  const auto menuEntry = [](bool selected) {
    return std::make_unique<MavuDrawerEntry>(QStringLiteral("settings"), QStringLiteral("Settings"),
                                             QStringLiteral("Interface and account"), selected);
  };
  struct Case {
    const char* name;
    std::unique_ptr<QWidget> widget;
    QSize size;
  };
  // A plain array, because the unique_ptr makes Case move-only and filling a container from an
  // initializer list would copy it.
  Case cases[] = {
      {"settings hub card", std::move(card), {360, 62}},
      {"language entry", std::move(language), {360, 56}},
      {"switch, on", std::move(toggle), {60, 40}},
      {"menu entry", menuEntry(false), {340, 60}},
      {"menu entry, selected", menuEntry(true), {340, 60}},
      {"feed menu row",
       std::make_unique<MavuFeedMenuRow>(QStringLiteral("bookmark"), QStringLiteral("Saved"),
                                         QStringLiteral("Posts you kept")),
       {340, 60}},
      {"profile sheet row",
       std::make_unique<MavuProfileSheetRow>(QStringLiteral("share"), QStringLiteral("Share"),
                                             QStringLiteral("Send the page"), true),
       {340, 60}},
      {"assistant row",
       std::make_unique<MavuAssistantRow>(QStringLiteral("mic"), QStringLiteral("Voice"),
                                          QStringLiteral("Pick the voice")),
       {340, 60}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The raw pointer is captured because std::function needs a callable that can be copied; the
    // case keeps ownership and outlives the call.
    QWidget* widget = c.widget.get();
    // The size must equal the one passed for the comparison, since the reflection is reckoned
    // about the centre of that width.
    widget->resize(c.size);
    expectMirrored(c.size, [widget](QPainter& painter, const QStyleOptionViewItem& option) {
      // One widget is painted twice, so the direction is set anew inside the paint function.
      // Without that both recordings would use the same direction.
      widget->setLayoutDirection(option.direction);
      // render() also draws the background and child widgets, so labels inside a card are recorded
      // along with it.
      widget->render(&painter);
    });
  }
}

TEST_F(RightToLeftTest, ReversedRowsOfTheFlowLayoutFillFromTheRight) {
  QWidget host;
  auto* flow = new MavuFlowLayout(&host, 8);
  QList<QWidget*> items;
  // The widths add up to 380 in an area of 240, so the items cannot fit on one row even without
  // gaps.
  for (int width : {60, 90, 40, 120, 70}) {
    auto* item = new QWidget;
    item->setFixedSize(width, 30);
    flow->addWidget(item);
    items.append(item);
  }
  const QRect area(0, 0, 240, 200);
  QList<QRect> ltr;
  // The host is never shown, so the layout is run by hand with setGeometry() after each change of
  // direction.
  host.setLayoutDirection(Qt::LeftToRight);
  flow->setGeometry(area);
  // The rectangles are copied now, because the second pass moves the same widgets.
  for (QWidget* item : items) ltr.append(item->geometry());
  host.setLayoutDirection(Qt::RightToLeft);
  flow->setGeometry(area);
  // With a single row the test could not tell whether later rows stay below the first when the
  // direction turns.
  ASSERT_GT(ltr.last().top(), ltr.first().top()) << "the items wrap onto a second row";
  for (qsizetype i = 0; i < items.size(); ++i) {
    const QRect rtl = items.at(i)->geometry();
    EXPECT_EQ(rtl.top(), ltr.at(i).top()) << i;
    EXPECT_EQ(rtl.size(), ltr.at(i).size()) << i;
    // An item at 0 that is 60 wide must land at 240 - 0 - 60 = 180. The area starts at x 0, so its
    // width alone is enough for the reflection.
    EXPECT_EQ(rtl.left(), area.width() - ltr.at(i).left() - ltr.at(i).width()) << i;
  }
}

// A post's text reads in its own direction whichever way the page does: a
// Russian sentence ends with its full stop on the right, an Arabic one on
// the left (a paragraph in the page's direction put them at the other end).
class PostTextDirectionTest : public OperationsFixture {};

// Finds the run with the full stop and requires it to be the outermost on the side where the
// sentence ends, for both page directions.
TEST_F(PostTextDirectionTest, APostReadsInItsOwnDirection) {
  MavuTranslation translation(api());
  struct Case {
    QString text;
    bool stopOnTheRight;
  };
  const Case cases[] = {
      {QStringLiteral("Пять советов для дороги."), true},
      {QStringLiteral("مرحبا بكم في الطريق."), false},
  };
  for (const Case& c : cases) {
    for (const Qt::LayoutDirection page : {Qt::LeftToRight, Qt::RightToLeft}) {
      SCOPED_TRACE(QStringLiteral("%1 in %2").arg(c.text).arg(page).toStdString());
      // A new block for each pairing, so no layout from the other page direction is carried over.
      MavuPostText block(std::make_unique<MavuPostTextState>(translation, c.text), translation,
                         QFont(), Qt::blue);
      block.setLayoutDirection(page);
      QLabel* label = block.textLabel();
      // The height is asked for at the very width that is set, so the label has room for its
      // wrapped text.
      label->resize(400, label->heightForWidth(400));
      RecordingDevice device(label->size());
      {
        QPainter painter(&device);
        label->render(&painter);
      }
      // Runs are used here, not pieces: a piece joins a line and sorts its characters, which loses
      // the place of the full stop.
      const QList<Piece> runs = device.runs();
      ASSERT_FALSE(runs.isEmpty());
      // Stays at -1 when no run holds a full stop, and the assertion after the search then ends
      // the test before the index is used.
      qsizetype stop = -1;
      for (qsizetype i = 0; i < runs.size(); ++i) {
        if (runs.at(i).text.contains(QLatin1Char('.'))) stop = i;
      }
      ASSERT_GE(stop, 0);
      for (qsizetype i = 0; i < runs.size(); ++i) {
        if (i == stop) continue;
        // A full stop has no direction of its own, so in a paragraph of the wrong direction it
        // splits off into a run at the opposite end, which these comparisons catch. Where the
        // whole sentence is one run, there is no other run to compare with.
        if (c.stopOnTheRight)
          EXPECT_GE(runs.at(stop).box.left(), runs.at(i).box.left())
              << describe(runs.at(i)).toStdString();
        else
          EXPECT_LE(runs.at(stop).box.left(), runs.at(i).box.left())
              << describe(runs.at(i)).toStdString();
      }
    }
  }
}

TEST(RowMirrorTest, ReflectsWholePixelsAndFractionsAlike) {
  // The row begins at 10 and not at 0, so a reflection that forgot the row's offset would fail.
  // With edges 10 and 110, a position x goes to 120 - x.
  const MavuRowMirror mirror(Qt::RightToLeft, QRectF(10, 0, 100, 20));
  // The new left edge is 120 - 10 - 20 = 90. Reckoning from QRect::right(), which is 29 here,
  // would give 91, one pixel off.
  EXPECT_EQ(mirror.place(QRect(10, 2, 20, 5)), QRect(90, 2, 20, 5));
  // The same sum with fractions, 120 - 12.5 - 10 = 97.5, must not be rounded.
  EXPECT_EQ(mirror.place(QRectF(12.5, 0, 10, 4)), QRectF(97.5, 0, 10, 4));
  EXPECT_EQ(mirror.place(QPointF(10, 3)), QPointF(110, 3));
  // The centre of the row is the one position that maps to itself.
  EXPECT_DOUBLE_EQ(mirror.x(60), 60);
  // Left to right, the mirror must hand back what it is given, so callers can use it without
  // asking for the direction.
  const MavuRowMirror ltr(Qt::LeftToRight, QRectF(10, 0, 100, 20));
  EXPECT_EQ(ltr.place(QRect(10, 2, 20, 5)), QRect(10, 2, 20, 5));
}

}  // namespace
