/*
 * Builds the slides of featured titles and moves them by one number, the pager's offset in pixels.
 * setRecords makes a card and a dot per record; buttons, dots, keys and the wheel then go through
 * goTo and slideTo, whose animation feeds setOffset step by step. Mouse drags reach drag through
 * an event filter on the cards and call setOffset directly. setOffset places the cards and works
 * out the current index, and rebuild brings the buttons, dots and focus in line with that index.
 */
#include "screens/cinema/cinema_showcase.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QStyleHints>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cmath>

#include "screens/cinema/cinema_picture.h"
#include "services/cinema/mavu_cinema_catalogue.h"
#include "services/cinema/mavu_cinema_pictures.h"
#include "services/gateway/mavu_json.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_icon_button.h"

namespace {

// Width in pixels from which the wide look applies. The card's layout and the pager's height both
// test it, so they switch at the same width.
constexpr int kWide = 560;

// The text is plain, so markup in a record shows as typed. The label lets the mouse through, so a
// press on it lands on the card, which is the button.
QLabel* cardLabel(QWidget* parent, const char* name, const QString& sheet) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setObjectName(QString::fromLatin1(name));
  label->setStyleSheet(sheet);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// The darkening from the top to the bottom of the card.
QGradientStops showcaseVeil() {
  // The first two hex digits are the alpha: about 3% at the top, 68% just past the middle and 98%
  // at the bottom, where the texts stand.
  return {{0, QColor::fromRgba(0x08201831)},
          {0.53, QColor::fromRgba(0xAD161125)},
          {1, QColor::fromRgba(0xFA131022)}};
}

}  // namespace

CinemaFeaturedCard::CinemaFeaturedCard(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("cinemaFeatured"));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  // Siblings stack in the order they are made: the poster lowest, the veil over it, then the
  // labels. Making them in another order would put the veil over the texts.
  _poster = new CinemaPicture(this);
  _poster->setRadius(23);
  _poster->setVerticalAlignment(-0.45);
  _veil = new CinemaVeil(showcaseVeil, this);
  _meta =
      cardLabel(this, "cinemaFeaturedMeta", QStringLiteral("color: #E3DAF1; font-weight: 600;"));
  _title = cardLabel(this, "cinemaFeaturedTitle", QString());
  _description = cardLabel(this, "cinemaFeaturedDescription", QStringLiteral("color: #E3DAF1;"));
  _pill = cardLabel(this, "cinemaFeaturedMore",
                    QStringLiteral("color: #201934; background: white; font-weight: 800; "
                                   "border-radius: 14px; padding: 6px 16px;"));
  _pill->setText(QString::fromUtf8("Подробнее"));
  // Without wrapping the size hint is that of a single line, which place() takes as the pill's
  // size.
  _pill->setWordWrap(false);
}

void CinemaFeaturedCard::setRecord(const MavuMovieRecord& record) {
  _poster->setLink(mavuCinemaPoster(record.poster));
  _meta->setText(mavuCinemaMetadata(record, true));
  _title->setText(mavuCinemaTitle(record));
  setAccessibleName(_title->text());
  _description->setText(record.description);
  // New texts change the labels' heights, and an empty description drops out, so the stack is laid
  // out again even though the card kept its size.
  place();
}

QString CinemaFeaturedCard::titleText() const { return _title->text(); }

void CinemaFeaturedCard::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  place();
}

// Stacks the texts from the bottom edge upwards, so a longer title grows towards the top. In a
// card 252 high and under 560 wide, y starts at 252 - 17 = 235; a pill 30 high would then stand at
// 205 and the title would end at 192.
void CinemaFeaturedCard::place() {
  const bool wide = width() >= kWide;
  _poster->setGeometry(rect());
  _veil->setGeometry(rect());
  const int side = wide ? 28 : 17;
  const int bottom = wide ? 25 : 17;
  const int textWidth = std::min(580, width() - 2 * side);
  // The font size has to be set before the stacking below, which asks the title for its height at
  // this width.
  _title->setStyleSheet(
      QStringLiteral("color: white; font-weight: 900; font-size: %1px;").arg(wide ? 38 : 26));
  _description->setVisible(wide && !_description->text().isEmpty());
  int y = height() - bottom;
  const auto stack = [&](QWidget* widget, int gap) {
    // Visibility is asked relative to the card, because setRecords fills a card before showing it
    // and isVisible() would be false for each label then. A hidden description takes up neither
    // height nor gap.
    if (!widget->isVisibleTo(this)) return;
    const int h = widget == _pill ? widget->sizeHint().height() : widget->heightForWidth(textWidth);
    y -= h;
    widget->setGeometry(side, y, widget == _pill ? widget->sizeHint().width() : textWidth, h);
    y -= gap;
  };
  stack(_pill, 13);
  stack(_description, 8);
  stack(_title, 7);
  stack(_meta, 0);
}

void CinemaFeaturedCard::paintEvent(QPaintEvent*) {
  if (!hasFocus()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(CinemaColors::accent(), 2));
  painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 23, 23);
}

// The selection starts at its final value, so a newly made dot has its look at once, without an
// animation.
CinemaShowcaseDot::CinemaShowcaseDot(int index, int count, bool current, QWidget* parent)
    : QAbstractButton(parent), _selection(current ? 1 : 0) {
  setObjectName(QStringLiteral("cinemaShowcaseDot"));
  setAccessibleName(QStringLiteral("Слайд %1 из %2").arg(index + 1).arg(count));
  setCheckable(true);
  setFixedSize(28, 44);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setChecked(current);
  _change.setEasingCurve(QEasingCurve::OutCubic);
  connect(&_change, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _selection = value.toReal();
    update();
  });
}

// rebuild calls this on each dot whenever the slide changes. A dot already on its way to the same
// target keeps its animation instead of starting the time over.
void CinemaShowcaseDot::setCurrent(bool current) {
  setChecked(current);
  const qreal target = current ? 1 : 0;
  if (_change.state() == QAbstractAnimation::Running && _change.endValue().toReal() == target)
    return;
  _change.stop();
  const int ms = int(cinemaDuration(kChangeMs).count());
  if (ms == 0 || !isVisible()) {
    _selection = target;
    update();
    return;
  }
  _change.setDuration(ms);
  // Starting from the present value avoids a jump on a change of direction: a dot caught at 0.4 on
  // its way up shrinks from 0.4.
  _change.setStartValue(_selection);
  _change.setEndValue(target);
  _change.start();
}

// Width, colour and opacity all follow the selection. At 0.5 the pill is 13 wide and starts at x =
// (28 - 13) / 2 = 7.5; the rest of the 28 by 44 box only widens the area to click.
void CinemaShowcaseDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal w = pillWidth();
  QColor other = MavuColors::text();
  other.setAlphaF(0.25);
  const QColor own = MavuColors::primary();
  const auto mix = [this](qreal from, qreal to) { return from + (to - from) * _selection; };
  const QColor colour = QColor::fromRgbF(
      float(mix(other.redF(), own.redF())), float(mix(other.greenF(), own.greenF())),
      float(mix(other.blueF(), own.blueF())), float(mix(other.alphaF(), own.alphaF())));
  painter.setPen(hasFocus() ? QPen(CinemaColors::accent(), 2) : Qt::NoPen);
  painter.setBrush(colour);
  painter.drawRoundedRect(QRectF((width() - w) / 2, (height() - 7) / 2.0, w, 7), 3.5, 3.5);
}

CinemaShowcase::CinemaShowcase(std::function<void(const MavuMovieRecord&, const QString&)> open,
                               QWidget* parent)
    : QWidget(parent), _open(std::move(open)) {
  setObjectName(QStringLiteral("cinemaShowcase"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  // The slides side by side, one full width apart, moved as one.
  _pager = new QWidget(this);
  _pager->setObjectName(QStringLiteral("cinemaShowcasePager"));
  // The pager has no layout of its own. The filter tells when the column has given it a new size,
  // so the cards can be placed again.
  _pager->installEventFilter(this);
  column->addWidget(_pager);
  _slide.setEasingCurve(QEasingCurve::OutCubic);
  connect(&_slide, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { setOffset(value.toReal()); });
  _row = new QWidget(this);
  auto* row = new QHBoxLayout(_row);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addStretch(1);
  _back = new MavuIconButton(QStringLiteral("chevron_left"), QString::fromUtf8("Предыдущий слайд"),
                             _row);
  _back->setObjectName(QStringLiteral("cinemaShowcaseBack"));
  connect(_back, &MavuIconButton::clicked, this, [this] { goTo(_current - 1); });
  row->addWidget(_back);
  _dots = new QWidget(_row);
  auto* dots = new QHBoxLayout(_dots);
  dots->setContentsMargins(0, 0, 0, 0);
  dots->setSpacing(0);
  row->addWidget(_dots);
  _forward = new MavuIconButton(QStringLiteral("chevron_right"),
                                QString::fromUtf8("Следующий слайд"), _row);
  _forward->setObjectName(QStringLiteral("cinemaShowcaseForward"));
  connect(_forward, &MavuIconButton::clicked, this, [this] { goTo(_current + 1); });
  row->addWidget(_forward);
  row->addStretch(1);
  column->addWidget(_row);
  rebuild();
}

// Lists count as equal when their ids match in the same order; the cards and records held then
// stay untouched, and so does the slide in view.
bool CinemaShowcase::setRecords(const QList<MavuMovieRecord>& records) {
  QStringList ids;
  for (const MavuMovieRecord& record : records) ids.append(QString::number(record.id));
  const QString key = ids.join(QLatin1Char(','));
  if (key == _key && records.size() == _records.size()) return false;
  _key = key;
  _records = records;
  _current = 0;
  _slide.stop();
  _drag = {};
  _offset = 0;
  // The list is emptied first, so the event filter no longer takes the old cards for slides. They
  // are deleted later because one of them may still be handling an event.
  for (CinemaFeaturedCard* card : std::exchange(_cards, {})) {
    card->hide();
    card->deleteLater();
  }
  for (int i = 0; i < _records.size(); ++i) {
    auto* card = new CinemaFeaturedCard(_pager);
    card->setRecord(_records.at(i));
    card->installEventFilter(this);
    connect(card, &QAbstractButton::clicked, this, [this, i] {
      if (i >= _records.size() || !_open) return;
      // A copy, so the record stays valid if the callback sets new records. The index in the tag
      // keeps it unique when a title appears twice: id 42 on the second slide gives
      // "cinema-showcase-42-1".
      const MavuMovieRecord record = _records.at(i);
      _open(record, QStringLiteral("cinema-showcase-%1-%2").arg(record.id).arg(i));
    });
    card->show();
    _cards.append(card);
  }
  QLayout* dots = _dots->layout();
  while (QLayoutItem* item = dots->takeAt(0)) {
    if (QWidget* dot = item->widget()) {
      dot->hide();
      // deleteLater leaves the old dots alive for a while. Without a parent they are no longer
      // found by dots(), whose positions must match the slides.
      dot->setParent(nullptr);
      dot->deleteLater();
    }
    delete item;
  }
  // Tab goes from the first card to the back button, through the dots in slide order and on to the
  // forward button.
  QList<QWidget*> chain;
  if (!_cards.isEmpty()) chain.append(_cards.first());
  chain.append(_back);
  for (int i = 0; i < _records.size(); ++i) {
    auto* dot = new CinemaShowcaseDot(i, int(_records.size()), i == 0, _dots);
    connect(dot, &QAbstractButton::clicked, this, [this, i] { goTo(i); });
    dots->addWidget(dot);
    chain.append(dot);
  }
  chain.append(_forward);
  for (qsizetype i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
  placeCards();
  rebuild();
  return true;
}

CinemaFeaturedCard* CinemaShowcase::card() const {
  return _current >= 0 && _current < _cards.size() ? _cards.at(_current) : nullptr;
}

qreal CinemaShowcase::position() const {
  return _pager->width() > 0 ? _offset / _pager->width() : _current;
}

// An index past either end is ignored, so stepping does not wrap round from the last slide to the
// first.
void CinemaShowcase::goTo(int index) {
  if (index < 0 || index >= _records.size()) return;
  slideTo(index);
}

void CinemaShowcase::slideTo(int index) {
  const qreal target = qreal(index) * _pager->width();
  // Asking again for the slide already being approached must not restart the animation.
  if (_slide.state() == QAbstractAnimation::Running && _slide.endValue().toReal() == target) return;
  _slide.stop();
  const int ms = int(cinemaDuration(kSlideMs).count());
  // Without an animation the offset still goes through setOffset, so the current index, dots and
  // buttons are updated the same way.
  if (ms == 0 || _offset == target || !isVisible()) {
    setOffset(target);
    return;
  }
  _slide.setDuration(ms);
  _slide.setStartValue(_offset);
  _slide.setEndValue(target);
  _slide.start();
}

// Each animation step and drag move comes through here. The clamp stops at the outer slides: five
// slides 800 wide allow 0 to 3200. At offset 390 slide 0 is still current, at 400 slide 1 takes
// over.
void CinemaShowcase::setOffset(qreal offset) {
  const int w = std::max(1, _pager->width());
  _offset = std::clamp(offset, 0.0, qreal(std::max<qsizetype>(0, _cards.size() - 1) * w));
  placeCards();
  // The current slide is the page nearest the middle of the view.
  const int nearest =
      std::clamp(int(std::lround(_offset / w)), 0, std::max(0, int(_records.size()) - 1));
  if (nearest == _current) return;
  // The focus is read before the index changes, since card() depends on it. It then moves to the
  // new card, so the keyboard is not left on one sliding out of view.
  CinemaFeaturedCard* before = card();
  const bool focused = before && before->hasFocus();
  _current = nearest;
  rebuild();
  if (focused && card()) card()->setFocus(Qt::OtherFocusReason);
}

// With width 800 and offset 1200, slide 1 stands at -400 and slide 2 at 400, each half in view.
void CinemaShowcase::placeCards() {
  const QSize size = _pager->size();
  for (int i = 0; i < _cards.size(); ++i) {
    _cards.at(i)->setGeometry(qRound(i * size.width() - _offset), 0, size.width(), size.height());
  }
}

// Children are found in the order they were made, so position i is the dot of slide i; rebuild
// relies on that.
QList<QAbstractButton*> CinemaShowcase::dots() const {
  return _dots->findChildren<QAbstractButton*>(QStringLiteral("cinemaShowcaseDot"));
}

// Creates nothing: it only matches the existing widgets to the records and the current index. With
// no records the whole showcase hides, with one the row of buttons and dots does.
void CinemaShowcase::rebuild() {
  setVisible(!_records.isEmpty());
  if (_records.isEmpty()) return;
  _row->setVisible(_records.size() >= 2);
  _back->setEnabled(_current > 0);
  _forward->setEnabled(_current < _records.size() - 1);
  // Only the current card takes the focus: the others stand outside the view.
  for (int i = 0; i < _cards.size(); ++i)
    _cards.at(i)->setFocusPolicy(i == _current ? Qt::StrongFocus : Qt::NoFocus);
  const QList<QAbstractButton*> all = dots();
  for (int i = 0; i < all.size(); ++i)
    static_cast<CinemaShowcaseDot*>(all[i])->setCurrent(i == _current);
}

void CinemaShowcase::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _pager->setFixedHeight(width() >= kWide ? 326 : 252);
}

bool CinemaShowcase::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _pager && event->type() == QEvent::Resize) {
    // A new width puts the current slide in place at once.
    _slide.stop();
    // The offset is in pixels and goes stale with the width: slide 2 is at 1600 when the pager is
    // 800 wide, but at 1200 when it is 600. It is set directly because the current index stays the
    // same.
    _offset = qreal(_current) * _pager->width();
    placeCards();
  }
  if (auto* card = qobject_cast<CinemaFeaturedCard*>(watched); card && _cards.contains(card))
    return drag(card, event);
  return QWidget::eventFilter(watched, event);
}

// Returning false lets the card handle the event as a button; true keeps it from the card. A press
// is passed on, while the moves and the release of a real drag are kept, so no click follows.
bool CinemaShowcase::drag(QWidget* card, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      // A drag may catch the pager while it still slides.
      _slide.stop();
      _drag = {true, false, mouse->globalPosition(), _offset};
      return false;
    }
    case QEvent::MouseMove: {
      if (!_drag.pressed) return false;
      auto* mouse = static_cast<QMouseEvent*>(event);
      const qreal dx = mouse->globalPosition().x() - _drag.start.x();
      if (!_drag.moving) {
        if (std::abs(dx) < QGuiApplication::styleHints()->startDragDistance()) return false;
        // A drag is no tap: the card lets go of its press.
        _drag.moving = true;
        static_cast<QAbstractButton*>(card)->setDown(false);
      }
      // Pulling left makes dx negative and the offset larger, which brings in the next slide.
      setOffset(_drag.startOffset - dx);
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (!_drag.pressed) return false;
      const Drag drag = std::exchange(_drag, {});
      if (!drag.moving) return false;
      // A swipe moves one slide from the one it started on, once it went a
      // fifth of the width; a shorter one goes back.
      const int w = std::max(1, _pager->width());
      const int from = int(std::lround(drag.startOffset / w));
      const qreal moved = _offset - drag.startOffset;
      // With width 800 the limit is 160: from slide 1 at offset 800, letting go at 1000 moves on
      // to slide 2, while letting go at 900 returns to slide 1.
      const int step = std::abs(moved) >= w / 5.0 ? (moved > 0 ? 1 : -1) : 0;
      slideTo(std::clamp(from + step, 0, std::max(0, int(_records.size()) - 1)));
      return true;
    }
    default:
      return false;
  }
}

void CinemaShowcase::wheelEvent(QWheelEvent* event) {
  // A sideways swipe on a touchpad moves one slide; up and down scroll the page.
  const QPoint delta = event->angleDelta();
  if (std::abs(delta.x()) <= std::abs(delta.y())) {
    // Ignoring the event hands it to the parent, so the page can scroll. Equal amounts both ways
    // count as up and down.
    event->ignore();
    return;
  }
  // One swipe sends many steps: those arriving while it slides are its own.
  if (!sliding()) goTo(_current + (delta.x() < 0 ? 1 : -1));
  // Accepted even when no slide follows, so a sideways swipe at the first or last slide does not
  // reach the page.
  event->accept();
}

// Only arrows without modifiers change the slide; other keys go to the base class. At either end
// the arrow is still used up here, though goTo does nothing.
void CinemaShowcase::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Left && event->modifiers() == Qt::NoModifier) {
    goTo(_current - 1);
    return;
  }
  if (event->key() == Qt::Key_Right && event->modifiers() == Qt::NoModifier) {
    goTo(_current + 1);
    return;
  }
  QWidget::keyPressEvent(event);
}
