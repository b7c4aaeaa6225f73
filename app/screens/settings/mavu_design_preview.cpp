/*
 * Paints a small phone mock-up for each app design and wraps it in a selectable card. The painting
 * code works in fixed units of 134 x 262 and scales them to the requested size, taking its palette
 * and corner radii from the design. The preview widget keeps the result in a pixmap and repaints
 * it only when the design, pixel size or pixel ratio differs. A card places that preview above its
 * title, badge and selection mark, and its owner tells it through setState() what to show. Height
 * calculation, child placement and text painting share the same paddings, so these must change
 * together.
 */
#include "screens/settings/mavu_design_preview.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"

namespace {

// Filled by position in coloursOf(), so the order of the fields matters. Colours are 0xAARRGGBB;
// the radii are in preview units, not pixels.
struct PreviewColours {
  QRgb frame, screen, surface, text, muted, accent, notch, outline;
  qreal logoRadius, cardRadius, photoRadius;
  bool filterRow;
};

// There is no default branch: Brisola leaves the switch and takes the final return, and so would a
// value outside the enum.
PreviewColours coloursOf(MavuDesign design) {
  switch (design) {
    case MavuDesign::Classic:
      return {0xFF41414D, 0xFF10101F, 0xFF211D36, 0xFFF4F2FE, 0xFFA6AFBD, 0xFF9B75FF,
              0xFF090909, 0xFF2D323B, 6,          10,         6,          false};
    case MavuDesign::SocialLight:
      return {0xFFB8C0CA, 0xFFF5F6F8, 0xFFFFFFFF, 0xFF1D2129, 0xFF818894, 0xFF8753FF,
              0xFF20242B, 0xFFE1E4EA, 5,          8,          3,          true};
    case MavuDesign::SocialDark:
      return {0xFF41414D, 0xFF0F1115, 0xFF1B1C24, 0xFFF4F2FE, 0xFFA6AFBD, 0xFF8753FF,
              0xFF090909, 0xFF2D323B, 5,          8,          3,          true};
    case MavuDesign::Brisola:
      break;
  }
  return {0xFFB8C0CA, 0xFFF4F1ED, 0xFFFFFFFF, 0xFF1D2129, 0xFF818894, 0xFFFF7800,
          0xFF20242B, 0xFFE1E4EA, 5,          8,          3,          false};
}

// Multiplies the colour's own alpha instead of replacing it: an opaque colour at 0.44 ends at
// about 112 of 255, a half-transparent one at half of that.
QColor withAlpha(QRgb rgb, qreal opacity) {
  QColor colour = QColor::fromRgba(rgb);
  colour.setAlphaF(colour.alphaF() * opacity);
  return colour;
}

// Everything below is written in the 134 x 262 unit space; `Units` maps it.
struct Units {
  // Pixels per unit on each axis. A 110 x 215 preview gives about 0.821 for both; another aspect
  // ratio stretches the drawing instead of cropping it.
  qreal sx, sy;
  // Takes four edges, not a width and height: rect(3, 3, 131, 52) is 128 x 49 units.
  QRectF rect(qreal l, qreal t, qreal r, qreal b) const {
    return QRectF(l * sx, t * sy, (r - l) * sx, (b - t) * sy);
  }
  QPointF at(qreal x, qreal y) const { return QPointF(x * sx, y * sy); }
};

// The rectangle and radius come in units and are scaled here, so callers must not pass a result of
// Units::rect(). The path is filled directly, without touching the painter's pen or brush.
void roundRect(QPainter& p, const Units& u, QRectF r, qreal radius, const QColor& colour) {
  QPainterPath path;
  const QRectF scaled = u.rect(r.left(), r.top(), r.right(), r.bottom());
  path.addRoundedRect(scaled, radius * u.sx, radius * u.sy);
  p.fillPath(path, colour);
}

// x and y are the top left of the line, not its baseline. The box is 200 units wide and unclipped,
// so long text runs on until the painter's clip cuts it. Font and pen stay changed on the painter
// afterwards.
void text(QPainter& p, const Units& u, qreal x, qreal y, const QString& s, qreal size, int weight,
          const QColor& colour) {
  QFont font = p.font();
  // The minimum of 1 matters in tiny previews, because Qt rejects a pixel size of 0. Size 4 at
  // 0.82 pixels per unit becomes 3 px.
  font.setPixelSize(qMax(1, qRound(size * u.sy)));
  font.setWeight(static_cast<QFont::Weight>(weight));
  p.setFont(font);
  p.setPen(colour);
  p.drawText(QRectF(x * u.sx, y * u.sy, 200 * u.sx, size * 1.6 * u.sy),
             Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, s);
}

// x and y are the top left corner, unlike disc(), which takes a centre.
void icon(QPainter& p, const Units& u, qreal x, qreal y, qreal size, const char* name,
          const QColor& colour) {
  mavuPaintIcon(p, QRectF(x * u.sx, y * u.sy, size * u.sx, size * u.sy), QString::fromLatin1(name),
                colour);
}

// Leaves its brush and the missing pen on the painter, so code that strokes a shape afterwards has
// to set both.
void disc(QPainter& p, const Units& u, qreal cx, qreal cy, qreal radius, const QColor& colour) {
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(u.at(cx, cy), radius * u.sx, radius * u.sy);
}

QPolygonF polygon(const Units& u, std::initializer_list<QPointF> points) {
  QPolygonF result;
  for (const QPointF& point : points) result << u.at(point.x(), point.y());
  return result;
}

}  // namespace

// Paints from back to front, so the order of the blocks decides what covers what. The outer save
// and restore give the caller its painter back without the clip, fonts, pens and hints set in
// between.
void mavuPaintDesignPreview(QPainter& p, const QSizeF& size, MavuDesign design) {
  const PreviewColours c = coloursOf(design);
  const Units u{size.width() / 134.0, size.height() / 262.0};
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // 1. Frame, screen, clip.
  roundRect(p, u, QRectF(QPointF(0, 0), QPointF(134, 262)), 20, QColor::fromRgba(c.frame));
  roundRect(p, u, QRectF(QPointF(2, 2), QPointF(132, 260)), 18, QColor::fromRgba(c.screen));
  QPainterPath clip;
  // The clip lies one unit inside the screen shape and is set only after frame and screen are
  // painted. It rounds the corners of the header and bottom bar, which are filled as plain
  // rectangles.
  clip.addRoundedRect(u.rect(3, 3, 131, 259), 17 * u.sx, 17 * u.sy);
  p.setClipPath(clip);
  const QColor surface = QColor::fromRgba(c.surface);
  const QColor ink = QColor::fromRgba(c.text);
  const QColor muted = QColor::fromRgba(c.muted);
  const QColor accent = QColor::fromRgba(c.accent);
  // 2. Header and status line.
  p.fillRect(u.rect(3, 3, 131, 52), surface);
  text(p, u, 13, 9, QStringLiteral("9:41"), 6, 700, ink);
  roundRect(p, u, QRectF(QPointF(54, 7), QPointF(80, 12)), 4, QColor::fromRgba(c.notch));
  icon(p, u, 105, 8, 8, "signal_cellular_alt", ink);
  icon(p, u, 116, 8, 8, "battery_full", ink);
  // 3. Logo tile, title, search.
  roundRect(p, u, QRectF(QPointF(11, 25), QPointF(29, 43)), c.logoRadius, accent);
  text(p, u, 15, 26, QStringLiteral("M"), 12, 900, Qt::white);
  text(p, u, 35, 28, QStringLiteral("Новости"), 12, 800, ink);
  icon(p, u, 111, 29, 13, "search", muted);
  // 4. Filter row of the social designs.
  if (c.filterRow) {
    const bool light = design == MavuDesign::SocialLight;
    roundRect(p, u, QRectF(QPointF(8, 54), QPointF(126, 71)), 8,
              QColor::fromRgba(light ? 0xFFEFF1F5 : 0xFF252A32));
    roundRect(p, u, QRectF(QPointF(10, 56), QPointF(67, 69)), 6, surface);
    // Painted over the opaque surface tile, so the chosen tab is the surface colour with a 12
    // percent tint of the accent.
    roundRect(p, u, QRectF(QPointF(10, 56), QPointF(67, 69)), 6, withAlpha(c.accent, 0.12));
    text(p, u, 16, 58, QStringLiteral("Официальные"), 6, 700,
         light ? accent : QColor::fromRgba(0xFFB890FF));
    text(p, u, 78, 58, QStringLiteral("Друзья"), 6, 600, muted);
  }
  // 5. Stories.
  static const QRgb storyColours[] = {0xFFCBC1E9, 0xFF80B9B1, 0xFFE3B494, 0xFF88A4CF};
  static const qreal ringOpacity[] = {1.0, 0.44, 0.52, 0.60};
  static const char16_t* names[] = {u"Вы", u"Лина", u"Марк", u"Ося"};
  for (int i = 0; i < 4; ++i) {
    // The centres fall at 22, 52, 82 and 112 units, which leaves 8 units between neighbouring
    // rings of radius 11.
    const qreal x = 22 + 30 * i;
    // Three discs on one centre make the ring: accent shows between radius 11 and 9, surface
    // between 9 and 7, and the portrait colour fills the middle.
    disc(p, u, x, 80, 11, withAlpha(c.accent, ringOpacity[i]));
    disc(p, u, x, 80, 9, surface);
    disc(p, u, x, 80, 7, QColor::fromRgba(storyColours[i]));
    icon(p, u, x - 5, 75, 10, i == 0 ? "add" : "person", Qt::white);
    text(p, u, x - 9, 94, QString::fromUtf16(names[i]), 4.5, 400, muted);
  }
  // 6. Post card.
  {
    // Built by hand instead of with roundRect(), because the same path is filled first and then
    // outlined.
    QPainterPath card;
    card.addRoundedRect(u.rect(7, 103, 127, 220), c.cardRadius * u.sx, c.cardRadius * u.sy);
    p.fillPath(card, surface);
    p.setPen(QPen(QColor::fromRgba(c.outline), 0.7 * u.sx));
    // Without this, drawPath() would also fill the card with whatever brush is current, since
    // disc() leaves one set.
    p.setBrush(Qt::NoBrush);
    p.drawPath(card);
  }
  disc(p, u, 21, 118, 8, QColor::fromRgba(0xFF75A7BA));
  icon(p, u, 15, 112, 12, "person", Qt::white);
  text(p, u, 34, 110, QStringLiteral("Ника Лесная"), 7, 700, ink);
  text(p, u, 34, 120, QStringLiteral("сегодня в 10:24 · мир"), 5, 400, muted);
  icon(p, u, 84, 109, 7, "verified", accent);
  icon(p, u, 113, 111, 10, "more_horiz", muted);
  text(p, u, 13, 133, QStringLiteral("Маленькие моменты счастья"), 6, 400, ink);
  text(p, u, 13, 142, QStringLiteral("Большой день начинается здесь"), 5.5, 400, muted);
  // 7. Photo.
  p.save();
  QPainterPath photo;
  photo.addRoundedRect(u.rect(12, 152, 122, 204), c.photoRadius * u.sx, c.photoRadius * u.sy);
  // Intersecting keeps the screen clip in force as well. The save before it and the restore after
  // the hills end the photo clip, so the action row below is not cut off.
  p.setClipPath(photo, Qt::IntersectClip);
  QLinearGradient sky(u.at(0, 152), u.at(0, 204));
  sky.setColorAt(0, QColor::fromRgba(0xFF94C4D6));
  sky.setColorAt(1, QColor::fromRgba(0xFFD8DAAC));
  p.fillRect(u.rect(12, 152, 122, 204), sky);
  roundRect(p, u, QRectF(QPointF(103, 155), QPointF(119, 164)), 5, QColor::fromRgba(0x990F1115));
  text(p, u, 106, 157, QStringLiteral("1/4"), 4, 700, Qt::white);
  // Centred at y 157 with radius 7, the disc would begin at 150; the photo clip cuts it at 152.
  disc(p, u, 98, 157, 7, QColor::fromRgba(0xFFFCE6B8));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(0xFF6E9794));
  p.drawPolygon(
      polygon(u, {{12, 188}, {41, 155}, {67, 182}, {87, 169}, {122, 190}, {122, 200}, {12, 200}}));
  // The darker range goes second, so it covers the foot of the lighter one.
  p.setBrush(QColor::fromRgba(0xFF376A68));
  p.drawPolygon(polygon(u, {{12, 198}, {45, 177}, {70, 194}, {100, 176}, {122, 186}, {122, 200}}));
  p.restore();
  // 8. Actions.
  icon(p, u, 13, 209, 9, "favorite", accent);
  text(p, u, 25, 210, QStringLiteral("24"), 5.5, 400, muted);
  icon(p, u, 44, 210, 8, "chat_bubble_outline", muted);
  text(p, u, 55, 210, QStringLiteral("5"), 5.5, 400, muted);
  icon(p, u, 70, 208, 10, "reply", muted);
  icon(p, u, 109, 209, 9, "bookmark_border", muted);
  // 9. Bottom bar.
  p.fillRect(u.rect(3, 228, 131, 260), surface);
  static const char* bar[] = {"home", "chat", "music_note", "movie", "menu"};
  // Left edges run 12, 37, 62, 87, 112, so the last 13-unit icon ends at 125, inside the screen
  // edge at 131.
  for (int i = 0; i < 5; ++i) icon(p, u, 12 + 25 * i, 234, 13, bar[i], i == 0 ? accent : muted);
  roundRect(p, u, QRectF(QPointF(49, 253), QPointF(85, 255)), 1, withAlpha(c.muted, 0.5));
  p.restore();
}

MavuDesignPreview::MavuDesignPreview(MavuDesign design, QWidget* parent)
    : QWidget(parent), _design(design) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setMaximumWidth(142);
}

// The pixmap is left alone; the next paintEvent() sees that _cachedDesign differs and repaints it.
void MavuDesignPreview::setDesign(MavuDesign design) {
  if (design == _design) return;
  _design = design;
  update();
}

// kAspect is width over height, hence the division: a width of 110 gives 215.
int MavuDesignPreview::heightForWidth(int width) const { return qRound(width / kAspect); }

QSize MavuDesignPreview::sizeHint() const { return {110, heightForWidth(110)}; }

// The pixmap is sized in device pixels but painted in logical ones: 110 x 215 at ratio 1.5 gives
// 165 x 323 pixels. Setting the ratio before the painter opens makes that mapping work.
void MavuDesignPreview::paintEvent(QPaintEvent*) {
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = (QSizeF(size()) * ratio).toSize();
  // The null test covers the first paint, when _cachedDesign holds only its default and says
  // nothing about the picture.
  if (_cache.isNull() || _cache.size() != pixels || _cachedDesign != _design ||
      !qFuzzyCompare(_cache.devicePixelRatio(), ratio)) {
    _cache = QPixmap(pixels);
    _cache.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content, and the corners outside the rounded frame are never
    // painted.
    _cache.fill(Qt::transparent);
    QPainter painter(&_cache);
    mavuPaintDesignPreview(painter, QSizeF(size()), _design);
    _cachedDesign = _design;
    ++_paints;
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, _cache);
}

// Each id has to be one that MavuAppearance::designFromId() recognises, because the card
// dereferences the result unchecked.
const QList<MavuDesignOption>& mavuDesignOptions() {
  static const QList<MavuDesignOption> options = {
      {QStringLiteral("classic"), QStringLiteral("Классика"), QStringLiteral("MAVU")},
      {QStringLiteral("social_light"), QStringLiteral("Светлый"), QStringLiteral("Social")},
      {QStringLiteral("social_dark"), QStringLiteral("Тёмный"), QStringLiteral("Social")},
      {QStringLiteral("brisola"), QStringLiteral("Бризола"), QStringLiteral("Бризола стиль")},
  };
  return options;
}

namespace {
constexpr int kPadX = 8;
constexpr int kPadY = 11;
// From the preview down: gap 11, title 17, gap 2, badge 14, gap 8, mark 19, together 71.
// paintEvent() and place() repeat these figures, so a change belongs in all three.
constexpr int kBelowPreview = 11 + 17 + 2 + 14 + 8 + 19;
}  // namespace

MavuDesignCard::MavuDesignCard(MavuDesignOption option, QWidget* parent)
    : QAbstractButton(parent), _option(std::move(option)) {
  setObjectName(QStringLiteral("interface-design-") + _option.id);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  // A click only emits clicked(); the selected look comes from setState(), so a card cannot mark
  // itself before the design has really changed.
  setCheckable(false);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  _preview = new MavuDesignPreview(*MavuAppearance::designFromId(_option.id), this);
  // Lets presses on the miniature reach the button beneath it, so the whole card is clickable.
  _preview->setAttribute(Qt::WA_TransparentForMouseEvents);
  _preview->setAccessibleName(QString());
  _progress = new MavuCircularProgress(19, this);
  _progress->hide();
  setAccessibleName(QStringLiteral("Дизайн ") + _option.title + QStringLiteral(", ") +
                    _option.badge);
}

// The three flags are independent: during a save the old design can stay selected while another
// card is busy and all are disabled. The ring's colour is taken again on each call, so a theme
// change needs a new call.
void MavuDesignCard::setState(bool selected, bool busy, bool enabled) {
  _selected = selected;
  _busy = busy;
  setEnabled(enabled);
  _progress->setVisible(busy);
  _progress->setColour(MavuColors::isLight() ? MavuColors::action() : QColor::fromRgba(0xFFB890FF));
  setAccessibleDescription(selected ? QStringLiteral("выбран") : QString());
  place();
  update();
}

// For a width of 150 the preview is min(142, 150 - 16 - 8) = 126 wide and 246 high; with 71 below
// it and 22 of padding the card is 339 high.
int MavuDesignCard::heightForWidth(int width) const {
  const int inner = qMin(142, width - 2 * kPadX - 8);
  return qRound(inner / MavuDesignPreview::kAspect) + kBelowPreview + 2 * kPadY;
}

QSize MavuDesignCard::sizeHint() const { return {150, heightForWidth(150)}; }

void MavuDesignCard::resizeEvent(QResizeEvent*) { place(); }

void MavuDesignCard::place() {
  // The same width formula as heightForWidth(), with a floor of 10 so that a card not yet laid out
  // never gives its preview a negative size.
  const int inner = qMax(10, qMin(142, width() - 2 * kPadX - 8));
  const int height = qRound(inner / MavuDesignPreview::kAspect);
  _preview->setGeometry((width() - inner) / 2, kPadY, inner, height);
  // Counted back from the card's lower padding: at width 150 it is 11 + 246 + 71 - 19 = 309, so
  // the mark ends at 328, 11 above the bottom edge.
  const int markTop = kPadY + height + kBelowPreview - 19;
  _progress->setGeometry((width() - 19) / 2, markTop, 19, 19);
}

void MavuDesignCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool light = MavuColors::isLight();
  const QColor accent = light ? MavuColors::action() : QColor::fromRgba(0xFFB890FF);
  const QRectF box = QRectF(rect()).adjusted(4 + 1, 1, -4 - 1, -1);
  QPainterPath path;
  path.addRoundedRect(box, 19, 19);
  if (_selected) {
    p.fillPath(path, MavuColors::card());
    p.fillPath(path, mavuWithOpacity(accent, light ? 0.09 : 0.12));
    p.setPen(QPen(accent, 2));
  } else {
    p.fillPath(path, MavuColors::card());
    p.setPen(QPen(MavuColors::outline(), 1));
  }
  // The focus pen replaces the selection outline rather than adding to it; a focused selected card
  // is still known by its tint and mark.
  if (hasFocus()) p.setPen(QPen(MavuColors::primary(), 3));
  p.drawPath(path);
  // Set after the box and border are drawn, so on a disabled card only the texts and the mark
  // fade.
  if (!isEnabled()) p.setOpacity(0.6);
  const int top = _preview->geometry().bottom() + 11;
  QFont title = font();
  title.setPixelSize(12);
  title.setWeight(QFont::ExtraBold);
  const qreal available = box.width() - 2 * kPadX;
  const qreal natural = QFontMetricsF(title).horizontalAdvance(_option.title);
  // Shrinks a long title in proportion: 155 px of text in 124 px gives 12 * 124 / 155 = 9.6, cut
  // to 9. Below 6 it shrinks no further.
  if (natural > available && natural > 0) {
    title.setPixelSize(qMax(6, static_cast<int>(12 * available / natural)));
  }
  p.setFont(title);
  p.setPen(MavuColors::text());
  p.drawText(QRectF(box.left() + kPadX, top, available, 17), Qt::AlignHCenter | Qt::AlignTop,
             _option.title);
  QFont badge = font();
  badge.setPixelSize(10);
  p.setFont(badge);
  p.setPen(MavuColors::muted());
  p.drawText(QRectF(box.left() + kPadX, top + 19, available, 14), Qt::AlignHCenter | Qt::AlignTop,
             _option.badge);
  // While busy the spot is left to the progress ring. Its geometry is kept up to date even when
  // hidden, so the mark can take its position from it.
  if (!_busy) {
    const QRectF mark((width() - 19) / 2.0, _progress->geometry().top(), 19, 19);
    mavuPaintIcon(
        p, mark,
        _selected ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"),
        _selected ? accent : MavuColors::muted());
  }
}

// Enter activates like Space, as on every other control of the pages.
void MavuDesignCard::keyPressEvent(QKeyEvent* event) {
  if (mavuClickOnEnter(this, event)) return;
  QAbstractButton::keyPressEvent(event);
}
