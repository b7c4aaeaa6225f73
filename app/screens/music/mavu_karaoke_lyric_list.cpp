/*
 * Lays out, scrolls and paints lyric lines in one scroll area, without a widget per line. measure
 * turns the lines into running offsets and heights, which painting, hit testing and scrolling
 * share; a stored key lets repeated calls return early. The sheet state drives the view:
 * stateChanged animates the fill and the active line's box towards it, and follow scrolls to the
 * line it names. User input goes the other way, as seeks to a line and as marks around the user's
 * own scrolling.
 */
#include "screens/music/mavu_karaoke_lyric_list.h"

#include <QEasingCurve>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "screens/music/mavu_karaoke_style.h"
#include "services/karaoke/mavu_karaoke_sheet_state.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"

namespace {

// Text starts 32 px from the viewport's edge, 16 outside the box and 16 inside it. wrapWidth
// subtracts the same amount for both sides, so these values and its 64 must change together.
constexpr qreal kListInset = 16;
constexpr qreal kListTop = 12;
constexpr qreal kBoxInset = 16;
constexpr qreal kBoxTop = 10;
constexpr qreal kMinExtent = 80;

// A rough test by code ranges, covering Hebrew, Arabic and their presentation forms.
bool isRightToLeft(char32_t c) {
  return (c >= 0x0591 && c <= 0x07FF) || (c >= 0xFB1D && c <= 0xFDFD) ||
         (c >= 0xFE70 && c <= 0xFEFC);
}

// Spaces, ASCII digits and ASCII punctuation belong to neither test, so they do not settle a
// line's direction. The gaps at 0xD7 and 0xF7 leave out the multiplication and division signs.
bool isLeftToRight(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2B8) || (c >= 0x300 && c <= 0x590) ||
         (c >= 0x800 && c <= 0x1FFF) || (c >= 0x2C00 && c <= 0xFB1C) ||
         (c >= 0xFDFE && c <= 0xFE6F) || c >= 0xFEFD;
}

// Moves each channel, alpha included, in a straight line from a (t = 0) to b (t = 1). With t =
// 0.35, a channel going from 0.2 to 1.0 comes out at 0.48.
QColor mixed(const QColor& a, const QColor& b, qreal t) {
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                          static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                          static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

qreal layoutHeight(const QTextLayout& layout) {
  return layout.lineCount() == 0 ? 0 : layout.lineAt(layout.lineCount() - 1).rect().bottom();
}

}  // namespace

// The first character with a direction of its own decides: digits followed by a Hebrew letter give
// right to left. UCS-4 keeps surrogate pairs whole for the range tests. A text without such a
// character counts as left to right.
Qt::LayoutDirection mavuLyricDirection(const QString& text) {
  for (const char32_t c : text.toUcs4()) {
    if (isRightToLeft(c)) return Qt::RightToLeft;
    if (isLeftToRight(c)) return Qt::LeftToRight;
  }
  return Qt::LeftToRight;
}

std::unique_ptr<QTextLayout> mavuLayOutLyric(const QString& text, const QFont& font, qreal width,
                                             Qt::LayoutDirection direction, qreal lineHeight) {
  auto layout = std::make_unique<QTextLayout>(text, font);
  QTextOption option(direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
  option.setTextDirection(direction);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  // Needs a font sized in pixels; pixelSize() is -1 for one sized in points.
  const qreal step = font.pixelSize() * lineHeight;
  layout->beginLayout();
  qreal y = 0;
  while (true) {
    QTextLine line = layout->createLine();
    // An invalid line means that the text is used up.
    if (!line.isValid()) break;
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y + (step - line.height()) / 2));
    y += step;
  }
  layout->endLayout();
  return layout;
}

// Paints the sung share over text that has already been drawn. It works in the layout's own
// coordinates, so the caller must first move the painter to the layout's origin. The boxes of all
// parts that have begun are gathered into one clip path, and the whole text is then drawn once
// through it, which lets a single gradient span the full width.
void mavuPaintLyricFill(QPainter& painter, const QTextLayout& layout,
                        const QList<MavuLyricHighlightPart>& parts, double position,
                        const QColor& from, const QColor& to, bool reduced) {
  const QRectF bounds = layout.boundingRect();
  if (bounds.width() <= 0 || bounds.height() <= 0) return;
  const bool rtl = layout.textOption().textDirection() == Qt::RightToLeft;
  QLinearGradient gradient(rtl ? bounds.topRight() : bounds.topLeft(),
                           rtl ? bounds.topLeft() : bounds.topRight());
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  QPen underline(mavuWithAlpha(from, 0.55), 1.5, Qt::SolidLine, Qt::RoundCap);
  QPainterPath clip;
  for (const MavuLyricHighlightPart& part : parts) {
    if (position < static_cast<double>(part.start)) continue;
    // With reduced motion a part is filled completely as soon as it begins.
    const bool running = position < static_cast<double>(part.end) && !reduced;
    // The part's glyph boxes, each as tall as its line.
    QList<std::pair<QRectF, bool>> boxes;
    qreal total = 0;
    // A part that wraps or mixes directions yields several runs, each with a box of its own.
    for (const QGlyphRun& run : layout.glyphRuns(part.offset, part.length)) {
      const QRectF glyphs = run.boundingRect();
      if (glyphs.width() <= 0) continue;
      // The line is found by the run's vertical centre; the line on which the part begins serves
      // if none matches.
      QTextLine line = layout.lineForTextPosition(part.offset);
      for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine candidate = layout.lineAt(i);
        if (glyphs.center().y() >= candidate.y() &&
            glyphs.center().y() <= candidate.y() + candidate.height()) {
          line = candidate;
          break;
        }
      }
      const QRectF box(glyphs.left(), line.y(), glyphs.width(), line.height());
      boxes.append({box, run.isRightToLeft()});
      total += box.width();
    }
    // The budget is the width to fill, spent box by box. For boxes of 60 and 40 with 80% of the
    // part gone it is 80: the first box is filled and the second gets 20.
    double budget = total;
    if (running) {
      // running means start <= position < end, so the divisor cannot be zero.
      budget *=
          (position - static_cast<double>(part.start)) / static_cast<double>(part.end - part.start);
    }
    for (const auto& [box, boxRtl] : boxes) {
      if (running && box.width() > 2) {
        painter.setPen(underline);
        painter.drawLine(QPointF(box.left() + 1, box.bottom() - 1.5),
                         QPointF(box.right() - 1, box.bottom() - 1.5));
      }
      // Goes on instead of stopping, because the boxes still unfilled need their underline too.
      if (budget <= 0) continue;
      const qreal w = std::min<qreal>(budget, box.width());
      // A right-to-left run fills from its right edge.
      clip.addRect(boxRtl ? QRectF(box.right() - w, box.top(), w, box.height())
                          : QRectF(box.left(), box.top(), w, box.height()));
      budget -= w;
    }
  }
  if (clip.isEmpty()) return;
  painter.save();
  // Intersecting keeps a clip the painter may already have.
  painter.setClipPath(clip, Qt::IntersectClip);
  QTextLayout::FormatRange all;
  all.start = 0;
  all.length = static_cast<int>(layout.text().size());
  all.format.setForeground(QBrush(gradient));
  painter.setPen(QPen(QBrush(gradient), 1));
  layout.draw(&painter, QPointF(0, 0), {all});
  painter.restore();
}

MavuKaraokeLyricList::MavuKaraokeLyricList(MavuKaraokeSheetState& state, QWidget* parent)
    : QAbstractScrollArea(parent), _state(&state) {
  setObjectName(QStringLiteral("karaokeLyrics"));
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  setAccessibleName(mavuKaraokeText(QStringLiteral("Текст песни")));
  _fillMotion.setEasingCurve(QEasingCurve::Linear);
  connect(&_fillMotion, &QVariantAnimation::valueChanged, viewport(),
          [this](const QVariant& value) {
            _shownPosition = value.toDouble();
            viewport()->update();
          });
  _scrollMotion.setEasingCurve(QEasingCurve::OutCubic);
  connect(&_scrollMotion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _scrollingByFollow = true;
    verticalScrollBar()->setValue(qRound(value.toDouble()));
    _scrollingByFollow = false;
  });
  _decoration.setEasingCurve(QEasingCurve::OutCubic);
  _decoration.setStartValue(0.0);
  _decoration.setEndValue(1.0);
  connect(&_decoration, &QVariantAnimation::valueChanged, viewport(),
          [this] { viewport()->update(); });
  // Press and release of the slider mark the beginning and end of scrolling by the user.
  connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] {
    if (_state) _state->userScrollStarted();
  });
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] {
    if (_state) _state->userScrollEnded();
  });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(),
          [this] { viewport()->update(); });
  connect(&state, &MavuKaraokeSheetState::changed, this, &MavuKaraokeLyricList::stateChanged);
  connect(&state, &MavuKaraokeSheetState::followRequested, this, [this] {
    // After the next layout, when the heights are known.
    if (_followPending) return;
    // Further requests are folded into this one until the timer fires.
    _followPending = true;
    QTimer::singleShot(0, this, [this] {
      _followPending = false;
      follow();
    });
  });
  mavuOnThemeChange(this, [this] { viewport()->update(); });
  stateChanged();
}

// A 400 px viewport leaves 336 px for text. The floor of 1 keeps a very narrow one from giving a
// zero or negative width.
qreal MavuKaraokeLyricList::wrapWidth() const {
  return std::max<qreal>(viewport()->width() - 64, 1);
}

void MavuKaraokeLyricList::measure() {
  if (!_state) return;
  const QFont font = mavuKaraokeLyricFont();
  const int width = viewport()->width();
  // Everything the heights depend on is part of the key, so an unchanged view returns here.
  // Anything new that affects the heights has to join it.
  if (_measured.width == width && _measured.generation == _state->layoutGeneration() &&
      _measured.font == font && _measured.direction == layoutDirection()) {
    return;
  }
  _measured = {width, _state->layoutGeneration(), font, layoutDirection()};
  _offsets.clear();
  _extents.clear();
  const QList<MavuLyricLine>& lines = _state->lines();
  const QFont headingFont = mavuKaraokeHeadingFont();
  const qreal headingHeight = headingFont.pixelSize() * kMavuKaraokeHeadingLineHeight;
  qreal top = kListTop;
  for (int i = 0; i < lines.size(); ++i) {
    const auto layout =
        mavuLayOutLyric(lines.at(i).text(), font, wrapWidth(),
                        mavuLyricDirection(lines.at(i).text()), kMavuKaraokeLyricLineHeight);
    qreal h = layoutHeight(*layout);
    // paintEvent moves the text down by the same amount under a heading; the two must stay in
    // step.
    if (_state->headingAt(i)) h += headingHeight + 4;
    // Text 42 high gives 72 and is raised to the minimum of 80, while text 84 high gives 114.
    h = std::max(h + 30, kMinExtent);
    _offsets.append(top);
    _extents.append(h);
    top += h;
  }
  verticalScrollBar()->setPageStep(viewport()->height());
  // top already includes the upper margin, and kListTop is added once more as the lower one. With
  // top at 988 and a viewport of 600 the maximum is 400; content that fits gives 0.
  verticalScrollBar()->setRange(0, std::max(0, qRound(top + kListTop) - viewport()->height()));
  // Pulls the focus ring back when the text gets shorter; without lines it becomes -1, meaning
  // none.
  if (_focus >= lines.size()) _focus = static_cast<int>(lines.size()) - 1;
  // New heights move the lines, so the scroll target has to be worked out again.
  if (_state->following()) follow();
}

void MavuKaraokeLyricList::stateChanged() {
  if (!_state) return;
  // Comes first so that the offsets match the state's current lines before anything is painted
  // from them.
  measure();
  const int active = _state->activeLine();
  if (active != _shownActive) {
    // The line just left is remembered so that its box can fade out while the new one fades in.
    // With a duration of 0 the animation stays stopped, and paintEvent then shows the new box at
    // full strength.
    _previousActive = _shownActive;
    _shownActive = active;
    _decoration.stop();
    _decoration.setDuration(mavuKaraokeDuration(180));
    if (_decoration.duration() > 0) _decoration.start();
  }
  const double target = static_cast<double>(_state->position());
  const int duration = mavuKaraokeDuration(75);
  if (_state->jumpCounter() != _shownJump || duration == 0) {
    // After a jump or a tap the fill starts at the new place.
    _shownJump = _state->jumpCounter();
    _fillMotion.stop();
    _shownPosition = target;
  } else if (target != _shownPosition) {
    _fillMotion.stop();
    _fillMotion.setDuration(duration);
    // Starts from the place on screen, not from the previous target, so an update that arrives
    // before the last motion has ended causes no jump.
    _fillMotion.setStartValue(_shownPosition);
    _fillMotion.setEndValue(target);
    _fillMotion.start();
  }
  viewport()->update();
}

void MavuKaraokeLyricList::follow() {
  if (!_state || !_state->following() || !isVisible()) return;
  const int line = _state->scrollLine();
  if (line < 0 || line >= _extents.size()) return;
  const qreal free = viewport()->height() - _extents.at(line);
  const qreal target =
      std::clamp<qreal>(_offsets.at(line) - free * 0.35, 0, verticalScrollBar()->maximum());
  scrollTo(target, true);
}

void MavuKaraokeLyricList::scrollTo(qreal target, bool animate) {
  const qreal current = verticalScrollBar()->value();
  if (std::abs(current - target) < 1) return;
  _scrollMotion.stop();
  const int duration = animate ? mavuKaraokeDuration(320) : 0;
  if (duration == 0) {
    _scrollingByFollow = true;
    verticalScrollBar()->setValue(qRound(target));
    _scrollingByFollow = false;
    return;
  }
  _scrollMotion.setDuration(duration);
  _scrollMotion.setStartValue(current);
  _scrollMotion.setEndValue(target);
  _scrollMotion.start();
}

// Takes a viewport point and adds the scroll value to get a place in the content. A line's lower
// border belongs to the next line, and the margins above and below the list give -1.
int MavuKaraokeLyricList::itemAt(const QPoint& point) const {
  const qreal y = point.y() + verticalScrollBar()->value();
  for (int i = 0; i < _offsets.size(); ++i) {
    if (y >= _offsets.at(i) && y < _offsets.at(i) + _extents.at(i)) return i;
  }
  return -1;
}

// Scrolls no further than needed: with 0 to 600 in view, a line from 560 to 660 moves the view to
// 60. A line that is already fully in view leaves it alone.
void MavuKaraokeLyricList::ensureVisible(int line) {
  if (line < 0 || line >= _offsets.size()) return;
  const qreal top = _offsets.at(line);
  const qreal bottom = top + _extents.at(line);
  const qreal view = verticalScrollBar()->value();
  if (top < view) {
    verticalScrollBar()->setValue(qRound(top));
  } else if (bottom > view + viewport()->height()) {
    verticalScrollBar()->setValue(qRound(bottom - viewport()->height()));
  }
}

void MavuKaraokeLyricList::paintEvent(QPaintEvent*) {
  if (!_state) return;
  // Usually returns at its key check; it catches a changed font or new lines before the offsets
  // are used.
  measure();
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::Antialiasing);
  const QList<MavuLyricLine>& lines = _state->lines();
  const qreal scroll = verticalScrollBar()->value();
  const qreal width = viewport()->width();
  const QColor accent = mavuKaraokeAccent();
  const QFont font = mavuKaraokeLyricFont();
  const QFont headingFont = mavuKaraokeHeadingFont();
  const qreal headingHeight = headingFont.pixelSize() * kMavuKaraokeHeadingLineHeight;
  // Asking for the shortest duration shows whether motion is switched off, which comes back as 0.
  const bool reduced = mavuKaraokeDuration(1) == 0;
  const qreal shown = _decoration.state() == QAbstractAnimation::Running
                          ? _decoration.currentValue().toDouble()
                          : 1.0;
  for (int i = 0; i < lines.size() && i < _offsets.size(); ++i) {
    const qreal top = _offsets.at(i) - scroll;
    // Lines outside the viewport are skipped before their text is laid out, so the cost depends on
    // what is visible.
    if (top > viewport()->height() || top + _extents.at(i) < 0) continue;
    const MavuLyricLine& line = lines.at(i);
    const bool active = i == _shownActive;
    const Qt::LayoutDirection direction = mavuLyricDirection(line.text());
    const QRectF box(kListInset, top, width - 2 * kListInset, _extents.at(i) - 8);
    // A cross-fade: when the new box is at 0.25, the one before it is still at 0.75.
    const qreal strength = active ? shown : (i == _previousActive ? 1 - shown : 0);
    if (strength > 0) {
      QLinearGradient fill(direction == Qt::RightToLeft ? box.topRight() : box.topLeft(),
                           direction == Qt::RightToLeft ? box.topLeft() : box.topRight());
      fill.setColorAt(0, mavuWithAlpha(accent, 0.21 * strength));
      fill.setColorAt(1, mavuWithAlpha(accent, 0.055 * strength));
      // The glow: a wider, fainter outline under the box.
      painter.setPen(QPen(mavuWithAlpha(accent, 0.16 * strength * 0.5), 6));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(box.adjusted(-1, -1, 1, 1), 17, 17);
      painter.setPen(QPen(mavuWithAlpha(accent, 0.43 * strength), 1));
      painter.setBrush(fill);
      painter.drawRoundedRect(box, 16, 16);
    }
    if (hasFocus() && i == _focus) {
      painter.setPen(QPen(accent, 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 15, 15);
    }
    qreal y = top + kBoxTop;
    const qreal x = kListInset + kBoxInset;
    if (const std::optional<QString> heading = _state->headingAt(i)) {
      painter.setFont(headingFont);
      painter.setPen(accent);
      const QString text = mavuKaraokeText(*heading);
      painter.drawText(QRectF(x, y, wrapWidth(), headingHeight),
                       (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) |
                           Qt::AlignVCenter,
                       text);
      y += headingHeight + 4;
    }
    // Laid out again with the same arguments as in measure; a difference in width, font or line
    // height would make the text disagree with its reserved space.
    const auto layout =
        mavuLayOutLyric(line.text(), font, wrapWidth(), direction, kMavuKaraokeLyricLineHeight);
    painter.setPen(active ? mavuWithAlpha(MavuColors::text(), 0.82) : MavuColors::muted());
    layout->draw(&painter, QPointF(x, y));
    if (!active) continue;
    painter.save();
    painter.translate(x, y);
    mavuPaintLyricFill(painter, *layout, line.highlightParts(), _shownPosition, accent,
                       mixed(accent, MavuColors::text(), 0.35), reduced);
    painter.restore();
    // How far the line has gone.
    const qreal barTop = y + layoutHeight(*layout) + 6;
    // The shown position can lie outside the line, hence the clamp. For a line from 10000 to
    // 14000, position 11000 gives 0.25, which is 84 px of a 336 px track.
    const double done = std::clamp((_shownPosition - static_cast<double>(line.start())) /
                                       static_cast<double>(line.end() - line.start()),
                                   0.0, 1.0);
    const QRectF track(x, barTop, wrapWidth(), 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mavuWithAlpha(accent, 0.2));
    painter.drawRoundedRect(track, 2, 2);
    painter.setBrush(accent);
    const qreal filled = track.width() * done;
    // For right-to-left text the bar grows from the right edge, as the fill does.
    painter.drawRoundedRect(direction == Qt::RightToLeft
                                ? QRectF(track.right() - filled, barTop, filled, 2)
                                : QRectF(track.left(), barTop, filled, 2),
                            2, 2);
  }
}

void MavuKaraokeLyricList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  measure();
}

void MavuKaraokeLyricList::keyPressEvent(QKeyEvent* event) {
  if (!_state || _state->lines().isEmpty()) return QAbstractScrollArea::keyPressEvent(event);
  const int last = static_cast<int>(_state->lines().size()) - 1;
  int next = _focus;
  switch (event->key()) {
    case Qt::Key_Up:
      // With no line focused (-1), Up and Down both land on the first line.
      next = std::max(0, _focus - 1);
      break;
    case Qt::Key_Down:
      next = std::min(last, _focus + 1);
      break;
    case Qt::Key_Home:
      next = 0;
      break;
    case Qt::Key_End:
      next = last;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (_focus >= 0) _state->seekToLine(_focus);
      return;
    default:
      return QAbstractScrollArea::keyPressEvent(event);
  }
  // At either end of the list the key changes nothing, so following is not disturbed.
  if (next == _focus) return;
  _focus = next;
  // Moving the ring is the user's own scrolling.
  _state->userScrollStarted();
  ensureVisible(_focus);
  _state->userScrollEnded();
  viewport()->update();
}

void MavuKaraokeLyricList::mouseReleaseEvent(QMouseEvent* event) {
  // Clicks in the margins hit no line and are ignored; the gap under a box counts as part of its
  // line.
  if (!_state || event->button() != Qt::LeftButton) return;
  const int line = itemAt(event->position().toPoint());
  if (line < 0) return;
  _focus = line;
  _state->seekToLine(line);
}

void MavuKaraokeLyricList::wheelEvent(QWheelEvent* event) {
  // The marks enclose the base class's handling, during which the scroll bar moves.
  if (_state) _state->userScrollStarted();
  QAbstractScrollArea::wheelEvent(event);
  if (_state) _state->userScrollEnded();
}

void MavuKaraokeLyricList::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  if (_focus < 0 && _state && !_state->lines().isEmpty()) {
    // The first focus lands on the line the state would scroll to, or on the first one if there is
    // none. A later return keeps the earlier place.
    _focus = std::max(0, _state->scrollLine());
  }
  viewport()->update();
}

void MavuKaraokeLyricList::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void MavuKaraokeLyricList::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) {
    // No viewport has a width of -1, so the key cannot match and measure does its work again.
    _measured.width = -1;
    measure();
  }
}
