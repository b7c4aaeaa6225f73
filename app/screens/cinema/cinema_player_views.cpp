/*
 * Paints the parts of the cinema player screen around the video: status row and pill, info card,
 * next-episode tile, watch-together banner, text links, wordmark and round icon buttons. The
 * setters store their values first, then rebuild the accessible name from the same helpers that
 * painting uses, then ask for a repaint, so what is read aloud and what is drawn stay in step.
 * Clickable pieces share one button base for hover and Return, while pictures are child widgets
 * laid over the painted background. Layout is plain pixel arithmetic: many offsets recur in a size
 * hint, a geometry call and a paint method and must change together.
 */
#include "screens/cinema/cinema_player_views.h"

#include <QtCore/QUrl>
#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>

#include "theme/cinema_colors.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_icons.h"

namespace {

// The size is in pixels, so text keeps its proportion to the pixel offsets around it. Size hints
// and paint methods must pass the same arguments here, or the measured width no longer fits the
// drawn text. A spacing of zero leaves the base font's own letter spacing as it was.
QFont spacedFont(const QFont& base, int pixels, QFont::Weight weight, qreal spacing = 0) {
  QFont font = base;
  font.setPixelSize(pixels);
  font.setWeight(weight);
  if (spacing > 0) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  return font;
}

// Works on its own copy, so the caller's colour stays as it was. The alpha is replaced, not
// multiplied: a colour that was already half transparent comes out at exactly the value given.
QColor withAlpha(QColor colour, qreal alpha) {
  colour.setAlphaF(alpha);
  return colour;
}

// Gives the bare number; the callers add the words around it, so the pill, the info card and the
// banner format the count alike.
QString membersLine(int members) { return QString::number(members); }

// A heading over a smaller line, both cut to the room between `left` and
// `right`, centred as a block in the height.
void paintHeadingAndLine(QPainter& painter, const QFont& base, int height, int left, int right,
                         const QString& heading, int headingPixels, const QColor& headingColour,
                         const QString& line, const QColor& lineColour) {
  const QFont headingFont = spacedFont(base, headingPixels, QFont::ExtraBold);
  const QFont lineFont = spacedFont(base, 12, QFont::Normal);
  const QFontMetrics headingMetrics(headingFont);
  const QFontMetrics lineMetrics(lineFont);
  // A widget narrower than its icons and margins would give a negative width, so the room stops at
  // zero.
  const int room = std::max(0, right - left);
  // With font heights of 18 and 14 in a height of 66, the block is 18 + 2 + 14 = 34, so it starts
  // at 16 and the smaller line at 36. A block taller than the widget gets a negative top and
  // overflows equally above and below.
  const int top = (height - headingMetrics.height() - 2 - lineMetrics.height()) / 2;
  painter.setFont(headingFont);
  painter.setPen(headingColour);
  painter.drawText(QRect(left, top, room, headingMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   headingMetrics.elidedText(heading, Qt::ElideRight, room));
  painter.setFont(lineFont);
  painter.setPen(lineColour);
  painter.drawText(QRect(left, top + headingMetrics.height() + 2, room, lineMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   lineMetrics.elidedText(line, Qt::ElideRight, room));
}

// The ring Tab leaves on a painted button.
void paintFocus(QPainter& painter, const QRectF& box, qreal radius, const QColor& colour) {
  painter.save();
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(colour, 2));
  // A pen 2 wide reaches one pixel to each side of its path, so moving the path in by one puts the
  // ring's outer edge on the edge of the box.
  painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
  painter.restore();
}

// The still's box: the skip-next mark in the accent colour until the
// picture comes, and when it fails.
class CinemaStillPicture : public CinemaPicture {
 public:
  using CinemaPicture::CinemaPicture;

 protected:
  void paintPlaceholder(QPainter& painter) override {
    // Six tenths of the shorter side: in a box of 74 by 42 the mark is 25.2 wide and high, centred
    // both ways.
    const qreal side = std::min(width(), height()) * 0.6;
    mavuPaintIcon(painter, QRectF(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side),
                  QStringLiteral("skip_next"), CinemaColors::accent());
  }
};

// Used both to place the still and to work out where the tile's text starts; the two would drift
// apart if either had its own number.
constexpr int kStillWidth = 74;
constexpr int kStillHeight = 42;

}  // namespace

CinemaStatusPill::CinemaStatusPill(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("cinemaStatusPill"));
}

// The size hint depends on the text, so updateGeometry() tells a layout that the old one no longer
// holds. A parent that places the pill by hand has to do so again after this call.
void CinemaStatusPill::display(const QString& iconName, const QString& text, bool live) {
  _icon = iconName;
  _text = text;
  _live = live;
  setAccessibleName(shownText());
  updateGeometry();
  update();
}

QString CinemaStatusPill::shownText() const {
  return _live ? QStringLiteral("LIVE · ") + _text : _text;
}

// Worked out at each call rather than stored, so a repaint after a theme change picks the right
// shade. Only the live state has its own pair of colours; otherwise the accent is used.
QColor CinemaStatusPill::colour() const {
  if (!_live) return CinemaColors::accent();
  return MavuColors::isLight() ? QColor::fromRgba(0xFFAB2843) : QColor::fromRgba(0xFFFFA4B0);
}

QSize CinemaStatusPill::sizeHint() const {
  const QFontMetrics metrics(spacedFont(font(), 9, QFont::Black, 0.45));
  // The text starts at 10 + 13 + 5 = 28, after margin, icon and gap. A text 60 wide gives a pill
  // of 100 by 26.
  return {10 + 13 + 5 + metrics.horizontalAdvance(shownText()) + 12, 26};
}

void CinemaStatusPill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor c = colour();
  // Half a pixel in from each side, a pen 1 wide fills whole pixels and its outer half is not cut
  // off by the widget's edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(withAlpha(c, 0.28), 1));
  painter.setBrush(withAlpha(c, 0.12));
  // At the hinted height of 26 the box is 25 high, so the radius is 12.5 and the ends are full
  // half circles. The limit of 20 counts only for a box higher than 40.
  const qreal radius = std::min<qreal>(20, box.height() / 2);
  painter.drawRoundedRect(box, radius, radius);
  mavuPaintIcon(painter, QRectF(10, (height() - 13) / 2.0, 13, 13), _icon, c);
  painter.setFont(spacedFont(font(), 9, QFont::Black, 0.45));
  painter.setPen(c);
  // Must begin where sizeHint() puts the text. The right margin here is 10 against 12 in the hint,
  // which leaves the text two spare pixels.
  painter.drawText(QRectF(28, 0, width() - 28 - 10, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   shownText());
}

CinemaArtwork::CinemaArtwork(QWidget* parent) : CinemaPicture(parent) {
  setObjectName(QStringLiteral("cinemaArtwork"));
}

bool CinemaArtwork::usableAddress(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
         url.userInfo().isEmpty();
}

void CinemaArtwork::setPoster(const QString& address, int decodeWidth) {
  // A refused address is passed on as an empty link instead of being skipped, so setLink() runs
  // for every poster, good or not.
  setLink(usableAddress(address) ? address : QString(), decodeWidth);
}

// Return without a modifier clicks at once on the press and the event ends here. Other keys, Space
// and Tab among them, go on to the base class, which keeps its own press and release handling.
void CinemaPaintedButton::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      event->modifiers() == Qt::NoModifier) {
    if (isEnabled()) click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

// The flag is set before update(), since the derived paint methods choose their fill by the hover
// state and a plain widget is not sure to repaint when the pointer enters.
void CinemaPaintedButton::enterEvent(QEnterEvent* event) {
  _hover = true;
  update();
  QAbstractButton::enterEvent(event);
}

void CinemaPaintedButton::leaveEvent(QEvent* event) {
  _hover = false;
  update();
  QAbstractButton::leaveEvent(event);
}

// The still stays hidden until an episode brings an address, and the tile paints an icon in its
// place. The button's text serves as the painted heading and as the first half of the accessible
// name.
CinemaNextEpisodeTile::CinemaNextEpisodeTile(QWidget* parent)
    : CinemaPaintedButton(parent), _still(new CinemaStillPicture(this)) {
  setObjectName(QStringLiteral("cinemaNextEpisodeTile"));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setText(QString::fromUtf8("Следующая серия"));
  _still->setRadius(7);
  _still->hide();
}

// The episode has to be stored first because subtitle() reads it for the accessible name.
// Visibility depends on whether there is an address, the link on whether it is usable: a still
// with an http address keeps its box but gets an empty link.
void CinemaNextEpisodeTile::setEpisode(const MavuNextEpisode& episode) {
  _episode = episode;
  _still->setVisible(!episode.still.isEmpty());
  // The still is decoded at 240 pixels wide, whatever its box.
  _still->setLink(CinemaArtwork::usableAddress(episode.still) ? episode.still : QString(), 240);
  setAccessibleName(text() + QStringLiteral(", ") + subtitle());
  update();
}

QString CinemaNextEpisodeTile::subtitle() const {
  return _episode.positionLabel() + QStringLiteral(" · ") + _episode.title;
}

QSize CinemaNextEpisodeTile::sizeHint() const { return {320, 66}; }

void CinemaNextEpisodeTile::resizeEvent(QResizeEvent* event) {
  CinemaPaintedButton::resizeEvent(event);
  // Centres the still in the height: at 66 it starts at (66 - 42) / 2 = 12. The left edge of 14 is
  // the same one paintEvent() counts from.
  _still->setGeometry(14, (height() - kStillHeight) / 2, kStillWidth, kStillHeight);
}

void CinemaNextEpisodeTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(MavuColors::outline(), 1));
  QColor fill = MavuColors::card();
  // In Qt a factor below 100 darkens, so hovering takes a light card down to 97 % brightness and
  // lifts a dark one to 115 %.
  if (hovered() && isEnabled()) fill = fill.lighter(MavuColors::isLight() ? 97 : 115);
  painter.setBrush(fill);
  painter.drawRoundedRect(box, 18, 18);
  const QColor text = isEnabled() ? MavuColors::text() : withAlpha(MavuColors::text(), 0.38);
  const QColor muted = isEnabled() ? MavuColors::muted() : withAlpha(MavuColors::muted(), 0.38);
  int left = 14;
  // The text has to clear whichever mark is there: it starts at 14 + 74 + 12 = 100 beside the
  // still and at 14 + 28 + 12 = 54 beside the icon.
  if (_still->isVisible()) {
    left += kStillWidth + 12;
  } else {
    mavuPaintIcon(painter, QRectF(left, (height() - 28) / 2.0, 28, 28), QStringLiteral("skip_next"),
                  CinemaColors::accent());
    left += 28 + 12;
  }
  // The right limit keeps the chevron clear: at a width of 320 the text ends by 274 and the
  // chevron runs from 282 to 306.
  paintHeadingAndLine(painter, font(), height(), left, width() - 14 - 24 - 8, this->text(), 15,
                      text, subtitle(), muted);
  mavuPaintIcon(painter, QRectF(width() - 14 - 24, (height() - 24) / 2.0, 24, 24),
                QStringLiteral("chevron_right"), muted);
  if (hasFocus()) paintFocus(painter, box, 18, CinemaColors::accent());
}

CinemaStatusRow::CinemaStatusRow(QWidget* parent)
    : QWidget(parent), _pill(new CinemaStatusPill(this)) {
  setObjectName(QStringLiteral("cinemaStatusRow"));
  setRoom(std::nullopt);
}

// What counts is whether a number is present, not its value: a room with 0 members still shows as
// live. The members are stored first because label() and dotColour() read them.
void CinemaStatusRow::setRoom(std::optional<int> members) {
  _members = members;
  if (members)
    _pill->display(QStringLiteral("people"), membersLine(*members), true);
  else
    _pill->display(QStringLiteral("play_arrow"), QStringLiteral("MAVU PLAY"), false);
  setAccessibleName(label() + QStringLiteral(", ") + _pill->shownText());
  // A new text changes the pill's width while the row keeps its size, so Qt would send no resize
  // event. The call by hand moves the pill back to the right edge.
  resizeEvent(nullptr);
  update();
}

QString CinemaStatusRow::label() const {
  return _members ? QString::fromUtf8("СМОТРИТЕ ВМЕСТЕ") : QString::fromUtf8("СЕЙЧАС СМОТРИТЕ");
}

QColor CinemaStatusRow::dotColour() const {
  return _members ? QColor::fromRgba(0xFFFF5268) : CinemaColors::accent();
}

QSize CinemaStatusRow::sizeHint() const { return {320, 28}; }

void CinemaStatusRow::resizeEvent(QResizeEvent* event) {
  // Null when setRoom() calls this directly; the base class only gets real events.
  if (event) QWidget::resizeEvent(event);
  const QSize pill = _pill->sizeHint();
  // Right-aligned and centred: a pill of 100 by 26 in a row of 320 by 28 lands at 220, 1.
  _pill->setGeometry(width() - pill.width(), (height() - pill.height()) / 2, pill.width(),
                     pill.height());
}

void CinemaStatusRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The dot spans 4 to 11 across; its glow of radius 8 ends at 15.5, short of the label at 20.
  const QPointF centre(4 + 3.5, height() / 2.0);
  // A glow of the dot's own colour at 55 %, fading out around it.
  QRadialGradient glow(centre, 8);
  glow.setColorAt(0, withAlpha(dotColour(), 0.55));
  glow.setColorAt(1, withAlpha(dotColour(), 0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(glow);
  painter.drawEllipse(centre, 8, 8);
  painter.setBrush(dotColour());
  painter.drawEllipse(centre, 3.5, 3.5);
  painter.setFont(spacedFont(font(), 10, QFont::Black, 1.6));
  painter.setPen(CinemaColors::accent());
  // The label ends 8 pixels before the pill: with the pill at 220 it is 192 wide and stops at 212.
  // The width falls to zero when the pill leaves no room.
  painter.drawText(QRectF(20, 0, std::max(0, _pill->x() - 28), height()),
                   Qt::AlignVCenter | Qt::AlignLeft, label());
}

CinemaInfoCard::CinemaInfoCard(QWidget* parent)
    : QWidget(parent), _artwork(new CinemaArtwork(this)) {
  setObjectName(QStringLiteral("cinemaInfoCard"));
  _artwork->setRadius(15);
  // Fixed, as the card is meant to be 130 high: 14 + 102 + 14. paintEvent() repeats the 14 and the
  // 72 to find where its text starts.
  _artwork->setGeometry(14, 14, 72, 102);
}

// The fields are set before the name is built because sourceLine() and roomLine() read them. The
// room is added to the name only when there is one.
void CinemaInfoCard::display(const QString& title, const QString& poster, bool vidora,
                             std::optional<int> members) {
  _title = title;
  _vidora = vidora;
  _members = members;
  _artwork->setPoster(poster);
  QString name = title + QStringLiteral(", ") + sourceLine();
  if (members) name += QStringLiteral(", ") + roomLine();
  setAccessibleName(name);
  update();
}

QString CinemaInfoCard::sourceLine() const {
  return _vidora ? QString::fromUtf8("Vidora · Нативный плеер")
                 : QString::fromUtf8("Кинотеатр MAVU");
}

QString CinemaInfoCard::roomLine() const {
  return _members ? membersLine(*_members) + QString::fromUtf8(" в комнате просмотра") : QString();
}

QSize CinemaInfoCard::sizeHint() const { return {320, 130}; }

void CinemaInfoCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient fill(box.topLeft(), box.bottomRight());
  fill.setColorAt(0, MavuColors::card());
  fill.setColorAt(1, MavuColors::card2());
  painter.setPen(QPen(MavuColors::outline(), 1));
  painter.setBrush(fill);
  painter.drawRoundedRect(box, 23, 23);

  const int left = 14 + 72 + 14;
  // Leaves out the equalizer icon, its margin and a gap of 10: at a width of 320 the text runs
  // from 100 to 272, so 172 wide.
  const int right = width() - 14 - 24 - 10;
  const int room = std::max(0, right - left);
  const QFont heading = spacedFont(font(), 21, QFont::Black);
  const QFont source = spacedFont(font(), 12, QFont::Normal);
  const QFont count = spacedFont(font(), 11, QFont::DemiBold);
  const QFontMetrics headingMetrics(heading);
  const QFontMetrics sourceMetrics(source);
  const QFontMetrics countMetrics(count);
  // The title takes one or two lines; the lines under it follow it.
  const bool twoLines = headingMetrics.horizontalAdvance(_title) > room;
  const int titleHeight = headingMetrics.height() * (twoLines ? 2 : 1);
  // The block must add up the same gaps that the drawing below steps through. With heights of 26,
  // 15 and 14, a two-line title in a room gives 52 + 6 + 15 + 4 + 14 = 91, and in a card of 130 it
  // starts at 19.
  int block = titleHeight + 6 + sourceMetrics.height();
  if (_members) block += 4 + countMetrics.height();
  // A block too tall for the card stays at the top padding of 14 and runs over at the bottom only,
  // instead of losing the head of the title.
  int top = std::max(14, (height() - block) / 2);
  painter.setPen(MavuColors::text());
  cinemaPaintTwoLines(painter, QRect(left, top, room, titleHeight), _title, heading, 1.0);
  top += titleHeight + 6;
  mavuPaintIcon(painter, QRectF(left, top + (sourceMetrics.height() - 14) / 2.0, 14, 14),
                QStringLiteral("movie"), MavuColors::muted());
  painter.setFont(source);
  painter.setPen(MavuColors::muted());
  // The 19 is the icon's 14 plus a gap of 5. It comes off the width as well, so the elided text
  // still ends at the common right limit.
  painter.drawText(QRect(left + 19, top, std::max(0, room - 19), sourceMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   sourceMetrics.elidedText(sourceLine(), Qt::ElideRight, std::max(0, room - 19)));
  top += sourceMetrics.height();
  if (_members) {
    top += 4;
    painter.setFont(count);
    painter.setPen(CinemaColors::accent());
    painter.drawText(QRect(left, top, room, countMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     countMetrics.elidedText(roomLine(), Qt::ElideRight, room));
  }
  mavuPaintIcon(painter, QRectF(width() - 14 - 24, (height() - 24) / 2.0, 24, 24),
                QStringLiteral("equalizer"), CinemaColors::accent());
}

CinemaWatchBanner::CinemaWatchBanner(QWidget* parent) : CinemaPaintedButton(parent) {
  setObjectName(QStringLiteral("cinemaWatchBanner"));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setRoom(std::nullopt);
}

// The heading doubles as the button's text, so both have to follow the room. The constructor calls
// this with no value to fill in the text and the accessible name.
void CinemaWatchBanner::setRoom(std::optional<int> members) {
  _members = members;
  setText(heading());
  setAccessibleName(heading() + QStringLiteral(", ") + line());
  update();
}

QString CinemaWatchBanner::heading() const {
  return _members ? QString::fromUtf8("Открыть комнату просмотра")
                  : QString::fromUtf8("Смотреть вместе");
}

QString CinemaWatchBanner::line() const {
  return _members ? QString::fromUtf8("Чат и звонок · ") + membersLine(*_members) +
                        QString::fromUtf8(" участников")
                  : QString::fromUtf8("Пригласите друзей к просмотру");
}

QSize CinemaWatchBanner::sizeHint() const { return {320, 72}; }

void CinemaWatchBanner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Set on the painter before anything is drawn, so a disabled banner fades as a whole, with its
  // fill, icons and texts.
  painter.setOpacity(isEnabled() ? 1.0 : 0.5);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient fill(box.topLeft(), box.topRight());
  fill.setColorAt(0, QColor(0x5B, 0x34, 0xBB));
  fill.setColorAt(1, QColor(0x9A, 0x5C, 0xF5));
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(box, 20, 20);
  if (hovered() && isEnabled()) {
    // A second pass over the same shape in white at 20 of 255, about 8 %, brightens the gradient
    // without needing its own hover colours.
    painter.setBrush(QColor(255, 255, 255, 20));
    painter.drawRoundedRect(box, 20, 20);
  }
  mavuPaintIcon(painter, QRectF(18, (height() - 28) / 2.0, 28, 28), QStringLiteral("group"),
                Qt::white);
  paintHeadingAndLine(painter, font(), height(), 18 + 28 + 14, width() - 18 - 24 - 10, heading(),
                      16, Qt::white, line(), QColor(255, 255, 255, 210));
  mavuPaintIcon(painter, QRectF(width() - 18 - 24, (height() - 24) / 2.0, 24, 24),
                QStringLiteral("arrow_forward"), Qt::white);
  if (hasFocus()) paintFocus(painter, box, 20, Qt::white);
}

CinemaTextLink::CinemaTextLink(const QString& iconName, const QString& text, QWidget* parent)
    : CinemaPaintedButton(parent), _icon(iconName) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setText(text);
  setAccessibleName(text);
}

QSize CinemaTextLink::sizeHint() const {
  const QFontMetrics metrics(spacedFont(font(), 14, QFont::DemiBold));
  // Margin, icon, gap, text and margin: a text 100 wide asks for 156 by 40. paintEvent() has to
  // use the same font and the same 20 + 8.
  return {14 + 20 + 8 + metrics.horizontalAdvance(text()) + 14, 40};
}

void CinemaTextLink::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (hovered() && isEnabled()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(MavuColors::text(), 0.06));
    painter.drawRoundedRect(box, 20, 20);
  }
  const QFont label = spacedFont(font(), 14, QFont::DemiBold);
  const QFontMetrics metrics(label);
  // Icon and text are centred as one group, so spare width is shared by both sides: with a text of
  // 100 the group is 128 and starts at 14 in a link of 156. The local name hides width(), hence
  // this->width() below.
  const int width = 20 + 8 + metrics.horizontalAdvance(text());
  const int left = (this->width() - width) / 2;
  mavuPaintIcon(painter, QRectF(left, (height() - 20) / 2.0, 20, 20), _icon, MavuColors::muted());
  painter.setFont(label);
  painter.setPen(MavuColors::muted());
  painter.drawText(QRect(left + 28, 0, metrics.horizontalAdvance(text()) + 2, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text());
  if (hasFocus()) paintFocus(painter, box, 20, CinemaColors::accent());
}

CinemaPlayerWordmark::CinemaPlayerWordmark(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("cinemaPlayerWordmark"));
  setAccessibleName(QStringLiteral("MAVU ") + QString::fromUtf8("КИНО"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

namespace {

// Measuring and painting both take their fonts from these two helpers, so the second word starts
// where sizeHint() reckoned it.
QFont wordmarkName(const QFont& base) { return spacedFont(base, 19, QFont::Black); }
QFont wordmarkKind(const QFont& base) { return spacedFont(base, 11, QFont::ExtraBold, 2); }
constexpr int kWordmarkGap = 6;

}  // namespace

// The height is that of the larger word alone; the smaller one shares its baseline and needs no
// line of its own.
QSize CinemaPlayerWordmark::sizeHint() const {
  const QFontMetrics name(wordmarkName(font()));
  const QFontMetrics kind(wordmarkKind(font()));
  return {name.horizontalAdvance(QStringLiteral("MAVU")) + kWordmarkGap +
              kind.horizontalAdvance(QString::fromUtf8("КИНО")) + 2,
          name.height()};
}

void CinemaPlayerWordmark::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QFont nameFont = wordmarkName(font());
  const QFont kindFont = wordmarkKind(font());
  const QFontMetrics name(nameFont);
  const QFontMetrics kind(kindFont);
  // Both words stand on one baseline, the pair centred in the height.
  const int baseline = (height() - name.height()) / 2 + name.ascent();
  painter.setFont(nameFont);
  painter.setPen(MavuColors::text());
  painter.drawText(0, baseline, QStringLiteral("MAVU"));
  painter.setFont(kindFont);
  painter.setPen(CinemaColors::accent());
  painter.drawText(name.horizontalAdvance(QStringLiteral("MAVU")) + kWordmarkGap, baseline,
                   QString::fromUtf8("КИНО"));
}

CinemaIconButton::CinemaIconButton(QString iconName, QString tooltip, QWidget* parent)
    : MavuIconButton(std::move(iconName), std::move(tooltip), parent) {
  setIconSize(22);
  // The colour is handed to the base class rather than looked up at each paint, so a theme change
  // has to set it again.
  mavuOnThemeChange(this, [this] { setColor(CinemaColors::accent()); });
  setColor(CinemaColors::accent());
}

void CinemaIconButton::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One pixel less than the shorter side leaves half a pixel all round for the border: a button
    // of 44 by 44 gets a circle of 43 starting at 0.5.
    const qreal side = std::min(width(), height()) - 1.0;
    const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
    painter.setPen(QPen(CinemaColors::border(), 1));
    painter.setBrush(CinemaColors::control());
    painter.drawEllipse(circle);
  }
  // The icon, hover and focus ring as every icon button draws them.
  MavuIconButton::paintEvent(event);
}
