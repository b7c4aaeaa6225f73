/*
 * Builds and refreshes the statistics card, whose contents come from one state object. The
 * constructor lays out the header, the progress line, the failure line and two sections, each
 * holding a pair of painted tiles above a trend chart. Control runs in a loop: a click on a tile
 * or the refresh button calls the state, the state's changed signal runs sync(), and sync() writes
 * the state's data back into the widgets. Tiles are found by their position in one shared list, so
 * the order in which they are created has to match the order in which sync() and the click
 * handlers read them.
 */
#include "screens/feed/mavu_ai_activity_card.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/feed/mavu_activity_trend.h"
#include "screens/feed/mavu_feed_texts.h"
#include "services/feed/mavu_ai_activity_card_state.h"
#include "services/feed/mavu_friendly_time.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"
#include "widgets/common/mavu_row_mirror.h"

namespace {

// One selectable figure: icon, label, value and an optional note.
class MetricTile : public QAbstractButton {
 public:
  // The fixed vertical policy holds the tile at the height of its size hint, while the expanding
  // horizontal one lets the two tiles of a pair share the row's width.
  MetricTile(QString icon, QWidget* parent) : QAbstractButton(parent), _icon(std::move(icon)) {
    setFocusPolicy(Qt::StrongFocus);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  // The figure is turned into text once, with the default locale's digit grouping, and
  // paintEvent() only draws the stored strings. Because the text is painted and not held by a
  // label, the accessible name has to be set here for screen readers, and update() has to ask for
  // the repaint.
  void setFigure(const QString& label, qint64 value, const QString& note) {
    _label = label;
    _value = QLocale().toString(value);
    _note = note;
    setAccessibleName(_label + QStringLiteral(": ") + _value);
    update();
  }
  const QString& note() const { return _note; }
  const QString& valueText() const { return _value; }
  // The height leaves room for all three lines whether or not a note is present: the note's box
  // runs from 66 to 86, which leaves 10 pixels under it. Tiles with and without a note therefore
  // stay equally high.
  QSize sizeHint() const override { return {150, 96}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of one pixel keeps the outline inside the widget. A stroke is centred on its path,
    // so the 2 pixel focus outline reaches 1 pixel outwards and would otherwise be cut off at the
    // edge.
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(area, 16, 16);
    const QColor primary = MavuColors::primary();
    painter.fillPath(shape, isChecked() ? mavuWithOpacity(primary, 0.08) : MavuColors::card2());
    painter.setPen(QPen(isChecked() ? mavuWithOpacity(primary, 0.45) : MavuColors::outline(),
                        hasFocus() ? 2 : 1));
    painter.drawPath(shape);
    const MavuRowMirror mirror(*this);
    mirror.begin(painter);
    mavuPaintIcon(painter, mirror.place(QRectF(12, 12, 17, 17)), _icon, primary);
    QFont font = this->font();
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(MavuColors::muted());
    mirror.drawText(painter, QRectF(34, 10, width() - 44, 20), Qt::AlignVCenter | Qt::AlignLeft,
                    _label);
    // The value starts at 22 pixels and loses one at a time until it fits between the 12 pixel
    // margins; a tile 150 wide leaves 126 for it. The loop stops at 10 pixels even if the text is
    // still too wide, so it ends for a number of any length and never asks for a size of zero.
    QFont big = this->font();
    big.setPixelSize(22);
    big.setWeight(QFont::ExtraBold);
    // Scaled down to fit the width.
    while (big.pixelSize() > 10 && QFontMetricsF(big).horizontalAdvance(_value) > width() - 24)
      big.setPixelSize(big.pixelSize() - 1);
    painter.setFont(big);
    painter.setPen(MavuColors::text());
    mirror.drawText(painter, QRectF(12, 34, width() - 24, 30), Qt::AlignVCenter | Qt::AlignLeft,
                    _value);
    // The painter still holds the large font of the value here, so the small label font has to be
    // set again before the note is drawn.
    if (!_note.isEmpty()) {
      painter.setFont(font);
      painter.setPen(primary);
      mirror.drawText(painter, QRectF(12, 66, width() - 24, 20), Qt::AlignVCenter | Qt::AlignLeft,
                      _note);
    }
  }
  // Keys that mavuClickOnEnter() does not take go on to the base class, which gives the button its
  // usual Space handling.
  void keyPressEvent(QKeyEvent* event) override {
    if (mavuClickOnEnter(this, event)) return;
    QAbstractButton::keyPressEvent(event);
  }

 private:
  QString _icon;
  QString _label;
  QString _value;
  QString _note;
};

}  // namespace

MavuAiActivityCard::MavuAiActivityCard(std::unique_ptr<MavuAiActivityCardState> state,
                                       QWidget* parent)
    : QFrame(parent), _state(state.release()) {
  // The unique_ptr has already let go of the state, so from this line the card's child list is
  // what deletes it. It must not be deleted by hand elsewhere.
  _state->setParent(this);
  setObjectName(QStringLiteral("aiActivityCard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(10);
  auto* header = new QHBoxLayout;
  auto* mark = new QLabel(this);
  mark->setObjectName(QStringLiteral("aiActivityMark"));
  mark->setFixedSize(36, 36);
  mark->setAlignment(Qt::AlignCenter);
  header->addWidget(mark);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  _title = new QLabel(mavuFeedText("Пользователи"), this);
  _title->setTextFormat(Qt::PlainText);
  titles->addWidget(_title);
  _updated = new QLabel(this);
  _updated->setObjectName(QStringLiteral("aiActivityUpdated"));
  _updated->setTextFormat(Qt::PlainText);
  titles->addWidget(_updated);
  header->addLayout(titles, 1);
  _refresh = new MavuIconButton(QStringLiteral("refresh"),
                                mavuFeedText("Обновить статистику активности"), this);
  _refresh->setObjectName(QStringLiteral("aiActivityRefresh"));
  connect(_refresh, &MavuIconButton::clicked, this,
          [this] { mavuLaunch(_state, _state->refresh(), "activity statistics"); });
  header->addWidget(_refresh);
  column->addLayout(header);
  _progress = new QProgressBar(this);
  // An empty range from 0 to 0 turns the bar into a busy indicator without a percentage, as the
  // length of a load is not known.
  _progress->setRange(0, 0);
  _progress->setFixedHeight(2);
  _progress->setTextVisible(false);
  column->addWidget(_progress);
  _failure = new QLabel(this);
  _failure->setObjectName(QStringLiteral("aiActivityFailure"));
  _failure->setTextFormat(Qt::PlainText);
  column->addWidget(_failure);

  // Makes two tiles inside a section and returns their row, which has no parent until the caller
  // adds it to a layout. Each tile is also appended to _tiles, so the order of the calls fixes the
  // indexes: the audience call gives 0 and 1, the feed call 2 and 3. Swapping the calls, or adding
  // one before them, would mix up the clicks and the figures.
  const auto pair = [this](QWidget* section, const char* first, const char* second,
                           const char* firstName, const char* secondName) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (const auto& [icon, name] : {std::pair{first, firstName}, std::pair{second, secondName}}) {
      auto* tile = new MetricTile(QString::fromLatin1(icon), section);
      tile->setObjectName(QString::fromLatin1(name));
      row->addWidget(tile, 1);
      _tiles.append(tile);
    }
    return row;
  };
  _audience = new QWidget(this);
  auto* audience = new QVBoxLayout(_audience);
  audience->setContentsMargins(0, 0, 0, 0);
  audience->addLayout(pair(_audience, "wifi", "group", "aiActivityOnline", "aiActivityRegistered"));
  _audienceTrend = new MavuActivityTrend(_audience);
  _audienceTrend->setObjectName(QStringLiteral("aiActivityAudienceTrend"));
  audience->addWidget(_audienceTrend);
  column->addWidget(_audience);
  _feed = new QWidget(this);
  auto* feed = new QVBoxLayout(_feed);
  feed->setContentsMargins(0, 0, 0, 0);
  auto* divider = new QFrame(_feed);
  divider->setObjectName(QStringLiteral("aiActivityFeedDivider"));
  divider->setFixedHeight(1);
  feed->addWidget(divider);
  feed->addSpacing(6);
  auto* heading = new QHBoxLayout;
  heading->setSpacing(8);
  auto* feedIcon = new QLabel(_feed);
  feedIcon->setObjectName(QStringLiteral("aiActivityFeedIcon"));
  feedIcon->setFixedSize(20, 20);
  heading->addWidget(feedIcon);
  auto* feedHeading = new QLabel(mavuFeedText("Активность ленты"), _feed);
  feedHeading->setObjectName(QStringLiteral("aiActivityFeedHeading"));
  feedHeading->setTextFormat(Qt::PlainText);
  heading->addWidget(feedHeading, 1);
  feed->addLayout(heading);
  auto* feedLine = new QLabel(mavuFeedText("Все открытые публикации"), _feed);
  feedLine->setObjectName(QStringLiteral("aiActivityFeedLine"));
  feedLine->setTextFormat(Qt::PlainText);
  feed->addWidget(feedLine);
  feed->addLayout(pair(_feed, "favorite", "visibility", "aiActivityLikes", "aiActivityViews"));
  _feedTrend = new MavuActivityTrend(_feed);
  _feedTrend->setObjectName(QStringLiteral("aiActivityFeedTrend"));
  feed->addWidget(_feedTrend);
  column->addWidget(_feed);

  // These handlers need both pair() calls to have run, since they index _tiles. They only tell the
  // state which metric was chosen; marks and charts are brought up to date by sync().
  connect(_tiles[0], &QAbstractButton::clicked, this,
          [this] { _state->setAudienceMetric(MavuAudienceMetric::online); });
  connect(_tiles[1], &QAbstractButton::clicked, this,
          [this] { _state->setAudienceMetric(MavuAudienceMetric::registered); });
  connect(_tiles[2], &QAbstractButton::clicked, this,
          [this] { _state->setFeedMetric(MavuFeedMetric::likes); });
  connect(_tiles[3], &QAbstractButton::clicked, this,
          [this] { _state->setFeedMetric(MavuFeedMetric::views); });

  // The local pointers are captured by value because the lambda outlives the constructor: a copy
  // is held by the theme handler below. Capturing them by reference would leave it reading dead
  // stack variables.
  const auto restyle = [this, mark, divider, feedIcon, feedHeading, feedLine] {
    // The selector names this one object because QLabel is itself a QFrame: a plain QFrame rule
    // would draw the border and the rounded background around the labels inside as well.
    setStyleSheet(QStringLiteral("QFrame#aiActivityCard { background: %1; border: 1px solid %2; "
                                 "border-radius: 20px; }")
                      .arg(MavuColors::card().name(), MavuColors::outline().name()));
    const QColor tint = mavuWithOpacity(MavuColors::primary(), 0.11);
    mark->setStyleSheet(QStringLiteral("background: rgba(%1, %2, %3, %4); border-radius: 10px;")
                            .arg(tint.red())
                            .arg(tint.green())
                            .arg(tint.blue())
                            .arg(tint.alphaF()));
    mark->setPixmap(mavuIcon(QStringLiteral("insights"), MavuColors::primary()).pixmap(20, 20));
    feedIcon->setPixmap(
        mavuIcon(QStringLiteral("dynamic_feed"), MavuColors::primary()).pixmap(20, 20));
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(MavuColors::outline().name()));
    const QString text = MavuColors::text().name();
    _title->setStyleSheet(
        QStringLiteral("color: %1; font-size: 17px; font-weight: 800;").arg(text));
    feedHeading->setStyleSheet(QStringLiteral("color: %1; font-weight: 800;").arg(text));
    const QString muted =
        QStringLiteral("color: %1; font-size: 12px;").arg(MavuColors::muted().name());
    _updated->setStyleSheet(muted);
    feedLine->setStyleSheet(muted);
    _failure->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(mavuTheme().scheme.error.name()));
  };
  restyle();
  // Style sheets alone are not enough on a theme change. The charts receive their colour as an
  // argument of setChart(), so sync() has to run again to hand them the new one.
  mavuOnThemeChange(this, [this, restyle] {
    restyle();
    sync();
  });
  // The order matters: the connection is made and a first sync() fills the widgets before start(),
  // so a change signalled during start() already finds a listener and a complete card.
  connect(_state, &MavuAiActivityCardState::changed, this, &MavuAiActivityCard::sync);
  sync();
  _state->start();
}

MavuAiActivityCard::~MavuAiActivityCard() = default;

// Rewrites every changing part of the card from the state and keeps nothing of its own between
// calls, so it may run at any time and any number of times once the constructor has made the
// widgets.
void MavuAiActivityCard::sync() {
  const MavuAiActivityCardState& s = *_state;
  // Until there is data a default-constructed record stands in, which lets the code below run
  // without checking for a missing value at each step.
  const MavuAiActivityStatistics data = s.data().value_or(MavuAiActivityStatistics());
  // A time that cannot be parsed gives an empty optional, and the line then names only the
  // interval. Otherwise the time is shown in the device's zone: 09:05 UTC reads 12:05 at UTC+3.
  const std::optional<QDateTime> updated = feedParseTime(data.updatedAt);
  _updated->setText(updated ? mavuFeedText("Обновлено ") +
                                  updated->toLocalTime().toString(QStringLiteral("HH:mm")) +
                                  mavuFeedText(" · каждые 10 мин")
                            : mavuFeedText("Обновление каждые 10 мин"));
  _refresh->setEnabled(!s.isLoading());
  _progress->setVisible(s.isLoading());
  // The wording depends on whether earlier data is still on show or there is none at all. It is
  // set on every call, but the line is visible only while the state reports a failure.
  _failure->setText(s.data() ? mavuFeedText("Показаны данные последнего обновления.")
                             : mavuFeedText("Статистика временно недоступна."));
  _failure->setVisible(s.failed());

  _audience->setVisible(data.hasAudience);
  // Must list the metrics in the order in which the tiles were made, as the loop pairs both by
  // index.
  const MavuAudienceMetric audienceMetrics[] = {MavuAudienceMetric::online,
                                                MavuAudienceMetric::registered};
  for (int i = 0; i < 2; ++i) {
    // The cast is unchecked; it holds because pair() is the only place that fills _tiles and it
    // adds nothing but MetricTile objects.
    auto* tile = static_cast<MetricTile*>(_tiles[i]);
    const MavuAudienceMetric metric = audienceMetrics[i];
    const MavuAiActivityStatistics::Figure& figure = data.figure(metric);
    tile->setFigure(mavuFeedText(mavu::activity::label(metric)), figure.value,
                    figure.simulationNote);
    tile->setChecked(s.audienceMetric() == metric);
  }
  _feed->setVisible(data.hasFeed);
  const MavuFeedMetric feedMetrics[] = {MavuFeedMetric::likes, MavuFeedMetric::views};
  for (int i = 0; i < 2; ++i) {
    // The feed tiles follow the two audience tiles, so likes is at 2 + 0 and views at 2 + 1.
    auto* tile = static_cast<MetricTile*>(_tiles[2 + i]);
    const MavuFeedMetric metric = feedMetrics[i];
    // Feed counts carry no note, and the empty string keeps the tile's third line undrawn.
    tile->setFigure(mavuFeedText(mavu::activity::label(metric)), data.count(metric), QString());
    tile->setChecked(s.feedMetric() == metric);
  }

  const QColor primary = mavuTheme().scheme.primary;
  const MavuAudienceMetric audienceMetric = s.audienceMetric();
  // The metric's name serves as the key, so a sync() after a refresh or a theme change does not
  // count as a switch to another metric. The recorded series is requested for both audience
  // metrics, but fromMinimum is true only for registered.
  _audienceTrend->setChart(mavu::activity::metricName(audienceMetric),
                           mavuFeedText(mavu::activity::chartTitle(audienceMetric)),
                           data.points(audienceMetric), primary, true,
                           audienceMetric == MavuAudienceMetric::registered);
  const MavuFeedMetric feedMetric = s.feedMetric();
  // Unlike the audience chart, this one never asks for the recorded series, and it passes
  // fromMinimum as true for either metric.
  _feedTrend->setChart(
      mavu::activity::metricName(feedMetric),
      mavuFeedText(mavu::activity::label(feedMetric)) + mavuFeedText(" по замерам"),
      data.points(feedMetric), primary, false, true);
}
