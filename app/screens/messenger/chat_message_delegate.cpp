/*
 * Lays out and paints a message row and tells what lies under a point in it. geometry() is the one
 * source of positions: sizeHint(), paint(), the tooltip, mediaControls() and mediaHit() all call
 * it, so what is drawn and what is clicked agree. It works left to right and reflects the finished
 * rectangles for a right-to-left page. Text layouts are cached by row and width, while previews,
 * players and transcripts are read from the media shelf, which may be null. Many paddings appear
 * both in geometry() and in a painter, and the two must be changed together.
 */
#include "screens/messenger/chat_message_delegate.h"

#include <QAbstractItemView>
#include <QEasingCurve>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>
#include <QToolTip>

#include <algorithm>

#include "screens/messenger/chat_media_shelf.h"
#include "screens/messenger/chat_message_list_model.h"
#include "screens/messenger/chat_texts.h"
#include "screens/messenger/mavu_voice_transcript.h"
#include "services/music/mavu_track_record.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_cover_rect.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_row_mirror.h"
#include "widgets/composer/mavu_chat_music_attachment_state.h"
#include "widgets/composer/mavu_composer_texts.h"

namespace {

// The line under a document's title: "Открытие..." while its viewer is open.
QString documentStatus(const ChatMediaShelf* shelf, const QString& id) {
  // The id is tested for being empty because viewing() is empty while nothing is open, and an
  // attachment without an id would then match it.
  return chatText(shelf && !id.isEmpty() && shelf->viewing() == id
                      ? QStringLiteral("Открытие...")
                      : QStringLiteral("Нажмите, чтобы открыть"));
}

// The cast is unchecked: the index must be valid and come straight from a ChatMessageListModel,
// not from a proxy over it.
const ChatMessageListModel::Row& rowOf(const QModelIndex& index) {
  return static_cast<const ChatMessageListModel*>(index.model())->row(index.row());
}

// Rounds to whole pixels, so 11.5 becomes 12. The floor of 1 is there because QFont does not
// accept a pixel size of zero or less.
QFont sized(QFont font, double pixels, int weight = QFont::Normal) {
  font.setPixelSize(std::max(1, qRound(pixels)));
  font.setWeight(QFont::Weight(weight));
  return font;
}

// Corners: on the sender's side the top is 7 inside a run (else 22) and the
// bottom 7 when the run goes on (else 5, the tail); the other side 22.
QPainterPath bubblePath(const QRectF& r, bool senderRight, bool grouped, bool joinsNext) {
  // Only the sender's side varies. An own bubble that starts a run and is followed by another of
  // the run has, on a left-to-right page, 22 at the top right and 7 at the bottom right.
  const double senderTop = grouped ? 7 : 22;
  const double senderBottom = joinsNext ? 7 : 5;
  const double tl = senderRight ? 22 : senderTop;
  const double tr = senderRight ? senderTop : 22;
  const double br = senderRight ? senderBottom : 22;
  const double bl = senderRight ? 22 : senderBottom;
  QPainterPath path;
  // Runs clockwise from the end of the top left corner. Qt counts angles anticlockwise from three
  // o'clock, so a sweep of -90 turns clockwise: the top right arc goes from 90 degrees, its top,
  // to 0, its right side. Each arc's box is twice the radius.
  path.moveTo(r.left() + tl, r.top());
  path.lineTo(r.right() - tr, r.top());
  path.arcTo(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr, 90, -90);
  path.lineTo(r.right(), r.bottom() - br);
  path.arcTo(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br, 0, -90);
  path.lineTo(r.left() + bl, r.bottom());
  path.arcTo(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl, 270, -90);
  path.lineTo(r.left(), r.top() + tl);
  path.arcTo(r.left(), r.top(), 2 * tl, 2 * tl, 180, -90);
  path.closeSubpath();
  return path;
}

struct ReceiptLook {
  QString label;
  QString glyph;
  QColor icon;
  QColor background;
};

// Levels of 2 and above count as read, 1 as delivered, and the rest, zero and below included, as
// sent. A group changes the wording of the first two only.
ReceiptLook receiptLook(int level, bool group) {
  if (level >= 2) {
    return {chatText(group ? QStringLiteral("Прочитано участником") : QStringLiteral("Прочитано")),
            QStringLiteral("done_all"), QColor::fromRgba(0xFFACF5FF), QColor::fromRgba(0x3399F0FF)};
  }
  if (level == 1) {
    QColor white(Qt::white);
    white.setAlphaF(0.98);
    return {chatText(group ? QStringLiteral("Доставлено участнику") : QStringLiteral("Доставлено")),
            QStringLiteral("done_all"), white, QColor::fromRgba(0x17000000)};
  }
  QColor white(Qt::white);
  white.setAlphaF(0.78);
  return {chatText(QStringLiteral("Отправлено")), QStringLiteral("done"), white,
          QColor::fromRgba(0x17000000)};
}

// A pending spinner's ring: a fixed three-quarter arc.
void paintRing(QPainter& painter, const QRectF& area, const QColor& colour, double stroke) {
  // The area is inset by half the stroke, so the pen stays inside it. drawArc() takes sixteenths
  // of a degree: from twelve o'clock the arc runs 270 degrees clockwise and leaves the upper left
  // quarter open.
  painter.save();
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap));
  painter.drawArc(area.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), 90 * 16,
                  -270 * 16);
  painter.restore();
}

constexpr int kTranscriptGap = 6;
// markSize() hands these out, and geometry() reserves the metadata's width and height from them.
constexpr int kReceiptWidth = 23;
constexpr int kReceiptHeight = 19;
constexpr int kMarkIcon = 16;
constexpr int kMarkButtonHeight = 22;

// Measuring and painting the button's label must use this same font, or the label would not fit
// the width reserved for it.
QFont markLabelFont(const QFont& base) {
  QFont font = base;
  font.setPixelSize(11);
  font.setBold(true);
  return font;
}

// The outgoing button: 6 px, the icon, 4 px, the label, 8 px.
QSize markSize(const ChatMessageDelegate::MarkFace& face, const QFont& font) {
  // There are three shapes: a receipt plate when there is no outgoing mark, a bare icon, and a
  // button. A label 60 px wide gives a button of 6 + 16 + 4 + 60 + 8 = 94 by 22.
  const std::optional<ChatMessageDelegate::OutgoingMark>& mark = face.outgoing;
  if (!mark) return {kReceiptWidth, kReceiptHeight};
  if (!mark->button) return {kMarkIcon, kMarkIcon};
  return {6 + kMarkIcon + 4 + QFontMetrics(markLabelFont(font)).horizontalAdvance(mark->label) + 8,
          kMarkButtonHeight};
}

// The mark sits at the end of the metadata, centred on its height.
QRect markBox(const QRect& meta, QSize size, Qt::LayoutDirection direction) {
  // The direction is that of `meta` as it stands. geometry() passes left-to-right because it
  // reflects the mark afterwards with the other parts; paint() passes the row's own direction
  // because its metadata is reflected already.
  return MavuRowMirror(direction, QRectF(meta))
      .place(QRect(
          QPoint(meta.right() + 1 - size.width(), meta.top() + (meta.height() - size.height()) / 2),
          size));
}

// One look of the mark at `opacity`, scaled about its centre; `turn` turns
// an icon alone (the sending icon).
void paintMarkFace(QPainter& painter, const ChatMessageDelegate::MarkFace& face, const QRect& box,
                   const QFont& font, double opacity, double scale, std::optional<double> turn) {
  painter.save();
  // Multiplied into the painter's present opacity, so a row that is itself painted faded keeps its
  // fading.
  painter.setOpacity(painter.opacity() * opacity);
  const QPointF centre = QRectF(box).center();
  // Moving the centre to the origin, scaling and moving back makes the face grow about its middle,
  // not from the painter's origin.
  painter.translate(centre);
  painter.scale(scale, scale);
  painter.translate(-centre);
  if (const auto& outgoing = face.outgoing; outgoing && outgoing->button) {
    QColor edge = outgoing->colour;
    edge.setAlphaF(0.7);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(Qt::NoBrush);
    // A pen of 1 px straddles the path, so the half-pixel inset puts the border on whole pixels
    // inside the box.
    painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const MavuRowMirror mirror(painter, QRectF(box));
    const QRectF icon =
        mirror.place(QRectF(box.left() + 6, box.center().y() - 7.5, kMarkIcon, kMarkIcon));
    // While a check runs, the ring stands in for the icon; with reduced motion the icon stays.
    if (face.checking && !mavuReducedMotion()) {
      paintRing(painter, icon.adjusted(1, 1, -1, -1), outgoing->colour, 2);
    } else {
      mavuPaintIcon(painter, icon, outgoing->glyph, outgoing->colour);
    }
    painter.setPen(outgoing->colour);
    painter.setFont(markLabelFont(font));
    mirror.drawText(painter,
                    QRect(box.left() + 6 + kMarkIcon + 4, box.top(),
                          box.width() - 6 - kMarkIcon - 4 - 8, box.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, outgoing->label);
  } else if (outgoing) {
    // `turn` is in degrees and applies to the bare icon only; the button and the receipt ignore
    // it.
    if (turn) {
      painter.translate(centre);
      painter.rotate(*turn);
      painter.translate(-centre);
    }
    mavuPaintIcon(painter, QRectF(box), outgoing->glyph, outgoing->colour);
  } else {
    const ReceiptLook look = receiptLook(face.receipt, face.group);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.background);
    painter.drawRoundedRect(box, 8, 8);
    // QRect::center() is a whole pixel, half a pixel before the true middle of an odd size. In the
    // 23 by 19 plate 11 - 7.5 = 3.5 and 9 - 7.5 = 1.5, which leaves the same space on opposite
    // sides of the 16 px icon.
    mavuPaintIcon(painter, QRectF(box.center().x() - 7.5, box.center().y() - 7.5, 16, 16),
                  look.glyph, look.icon);
  }
  painter.restore();
}
constexpr int kMetaGap = 10;

// Both the measuring in geometry() and the drawing in paint() take the chip's text from here, so
// the widths match.
QString chipText(const QPair<MavuChatReaction, int>& reaction) {
  return ChatMessageRules::reactionEmoji(reaction.first) + QLatin1Char(' ') +
         QString::number(reaction.second);
}

}  // namespace

// The size before it is bounded to the bubble. Unknown kinds get the voice row's size, in step
// with paintMedia(), which draws them as a voice row. Single music attachments are sized in
// mediaBoxSize() instead.
QSize ChatMessageDelegate::mediaSize(const QString& kind) {
  if (kind == QLatin1String("circle")) return {192, 192};
  if (kind == QLatin1String("image") || kind == QLatin1String("graffiti")) return {232, 202};
  if (kind == QLatin1String("video")) return {234, 176};
  return {226, 56};  // voice, document, file and anything else
}

// In selection mode a row may use the page's whole inner width, otherwise a share of it. The lower
// bound matters for a page narrower than its two side margins, where the difference is negative.
double ChatMessageDelegate::maxRowWidth(int pageWidth, bool selecting) {
  const double page = std::min(pageWidth, kMaxPageWidth) - 2.0 * kSide;
  return std::clamp(selecting ? page : page * kRowShare, 0.0, double(kMaxRowWidth));
}

// A page that is narrow enough comes back unchanged; a wider one gives a centred column, so 200
// spare pixels put 100 on each side. The message area places its jump button by the same column.
QRect ChatMessageDelegate::pageColumn(const QRect& rect) {
  if (rect.width() <= kMaxPageWidth) return rect;
  return QRect(rect.left() + (rect.width() - kMaxPageWidth) / 2, rect.top(), kMaxPageWidth,
               rect.height());
}

// An empty result means the row has no sending state to show: an own message then gets its
// receipt, and another person's gets no mark. The last return takes every status not named before
// it, so an unknown one appears as queued.
std::optional<ChatMessageDelegate::OutgoingMark> ChatMessageDelegate::outgoingMark(
    const ChatMessageListModel::Row& row) {
  if (!row.mine || row.outgoing.isEmpty() || row.outgoing == QLatin1String("confirmed")) {
    return std::nullopt;
  }
  const bool rejected = row.outgoing == QLatin1String("rejected");
  // Direct delivery outranks each unfinished status but not a refusal, which must keep its button
  // to send again.
  if (row.directDelivered && !rejected) {
    return OutgoingMark{QStringLiteral("done_all"),
                        QColor(Qt::white),
                        {},
                        QStringLiteral("Доставлено напрямую. История синхронизируется"),
                        false};
  }
  if (rejected) {
    return OutgoingMark{QStringLiteral("error_outline"), QColor::fromRgba(0xFFFFC5D0),
                        chatText(QStringLiteral("Не доставлено")),
                        chatText(QStringLiteral("Повторить отправку")), true};
  }
  if (row.outgoing == QLatin1String("unconfirmed")) {
    return OutgoingMark{QStringLiteral("schedule"), QColor::fromRgba(0xFFFFE0A4),
                        chatText(QStringLiteral("Проверить")),
                        chatText(QStringLiteral("Отправка не подтверждена")), true};
  }
  QColor white(Qt::white);
  white.setAlphaF(0.86);
  if (row.outgoing == QLatin1String("sending")) {
    return OutgoingMark{
        QStringLiteral("sync"), white, {}, chatText(QStringLiteral("Отправляется…")), false};
  }
  return OutgoingMark{
      QStringLiteral("schedule"), white, {}, chatText(QStringLiteral("В очереди")), false};
}

// The key names the look, and paint() fades from one face to another only when their keys differ.
// Going from "sending" to "receipt:0" fades. `checking` is not part of the key, so the start of a
// check changes the icon without a fade.
ChatMessageDelegate::MarkFace ChatMessageDelegate::markFace(const ChatMessageListModel::Row& row) {
  MarkFace face;
  face.outgoing = outgoingMark(row);
  face.checking = row.checking;
  face.receipt = row.receipt;
  face.group = row.receiptGroup;
  if (!face.outgoing) {
    // The conditions here repeat the ones in outgoingMark(); if they drift apart, a changed look
    // could keep its old key and miss its fade.
    face.key = QStringLiteral("receipt:%1").arg(row.receipt);
  } else if (row.directDelivered && row.outgoing != QLatin1String("rejected")) {
    face.key = QStringLiteral("direct");
  } else {
    face.key = row.outgoing;
  }
  return face;
}

QString ChatMessageDelegate::markTooltip(const ChatMessageListModel::Row& row) {
  if (const std::optional<OutgoingMark> mark = outgoingMark(row)) return mark->tooltip;
  return receiptLook(row.receipt, row.receiptGroup).label;
}

// The event's position and option.rect are both in the viewport's coordinates, so the mark's
// rectangle can be tested directly. Elsewhere in the row the base class answers.
bool ChatMessageDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event && event->type() == QEvent::ToolTip && index.isValid()) {
    const ChatMessageListModel::Row& row = rowOf(index);
    if (row.mine && geometry(option, index).mark.contains(event->pos())) {
      QToolTip::showText(event->globalPos(), markTooltip(row), view);
      return true;
    }
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// Nothing is cleared: selection changes the text width, and the width is part of the cache key.
void ChatMessageDelegate::setSelecting(bool selecting) { _selecting = selecting; }

// The text size is in neither the key nor the signature of a cached layout, so a new size has to
// empty the cache. An equal size keeps it.
void ChatMessageDelegate::setTextSize(double pixels) {
  if (qFuzzyCompare(pixels, _textSize)) return;
  _textSize = pixels;
  _cache.clear();
}

// Affects only the gap above a row that starts a run, which is not cached.
void ChatMessageDelegate::setCompact(bool compact) { _compact = compact; }

// Starts from the application's default font and not from option.font, since laid() is given no
// style option.
QFont ChatMessageDelegate::textFont() const { return sized(QFont(), _textSize); }

// Gives the row's text broken into lines for one width. The reference points into the cache and
// may stop being valid at a later call that inserts or clears, so it should be read at once and
// not kept.
const ChatMessageDelegate::Laid& ChatMessageDelegate::laid(const QModelIndex& index,
                                                           int width) const {
  const ChatMessageListModel::Row& row = rowOf(index);
  // Tells whether an entry still fits the row: the text followed by its highlights, such as
  // "Hi|0:2" for a hit on both letters. An edited message or a changed search keeps its key but
  // gets another signature, and the new layout then replaces the old entry.
  QString signature = row.shown;
  for (const ChatHighlight& hit : row.highlights)
    signature += QStringLiteral("|%1:%2").arg(hit.start).arg(hit.length);
  const QString key = row.key + QLatin1Char('@') + QString::number(width);
  auto found = _cache.find(key);
  if (found != _cache.end() && found->signature == signature) return *found;

  // Widths change on resize; the old widths' layouts are not kept.
  if (_cache.size() > kCacheLimit) _cache.clear();
  // QTextLayout breaks lines only at U+2028; a line feed would run the lines
  // together. Same length, so highlight ranges stay put.
  QString text = row.shown;
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  auto layout = std::make_shared<QTextLayout>(text, textFont());
  QTextOption textOption;
  // Prefers word boundaries but breaks anywhere when it must, so a long link or an unbroken word
  // cannot run out of the bubble.
  textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // A paragraph's lines start on its own side, whichever way the page reads.
  const bool fromRight = row.shown.isRightToLeft();
  textOption.setTextDirection(fromRight ? Qt::RightToLeft : Qt::LeftToRight);
  textOption.setAlignment(fromRight ? Qt::AlignRight : Qt::AlignLeft);
  layout->setTextOption(textOption);
  layout->setCacheEnabled(true);
  // Bold letters are wider than regular ones, so the formats must be set before the lines are
  // broken.
  if (!row.highlights.isEmpty()) {
    QTextCharFormat hit;
    hit.setFontWeight(QFont::Bold);
    hit.setBackground(QColor::fromRgb(0xFFF3A6));
    hit.setForeground(QColor(Qt::black));
    QList<QTextLayout::FormatRange> formats;
    for (const ChatHighlight& range : row.highlights)
      formats.append({int(range.start), int(range.length), hit});
    layout->setFormats(formats);
  }
  const QFontMetricsF metrics(textFont());
  // Extra space between lines, derived from the font's height: 21 px gives 21 * 0.4 / 1.4 = 6 px.
  const double leading = metrics.height() * 0.4 / 1.4;
  qreal height = 0;
  qreal widest = 0;
  int lines = 0;
  layout->beginLayout();
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    // The width has to be set first: the line's height and natural width are known only after its
    // text has been filled in.
    line.setLineWidth(width);
    line.setPosition(QPointF(0, height));
    height += line.height() + leading;
    // The natural width, not the width allowed, so the bubble can shrink to a short text.
    widest = std::max(widest, line.naturalTextWidth());
    ++lines;
  }
  layout->endLayout();
  // The space belongs between lines, so the one after the last is taken back: three lines of 21 px
  // with 6 px of space make 3 * 27 - 6 = 75.
  if (lines > 0) height -= leading;
  return *_cache.insert(key, Laid{layout, signature, QSizeF(widest, height), lines});
}

// First measures every part, then places them from the top down. `y` is an offset from the row's
// top and ends as the row's height, while the rectangles are in option.rect's coordinates. A part
// that is absent keeps a null rectangle, which the painters and hit tests rely on.
ChatMessageDelegate::Geometry ChatMessageDelegate::geometry(const QStyleOptionViewItem& option,
                                                            const QModelIndex& index) const {
  const ChatMessageListModel::Row& row = rowOf(index);
  Geometry g;
  // Bubbles keep to the page's column; the wallpaper behind them fills the row.
  const QRect rect = pageColumn(option.rect);
  // A row that is not valid gets no circle even in selection mode.
  const bool circle = _selecting && row.valid;
  const int rowWidth = int(maxRowWidth(rect.width(), _selecting));
  // The circle and its 8 px gap come off the width on both sides of the conversation, as it stands
  // left of own bubbles too. The floor of 60 keeps the text width usable on a very narrow page.
  const int contentWidth = std::max(60, rowWidth - (circle ? kSelectionCircle + 8 : 0));
  const int textWidth = contentWidth - 2 * kPaddingX;

  // Bubbles inside a run sit 3 px apart; a new run starts after 6 px when compact and 10
  // otherwise.
  int y = row.grouped ? 3 : (_compact ? 6 : 10);
  if (!row.dayLabel.isEmpty()) {
    // The pill is its text plus 20 px across and 8 down, followed by a gap of 8 before the bubble.
    const QFontMetrics pill(sized(option.font, 11.5, QFont::DemiBold));
    const int w = pill.horizontalAdvance(row.dayLabel) + 20;
    const int h = pill.height() + 8;
    g.pill = QRect(rect.left() + (rect.width() - w) / 2, rect.top() + y, w, h);
    y += h + 8;
  }

  const QFontMetrics small(sized(option.font, 11));
  const QSize mark = row.mine ? markSize(markFace(row), option.font) : QSize();
  // A time 30 px wide with a receipt needs 30 + 4 + 23 = 57. Another person's message has the time
  // alone, and an own one without a time has the mark alone and no gap.
  const int metaWidth = (row.time.isEmpty() ? 0 : small.horizontalAdvance(row.time)) +
                        (row.mine ? (row.time.isEmpty() ? 0 : 4) + mark.width() : 0);
  const int metaHeight = std::max(row.mine ? mark.height() : 0, small.height());

  int quoteHeight = 0;
  int quoteWidth = 0;
  if (!row.quote.isEmpty()) {
    const QFontMetrics heading(sized(option.font, 11, QFont::Bold));
    const QFontMetrics quote(sized(option.font, _textSize - 2));
    // An estimate, as words are not really wrapped here: the full advance over the line width,
    // rounded up, plus one for each line feed. With a text width of 268, a 500 px quote takes 500
    // / 250 = 2 lines, or 3 with one line feed, before the cap. The 18 px are the side margins
    // paint() leaves within the quote.
    const int lines = std::min(
        kQuoteLines,
        int(std::ceil(double(quote.horizontalAdvance(row.quote)) / std::max(1, textWidth - 18))) +
            int(row.quote.count(QLatin1Char('\n'))));
    // Padding, heading, a gap of 3, the lines and padding again. paint() places the heading and
    // the quote by the same distances.
    quoteHeight =
        8 + heading.height() + 3 + std::max(1, lines) * int(quote.lineSpacing() * 1.35) + 8;
    quoteWidth = std::min(
        textWidth,
        std::max(heading.horizontalAdvance(chatText(QStringLiteral("В ответ на сообщение"))),
                 quote.horizontalAdvance(row.quote)) +
            18);
  }

  const Laid& text = laid(index, textWidth);
  // Rounded up, since a fraction cut off would make the box narrower than its text.
  const int textW = int(std::ceil(text.size.width()));
  const int textH = int(std::ceil(text.size.height()));
  // Only the width is bounded; 10000 is simply more than a box's height can be.
  const QSize media =
      row.media.isEmpty() ? QSize() : mediaBoxSize(row).boundedTo(QSize(textWidth, 10000));
  const std::optional<TranscriptLook> transcript = transcriptLook(row, option.font, textWidth);
  const int transcriptH = transcript ? kTranscriptGap + transcript->size.height() : 0;
  // The gap belongs to the media only when text follows it.
  const int mediaH =
      row.media.isEmpty() ? 0 : media.height() + transcriptH + (textH > 0 ? kGap : 0);
  // A short text can share its line with the time and mark. With 300 px available and metadata of
  // 57, a text of 200 fits (200 + 10 + 57 = 267), while one of 240 needs 307 and sends the
  // metadata to a line below.
  const bool inlineMeta = row.media.isEmpty() && row.quote.isEmpty() && text.lines <= 1 &&
                          !row.shown.contains(QLatin1Char('\n')) &&
                          textW + kMetaGap + metaWidth <= textWidth;
  int innerW = 0;
  int innerH = 0;
  if (inlineMeta) {
    innerW = textW + (metaWidth > 0 ? kMetaGap + metaWidth : 0);
    innerH = std::max(textH, metaHeight);
  } else {
    // The widest part decides the bubble's width, so a short caption under a photo does not narrow
    // the photo.
    innerW = std::max(
        {textW, metaWidth, quoteWidth, media.width(), transcript ? transcript->size.width() : 0});
    innerH = quoteHeight + (quoteHeight > 0 && (textH > 0 || mediaH > 0) ? kGap : 0) + mediaH +
             textH + kGap + metaHeight;
  }
  const int bubbleW = innerW + 2 * kPaddingX;
  const int bubbleH = innerH + 2 * kPaddingY;
  // Own bubbles are set against the right side and others against the left, after the circle's
  // space when there is one.
  int x = row.mine ? rect.right() + 1 - kSide - bubbleW
                   : rect.left() + kSide + (circle ? kSelectionCircle + 8 : 0);
  g.bubble = QRect(x, rect.top() + y, bubbleW, bubbleH);
  // paint() must ask laid() for exactly this width to get the layout that was measured here.
  g.textWidth = textWidth;
  const int innerLeft = x + kPaddingX;
  const int innerTop = g.bubble.top() + kPaddingY;
  // As wide as the bubble's content, even when the quoted text itself is shorter.
  if (quoteHeight > 0) g.quote = QRect(innerLeft, innerTop, innerW, quoteHeight);
  const int mediaTop = innerTop + quoteHeight + (quoteHeight > 0 ? kGap : 0);
  if (!row.media.isEmpty()) {
    g.mediaBox = QRect(QPoint(innerLeft, mediaTop), media);
    if (transcript) {
      g.transcript =
          QRect(QPoint(innerLeft, g.mediaBox.bottom() + 1 + kTranscriptGap), transcript->size);
    }
    // The attachment together with its transcript; mediaBox stays the attachment alone, which is
    // what painting and hit tests work with.
    g.media = g.transcript.isNull() ? g.mediaBox : g.mediaBox.united(g.transcript);
  }
  const QRect textBox(innerLeft, mediaTop + mediaH, textW, textH);
  if (inlineMeta) {
    // Set against the bottom of the shared line, so a text taller than the metadata keeps the time
    // low.
    g.meta = QRect(g.bubble.right() + 1 - kPaddingX - metaWidth, innerTop + innerH - metaHeight,
                   metaWidth, metaHeight);
  } else {
    g.meta = QRect(g.bubble.right() + 1 - kPaddingX - metaWidth,
                   g.bubble.bottom() + 1 - kPaddingY - metaHeight, metaWidth, metaHeight);
  }
  if (row.mine) {
    g.mark = markBox(g.meta, mark, Qt::LeftToRight);
  }
  if (circle) {
    // Always 8 px left of the bubble at this stage and level with its middle; the reflection below
    // moves it to the other side when needed.
    g.circle = QRect(x - 8 - kSelectionCircle, g.bubble.center().y() - kSelectionCircle / 2,
                     kSelectionCircle, kSelectionCircle);
  }
  y += bubbleH;
  if (!row.reactions.isEmpty()) {
    const QFontMetrics chips(sized(option.font, 12));
    int w = 0;
    for (const auto& reaction : row.reactions)
      w += chips.horizontalAdvance(chipText(reaction)) + 20;
    // Each chip is its text plus 20 px, with 4 px between chips: texts of 30 and 34 px make 50 +
    // 54 + 4 = 108. paint() steps through the chips with the same numbers.
    w += 4 * int(row.reactions.size() - 1);
    y += 4;
    // Starts from the sender's edge of the bubble and may be wider than the bubble.
    g.chips = QRect(row.mine ? g.bubble.right() + 1 - w : g.bubble.left(), rect.top() + y, w,
                    kChipHeight);
    y += kChipHeight;
  }
  g.height = y + 2;
  // Laid out for a left-to-right page above; a right-to-left one shows it
  // reflected: own messages on the left.
  const MavuRowMirror mirror(option.direction, QRectF(rect));
  for (QRect* part : {&g.pill, &g.bubble, &g.quote, &g.media, &g.mediaBox, &g.transcript, &g.meta,
                      &g.mark, &g.chips, &g.circle}) {
    // Null rectangles are passed over, so an absent part stays absent.
    if (!part->isNull()) *part = mirror.place(*part);
  }
  // Lines are laid out textWidth wide, a right-to-left paragraph's flush
  // right: its layout's right edge goes on the text's.
  const QRect shownText = mirror.place(textBox);
  // With textWidth 300 and a right-to-left text 100 px wide ending at x = 400, the layout starts
  // at 400 - 300 = 100; its lines, flush right, then fall on 300 to 400. A left-to-right text
  // simply starts at its box.
  g.textAt = row.shown.isRightToLeft() ? QPoint(shownText.right() + 1 - textWidth, shownText.top())
                                       : shownText.topLeft();
  return g;
}

QRect ChatMessageDelegate::bubbleRect(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  return geometry(option, index).bubble;
}

// Draws one attachment into `box`, whether it stands alone in a bubble or is the shown page of a
// gallery. Without a shelf each kind falls back to its idle look.
void ChatMessageDelegate::paintMedia(QPainter* painter, const QRect& box,
                                     const QStyleOptionViewItem& option, const QString& kind,
                                     const QString& id, bool mine) const {
  const QColor base = mine ? QColor(Qt::white) : MavuColors::text();
  QColor soft = base;
  soft.setAlphaF(0.76);
  const bool photo = kind == QLatin1String("image") || kind == QLatin1String("graffiti");
  painter->save();
  if (photo) {
    const ChatMediaShelf::Preview state =
        _shelf ? _shelf->previewState(id) : ChatMediaShelf::Preview::none;
    // Painting is what asks for a preview, so a photo is requested when its row is first drawn.
    // Only the `none` state asks, which keeps later repaints from asking again once the state has
    // moved on. Without a widget the pixel ratio is taken as 2.
    if (_shelf && state == ChatMediaShelf::Preview::none) {
      const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 2.0;
      _shelf->wantPreview(id, dpr);
    }
    QPainterPath clip;
    clip.addRoundedRect(QRectF(box), 11, 11);
    // Rounds the corners of whatever is drawn next; the restore() at the end lifts the clip.
    painter->setClipPath(clip);
    QColor back = base;
    back.setAlphaF(0.08);
    painter->fillRect(box, back);
    if (state == ChatMediaShelf::Preview::ready) {
      const QImage image = _shelf->preview(id);
      // The image's pixels are turned into logical ones, then fitted whole into the box. An 800 by
      // 800 image at ratio 2 is 400 by 400 and becomes 202 by 202 in a box of 232 by 202, with 15
      // px left on each side.
      QSizeF fitted = image.size() / image.devicePixelRatio();
      fitted.scale(QSizeF(box.size()), Qt::KeepAspectRatio);
      const QRectF target(box.left() + (box.width() - fitted.width()) / 2,
                          box.top() + (box.height() - fitted.height()) / 2, fitted.width(),
                          fitted.height());
      painter->setRenderHint(QPainter::SmoothPixmapTransform);
      painter->drawImage(target, image);
    } else if (state == ChatMediaShelf::Preview::failed) {
      mavuPaintIcon(*painter, QRectF(box.center().x() - 12, box.center().y() - 24, 24, 24),
                    QStringLiteral("refresh"), soft);
      painter->setPen(soft);
      painter->setFont(sized(option.font, 12));
      painter->drawText(box.adjusted(8, box.height() / 2 + 4, -8, 0),
                        Qt::AlignHCenter | Qt::AlignTop,
                        chatText(QStringLiteral("Повторить загрузку фото")));
    } else {
      // Stands both for a preview not asked for yet and for one on its way.
      mavuPaintIcon(*painter, QRectF(box.center().x() - 14, box.center().y() - 14, 28, 28),
                    QStringLiteral("hourglass_empty"), soft);
    }
  } else if (kind == QLatin1String("video") || kind == QLatin1String("circle")) {
    const bool circle = kind == QLatin1String("circle");
    QPainterPath shape;
    if (circle) {
      // The outline's pen is 3 px wide and reaches 1.5 px outwards, so an inset of 2 keeps it
      // inside the box.
      shape.addEllipse(QRectF(box).adjusted(2, 2, -2, -2));
    } else {
      shape.addRoundedRect(QRectF(box), 14, 14);
    }
    QLinearGradient violet(box.topLeft(), box.bottomRight());
    violet.setColorAt(0, QColor::fromRgb(0x2A1B4F));
    violet.setColorAt(1, QColor::fromRgb(0x5B34C9));
    painter->fillPath(shape, violet);
    // A video takes the default look, so the ring, the duration and the error below can appear
    // only for a circle, and a video keeps its play button.
    const ChatCircleLook look = circle && _shelf ? _shelf->circle(id) : ChatCircleLook{};
    // Playing without a first frame does not count as moving: the poster stays until there is a
    // picture.
    const bool moving = look.playing && !look.frame.isNull();
    if (moving) {
      // The picture is fitted inside its square by the player, black behind.
      const QRectF inner(box.center().x() + 1 - ChatMediaShelf::kCirclePicture / 2.0,
                         box.center().y() + 1 - ChatMediaShelf::kCirclePicture / 2.0,
                         ChatMediaShelf::kCirclePicture, ChatMediaShelf::kCirclePicture);
      // center() of a box 192 px wide is pixel 95, so the + 1 above gives the true middle, 96.
      QPainterPath disc;
      disc.addEllipse(inner);
      painter->save();
      // Intersecting keeps a clip the view may have set; replacing it could let the picture be
      // drawn outside the area being repainted.
      painter->setClipPath(disc, Qt::IntersectClip);
      painter->setRenderHint(QPainter::SmoothPixmapTransform);
      painter->drawImage(inner, look.frame);
      painter->restore();
    } else if (circle && _shelf) {
      // Asked for at each paint without a moving frame, with no test of a state as photos have,
      // and before the poster is read.
      _shelf->wantPoster(id);
      const QImage poster = _shelf->poster(id);
      if (!poster.isNull()) {
        // The poster covers the circle.
        const QRectF inner = QRectF(box).adjusted(5, 5, -5, -5);
        QPainterPath disc;
        disc.addEllipse(inner);
        painter->save();
        painter->setClipPath(disc, Qt::IntersectClip);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(mavuCoverRect(poster.size(), inner), poster);
        painter->restore();
      }
    }
    if (circle) {
      painter->setPen(QPen(QColor::fromRgb(0x8E5CF7), 3));
      painter->drawPath(shape);
    }
    // Goes by `playing` and not by `moving`, so the button leaves as soon as playback begins, even
    // before a frame arrives.
    if (!look.playing) {
      const QRectF play(box.center().x() - 26, box.center().y() - 26, 52, 52);
      painter->setPen(Qt::NoPen);
      painter->setBrush(QColor(0, 0, 0, 110));
      painter->drawEllipse(play);
      mavuPaintIcon(*painter, play.adjusted(8, 8, -8, -8), QStringLiteral("play_arrow"), Qt::white);
    }
    if (look.busy) {
      // 46 px across, so it lies within the 52 px play button.
      paintRing(*painter, QRectF(box.center().x() - 23, box.center().y() - 23, 46, 46), Qt::white,
                3);
    }
    // A duration of zero means it is not known, and no chip is drawn.
    if (look.durationMs > 0) {
      const QString label = ChatMediaShelf::timeLabel(look.durationMs);
      const QFont labelFont = sized(option.font, 11, QFont::DemiBold);
      const int w = QFontMetrics(labelFont).horizontalAdvance(label) + 14;
      const QRect chip(box.center().x() - w / 2, box.bottom() - 34, w, 18);
      painter->setPen(Qt::NoPen);
      painter->setBrush(QColor(0, 0, 0, 140));
      painter->drawRoundedRect(chip, 9, 9);
      painter->setPen(Qt::white);
      painter->setFont(labelFont);
      painter->drawText(chip, Qt::AlignCenter, label);
    }
    if (look.failed) {
      mavuPaintIcon(*painter, QRectF(box.center().x() - 10, box.bottom() - 56, 20, 20),
                    QStringLiteral("error"), QColor::fromRgb(0xFFB300));
    }
  } else if (kind == QLatin1String("document") || kind == QLatin1String("file")) {
    const bool document = kind == QLatin1String("document");
    const QColor iconColour = mine ? QColor(Qt::white) : MavuColors::secondary();
    const MavuRowMirror inBox(option.direction, QRectF(box));
    mavuPaintIcon(
        *painter, inBox.place(QRectF(box.left(), box.top() + (box.height() - 33) / 2.0, 33, 33)),
        document ? QStringLiteral("description") : QStringLiteral("insert_drive_file"), iconColour);
    painter->setPen(base);
    painter->setFont(sized(option.font, 14, QFont::Bold));
    // 43 px are the 33 px icon and a gap of 10. The title takes the top and the status the bottom
    // of one rectangle.
    const QRect texts = inBox.place(box.adjusted(43, 8, 0, -8));
    painter->drawText(texts, Qt::AlignLeft | Qt::AlignTop,
                      chatText(document ? QStringLiteral("Документ") : QStringLiteral("Файл")));
    painter->setPen(soft);
    painter->setFont(sized(option.font, 11));
    painter->drawText(texts, Qt::AlignLeft | Qt::AlignBottom, documentStatus(_shelf, id));
  } else {
    // A voice message, and every kind this build does not know.
    const ChatVoiceLook voice = _shelf ? _shelf->voice(id) : ChatVoiceLook{};
    const MavuRowMirror inBox(option.direction, QRectF(box));
    // Positions are worked out left to right first and reflected when drawn, because the wave's
    // place is derived from the button's unreflected edge.
    const QRectF logicalButton(box.left(), box.top() + (box.height() - 43) / 2.0, 43, 43);
    const QRectF button = inBox.place(logicalButton);
    painter->setPen(Qt::NoPen);
    painter->setBrush(mine ? QColor(255, 255, 255, 60) : MavuColors::primary());
    painter->drawEllipse(button);
    mavuPaintIcon(*painter, button.adjusted(9, 9, -9, -9),
                  voice.playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"),
                  Qt::white);
    // A failed message gives up 22 px for its error icon. In a box of 226 starting at 0 the wave
    // begins at 53 and is 225 - 43 - 10 = 172 px wide, or 150 after a failure.
    const QRectF wave(logicalButton.right() + 10, box.top() + 8,
                      box.right() - logicalButton.right() - 10 - (voice.failed ? 22 : 0), 21);
    // An unknown duration would mean dividing by zero, so it counts as no progress. The clamp
    // covers a position reported past the end.
    const double progress =
        voice.durationMs < 1
            ? 0.0
            : std::clamp(double(voice.positionMs) / double(voice.durationMs), 0.0, 1.0);
    mavuPaintVoiceWave(*painter, inBox.place(wave), base, progress);
    QString status;
    // Loading comes first, then the plain name while the duration is unknown, then position and
    // duration.
    if (voice.busy) {
      status = chatText(QStringLiteral("Загрузка…"));
    } else if (voice.durationMs < 1) {
      status = chatText(QStringLiteral("Голосовое сообщение"));
    } else {
      status = ChatMediaShelf::timeLabel(voice.positionMs) + QStringLiteral(" / ") +
               ChatMediaShelf::timeLabel(voice.durationMs);
    }
    painter->setPen(soft);
    painter->setFont(sized(option.font, 12));
    inBox.drawText(*painter, QRectF(wave.left(), wave.bottom() + 4, wave.width() + 22, 18),
                   Qt::AlignLeft | Qt::AlignVCenter, status);
    if (voice.failed) {
      mavuPaintIcon(*painter, inBox.place(QRectF(box.right() - 18, box.top() + 10, 18, 18)),
                    QStringLiteral("error"), QColor::fromRgb(0xFFB300));
    }
  }
  painter->restore();
}

// The row must have at least one attachment. A gallery has one fixed size, so turning its pages
// does not change the row's height. A music box grows when its seek bar appears, which does change
// it.
QSize ChatMessageDelegate::mediaBoxSize(const ChatMessageListModel::Row& row) const {
  if (row.media.size() > 1) return kGallerySize;
  const auto& first = row.media.constFirst();
  if (first.kind != QLatin1String("music")) return mediaSize(first.kind);
  MavuChatMusicAttachmentState* music = _shelf ? _shelf->music(first.id) : nullptr;
  return {kMusicWidth, kMusicRow + (music && music->seekBarShown() ? kMusicSeek : 0)};
}

namespace {

// "Previous" leads and "next" trails in the row's direction.
QRect galleryButton(const QRect& box, bool next, Qt::LayoutDirection direction) {
  // Painting, mediaControls() and mediaHit() share this rectangle. Reflecting within the box swaps
  // only the two ends: on a right-to-left page "previous" stands on the right.
  const QRect bar(box.left(), box.bottom() + 1 - ChatMessageDelegate::kGalleryBar, box.width(),
                  ChatMessageDelegate::kGalleryBar);
  return MavuRowMirror(direction, QRectF(box))
      .place(next ? QRect(bar.right() + 1 - 36, bar.top() + 1, 36, 32)
                  : QRect(bar.left(), bar.top() + 1, 36, 32));
}

QRect galleryItem(const QRect& box, const QString& kind) {
  // The shown item is centred in the space above the bar and bounded to it.
  const QRect pages = box.adjusted(0, 0, 0, -ChatMessageDelegate::kGalleryBar);
  const QSize size = ChatMessageDelegate::mediaSize(kind).boundedTo(pages.size());
  return QRect(pages.left() + (pages.width() - size.width()) / 2,
               pages.top() + (pages.height() - size.height()) / 2, size.width(), size.height());
}

QRect musicSeekBar(const QRect& box) {
  // Used for drawing and for clicks alike. The track itself starts and ends 6 px inside this
  // rectangle.
  return QRect(box.left() + 4, box.top() + ChatMessageDelegate::kMusicRow + 2, box.width() - 8, 24);
}

}  // namespace

void ChatMessageDelegate::paintGallery(QPainter* painter, const QRect& box,
                                       const QStyleOptionViewItem& option,
                                       const ChatMessageListModel::Row& row) const {
  const int count = int(row.media.size());
  // The page is used as an index, so it must lie between 0 and count - 1; the shelf is given the
  // count for that. Without a shelf the first attachment shows.
  const int page = _shelf ? _shelf->galleryPage(row.key, count) : 0;
  const auto& item = row.media.at(page);
  paintMedia(painter, galleryItem(box, item.kind), option, item.kind, item.id, row.mine);
  const QColor base = row.mine ? QColor(Qt::white) : MavuColors::text();
  QColor faint = base;
  faint.setAlphaF(0.35);
  painter->save();
  // At either end the arrow is dimmed and not removed, so the bar keeps its look; mediaHit() gives
  // no action for a dimmed arrow.
  mavuPaintIcon(*painter,
                QRectF(galleryButton(box, false, option.direction)).adjusted(6, 4, -6, -4),
                QStringLiteral("chevron_left"), page > 0 ? base : faint);
  mavuPaintIcon(*painter, QRectF(galleryButton(box, true, option.direction)).adjusted(6, 4, -6, -4),
                QStringLiteral("chevron_right"), page + 1 < count ? base : faint);
  painter->setPen(base);
  painter->setFont(sized(option.font, 12, QFont::DemiBold));
  // Pages are counted from 0 but shown from 1: page 0 of three reads "1/3".
  painter->drawText(QRect(box.left(), box.bottom() + 1 - kGalleryBar, box.width(), kGalleryBar),
                    Qt::AlignCenter, QStringLiteral("%1/%2").arg(page + 1).arg(count));
  painter->restore();
}

void ChatMessageDelegate::paintMusic(QPainter* painter, const QRect& box,
                                     const QStyleOptionViewItem& option, const QString& id,
                                     bool mine) const {
  using Details = MavuChatMusicAttachmentState::Details;
  MavuChatMusicAttachmentState* music = _shelf ? _shelf->music(id) : nullptr;
  const QColor base = mine ? QColor(Qt::white) : MavuColors::text();
  QColor soft = base;
  soft.setAlphaF(0.82);
  painter->save();
  const MavuRowMirror inBox(option.direction, QRectF(box));
  const QRectF logicalControl(box.left(), box.top() + (kMusicRow - 40) / 2.0, 40, 40);
  const QRectF control = inBox.place(logicalControl);
  // A missing track counts as pending. This is also what lets the last branch below use `music`
  // without a null test.
  const Details details = music ? music->details() : Details::pending;
  if (details == Details::failed) {
    mavuPaintIcon(*painter, control.adjusted(9, 9, -9, -9), QStringLiteral("refresh"), base);
  } else if (details == Details::pending) {
    paintRing(*painter, control.adjusted(11, 11, -11, -11), base, 2);
  } else {
    QColor tonal = mine ? QColor(255, 255, 255, 60) : MavuColors::secondary();
    if (!mine) tonal.setAlphaF(0.2);
    painter->setPen(Qt::NoPen);
    painter->setBrush(tonal);
    painter->drawEllipse(control);
    if (music->busy()) {
      paintRing(*painter, control.adjusted(10, 10, -10, -10), base, 2);
    } else {
      // A failed playback shows the retry icon even if the track also reports playing.
      const QString icon = music->failed()    ? QStringLiteral("refresh")
                           : music->playing() ? QStringLiteral("pause")
                                              : QStringLiteral("play_arrow");
      mavuPaintIcon(*painter, control.adjusted(9, 9, -9, -9), icon, base);
    }
  }
  // Begins 8 px after the control, with 8 px free above and below; the title is drawn at its top
  // and the subtitle at its bottom.
  const QRect texts =
      inBox.place(QRect(int(logicalControl.right()) + 8, box.top() + 8,
                        box.right() - int(logicalControl.right()) - 8, kMusicRow - 16));
  const QFont bold = sized(option.font, 14, QFont::Bold);
  painter->setFont(bold);
  painter->setPen(base);
  const QString title = music ? music->title() : chatText(QStringLiteral("Музыка"));
  painter->drawText(texts, Qt::AlignLeft | Qt::AlignTop,
                    QFontMetrics(bold).elidedText(title, Qt::ElideRight, texts.width()));
  const QFont small = sized(option.font, 12);
  painter->setFont(small);
  painter->setPen(soft);
  const QString subtitle = music ? music->subtitle() : chatText(QStringLiteral("Загружаем трек…"));
  painter->drawText(texts, Qt::AlignLeft | Qt::AlignBottom,
                    QFontMetrics(small).elidedText(subtitle, Qt::ElideRight, texts.width()));
  // The height test makes sure the box was measured with the bar in it; otherwise the bar would be
  // drawn over what lies below.
  if (music && music->seekBarShown() && box.height() >= kMusicRow + kMusicSeek) {
    const QRect bar = musicSeekBar(box);
    // At least 1, so a track whose duration is unknown does not divide by zero.
    const qint64 duration = std::max<qint64>(1, music->durationMs());
    const qint64 value = music->shownPositionMs();
    const double share = std::clamp(double(value) / double(duration), 0.0, 1.0);
    const double y = bar.center().y();
    QColor track = base;
    track.setAlphaF(music->busy() ? 0.2 : 0.3);
    painter->setPen(QPen(track, 3, Qt::SolidLine, Qt::RoundCap));
    // x() reflects a single coordinate, so on a right-to-left page the bar starts at the right and
    // fills leftwards.
    const double start = inBox.x(bar.left() + 6);
    painter->drawLine(QPointF(start, y), QPointF(inBox.x(bar.right() - 6), y));
    // On a bar 212 px wide, a share of 0.25 puts the knob 6 + 0.25 * 200 = 56 px from its start.
    // mediaHit() turns this formula round.
    const double at = inBox.x(bar.left() + 6 + share * (bar.width() - 12));
    painter->setPen(QPen(music->busy() ? soft : base, 3, Qt::SolidLine, Qt::RoundCap));
    painter->drawLine(QPointF(start, y), QPointF(at, y));
    painter->setPen(Qt::NoPen);
    painter->setBrush(base);
    painter->drawEllipse(QPointF(at, y), 6, 6);
    painter->setPen(soft);
    painter->setFont(sized(option.font, 11));
    inBox.drawText(*painter, QRect(box.left(), bar.bottom() + 1, box.width() - 4, 16),
                   Qt::AlignRight | Qt::AlignVCenter,
                   mavuMusicTime(std::chrono::milliseconds(value)) + QStringLiteral(" / ") +
                       mavuMusicTime(std::chrono::milliseconds(music->durationMs())));
  }
  painter->restore();
}

// Prepares the text under a voice message and its size. geometry() reserves space from it,
// paintTranscript() draws it and mediaHit() asks it for a retry line. The result is empty unless
// the first attachment is a voice message, the row has its message and the shelf holds a
// transcript for it.
std::optional<ChatMessageDelegate::TranscriptLook> ChatMessageDelegate::transcriptLook(
    const ChatMessageListModel::Row& row, const QFont& font, int width) const {
  if (!_shelf || row.media.isEmpty() || row.media.constFirst().kind != QLatin1String("voice") ||
      !row.message)
    return std::nullopt;
  MavuVoiceTranscriptState* state = _shelf->transcript(row.message->id, row.media.constFirst().id);
  if (!state) return std::nullopt;
  const MavuTranscriptView view = state->view();
  TranscriptLook look;
  switch (view.kind) {
    case MavuTranscriptView::Kind::pending:
      look.pending = true;
      look.text = view.line;
      break;
    case MavuTranscriptView::Kind::ready:
      look.language = view.languageLine;
      look.text = view.transcript;
      look.rightToLeft = view.rightToLeft;
      break;
    case MavuTranscriptView::Kind::failed:
      look.text = view.line;
      look.retry = chatText(QStringLiteral("Повторить"));
      break;
  }
  const QFontMetrics body(sized(font, 13));
  const QFontMetrics small(sized(font, 11));
  // The 13 px ring and a gap of 6, the same step paintTranscript() takes before the text.
  const int lead = look.pending ? 19 : 0;
  // The height given is only a large bound, so the text wraps freely. The width is kept at 1 or
  // more for a box narrower than the ring's space.
  const QRect text = body.boundingRect(QRect(0, 0, std::max(1, width - lead), 100000),
                                       Qt::TextWordWrap, look.text);
  int w = text.width() + lead;
  // An empty text still takes one line, which leaves room for the ring.
  int h = std::max(text.height(), body.height());
  if (!look.language.isEmpty()) {
    w = std::max(w, small.horizontalAdvance(look.language));
    h += small.height() + 2;
  }
  if (!look.retry.isEmpty()) {
    // 20 px cover the retry icon and the gap after it.
    w = std::max(w, body.horizontalAdvance(look.retry) + 20);
    h += body.height() + 6;
  }
  // A single long word can measure wider than the space there is, so the width is capped.
  look.size = QSize(std::min(width, w), h);
  return look;
}

void ChatMessageDelegate::paintTranscript(QPainter* painter, const QRect& area,
                                          const QStyleOptionViewItem& option,
                                          const ChatMessageListModel::Row& row) const {
  // Worked out again from the shelf's present state for the width that was reserved; nothing is
  // kept from geometry().
  const std::optional<TranscriptLook> look = transcriptLook(row, option.font, area.width());
  if (!look) return;
  const QColor ink = row.mine ? QColor(Qt::white) : MavuColors::text();
  painter->save();
  const MavuRowMirror inArea(option.direction, QRectF(area));
  const QFont body = sized(option.font, 13);
  const QFont small = sized(option.font, 11);
  int y = area.top();
  if (!look->language.isEmpty()) {
    QColor faint = ink;
    faint.setAlphaF(0.72);
    painter->setPen(faint);
    painter->setFont(small);
    inArea.drawText(*painter, QRect(area.left(), y, area.width(), QFontMetrics(small).height()),
                    Qt::AlignLeft | Qt::AlignVCenter, look->language);
    y += QFontMetrics(small).height() + 2;
  }
  // Positions run left to right here too; inArea reflects each piece as it is drawn.
  int left = area.left();
  if (look->pending) {
    paintRing(*painter,
              inArea.place(QRectF(left, y + (QFontMetrics(body).height() - 13) / 2.0, 13, 13)), ink,
              1.6);
    left += 19;
  }
  painter->setPen(ink);
  painter->setFont(body);
  // Leaves out the retry line and its gap of 6, which keep the bottom of the area.
  const QRect textRect(
      left, y, area.right() + 1 - left,
      area.bottom() + 1 - y - (look->retry.isEmpty() ? 0 : QFontMetrics(body).height() + 6));
  // The transcript reads in its own language's direction, whatever the page's.
  painter->save();
  // Qt swaps left and right alignment for a right-to-left painter. The side is already chosen from
  // the transcript's own direction, so AlignAbsolute keeps it from being swapped again.
  painter->setLayoutDirection(look->rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  inArea.drawText(*painter, textRect,
                  Qt::TextWordWrap | Qt::AlignTop |
                      (look->rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute,
                  look->text);
  painter->restore();
  if (!look->retry.isEmpty()) {
    // Measured up from the area's bottom and not down from the text, so it keeps to the line that
    // was reserved for it.
    const int top = area.bottom() + 1 - QFontMetrics(body).height();
    mavuPaintIcon(*painter, inArea.place(QRectF(area.left(), top + 1, 14, 14)),
                  QStringLiteral("refresh"), ink);
    inArea.drawText(*painter,
                    QRect(area.left() + 18, top, area.width() - 18, QFontMetrics(body).height()),
                    Qt::AlignLeft | Qt::AlignVCenter, look->retry);
  }
  painter->restore();
}

// For a gallery this is the shown item alone, without the bar or the space around it. A row
// without media gives a null rectangle.
QRect ChatMessageDelegate::shownMediaRect(const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
  const ChatMessageListModel::Row& row = rowOf(index);
  if (row.media.isEmpty()) return {};
  const QRect box = geometry(option, index).mediaBox;
  const int count = int(row.media.size());
  if (count < 2) return box;
  const int page = _shelf ? _shelf->galleryPage(row.key, count) : 0;
  return galleryItem(box, row.media.at(page).kind);
}

// Describes one attachment by its action, a second text, its place and whether it can be used now.
// The kinds are told apart as in paintMedia(), with the voice wording for unknown ones.
ChatMessageDelegate::MediaControl ChatMessageDelegate::attachmentControl(const QString& kind,
                                                                         const QString& id,
                                                                         const QRect& box) const {
  // One open viewer turns off opening for photos, videos and documents alike, not just for the
  // attachment it shows.
  const bool viewing = _shelf && !_shelf->viewing().isEmpty();
  if (kind == QLatin1String("image") || kind == QLatin1String("graffiti")) {
    return {chatText(QStringLiteral("Открыть фото")), {}, box, true, !viewing};
  }
  if (kind == QLatin1String("video")) {
    return {chatText(QStringLiteral("Открыть видео")), {}, box, true, !viewing};
  }
  if (kind == QLatin1String("circle")) {
    const ChatCircleLook look = _shelf ? _shelf->circle(id) : ChatCircleLook{};
    return {chatText(look.playing ? QStringLiteral("Остановить видеокружок")
                                  : QStringLiteral("Воспроизвести видеокружок")),
            {},
            box,
            true,
            !look.busy};
  }
  if (kind == QLatin1String("document") || kind == QLatin1String("file")) {
    // While its viewer opens, the row says so first.
    const QString title = chatText(kind == QLatin1String("document") ? QStringLiteral("Документ")
                                                                     : QStringLiteral("Файл"));
    // Holds only for the document being opened; for others the title stays first, though they are
    // turned off too.
    const bool opening = viewing && _shelf->viewing() == id;
    const QString status = documentStatus(_shelf, id);
    return {opening ? status : title, opening ? title : status, box, true, !viewing};
  }
  if (kind == QLatin1String("music")) {
    MavuChatMusicAttachmentState* music = _shelf ? _shelf->music(id) : nullptr;
    const QString tip = music && music->failed() ? QStringLiteral("Повторить воспроизведение")
                        : music && music->playing() ? QStringLiteral("Приостановить трек")
                                                    : QStringLiteral("Воспроизвести трек");
    // Without a track there is nothing to start, so the control is off, as it is while the track
    // is busy.
    return {composerText(tip), music ? music->title() : QString(), box, true,
            music && !music->busy()};
  }
  const ChatVoiceLook voice = _shelf ? _shelf->voice(id) : ChatVoiceLook{};
  return {chatText(voice.playing ? QStringLiteral("Приостановить голосовое сообщение")
                                 : QStringLiteral("Воспроизвести голосовое сообщение")),
          {},
          box,
          true,
          !voice.busy};
}

// A single attachment gives one control. A gallery gives four in a fixed order: the shown item,
// previous, the counter and next.
QList<ChatMessageDelegate::MediaControl> ChatMessageDelegate::mediaControls(
    const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const ChatMessageListModel::Row& row = rowOf(index);
  if (row.media.isEmpty()) return {};
  const Geometry g = geometry(option, index);
  const int count = int(row.media.size());
  if (count == 1) {
    const auto& only = row.media.constFirst();
    return {attachmentControl(only.kind, only.id, g.mediaBox)};
  }
  const int page = _shelf ? _shelf->galleryPage(row.key, count) : 0;
  const auto& shown = row.media.at(page);
  // The counter takes the bar between the two buttons. Both are 36 px wide, so cutting one width
  // off each end is right in either direction.
  const QRect bar(g.mediaBox.left(), g.mediaBox.bottom() + 1 - kGalleryBar, g.mediaBox.width(),
                  kGalleryBar);
  const QRect previous = galleryButton(g.mediaBox, false, option.direction);
  const QRect next = galleryButton(g.mediaBox, true, option.direction);
  const QString counter = chatText(QStringLiteral("Вложение %1 из %2")).arg(page + 1).arg(count);
  return {attachmentControl(shown.kind, shown.id, galleryItem(g.mediaBox, shown.kind)),
          {chatText(QStringLiteral("Предыдущее вложение")), {}, previous, true, page > 0},
          {counter, {}, bar.adjusted(previous.width(), 0, -next.width(), 0), false, true},
          {chatText(QStringLiteral("Следующее вложение")), {}, next, true, page + 1 < count}};
}

// Turns a point into an action and finds parts through the helpers the painters use. An empty hit
// means nothing happens there.
ChatMessageDelegate::MediaHit ChatMessageDelegate::mediaHit(const QStyleOptionViewItem& option,
                                                            const QModelIndex& index,
                                                            QPoint point) const {
  using Part = MediaHit::Part;
  const ChatMessageListModel::Row& row = rowOf(index);
  if (row.media.isEmpty()) return {};
  const int count = int(row.media.size());
  const int page = count > 1 && _shelf ? _shelf->galleryPage(row.key, count) : 0;
  // A null point stands for no position and opens the shown attachment. QPoint(0, 0) is null too,
  // so that one pixel is not tested against the parts.
  if (point.isNull()) return {Part::open, page, 0};
  const Geometry g = geometry(option, index);
  // Tested before the media box because the transcript lies below it. After a failure the whole
  // transcript area retries, not only the line that says so.
  if (g.transcript.contains(point)) {
    const std::optional<TranscriptLook> look =
        transcriptLook(row, option.font, g.transcript.width());
    return look && !look->retry.isEmpty() ? MediaHit{Part::transcriptRetry, 0, 0} : MediaHit{};
  }
  if (!g.mediaBox.contains(point)) return {};
  if (count > 1) {
    // An arrow with no page behind it answers with an empty hit at once, so the click does not
    // open the item instead.
    if (galleryButton(g.mediaBox, false, option.direction).contains(point))
      return page > 0 ? MediaHit{Part::previous, page, 0} : MediaHit{};
    if (galleryButton(g.mediaBox, true, option.direction).contains(point))
      return page + 1 < count ? MediaHit{Part::next, page, 0} : MediaHit{};
    return galleryItem(g.mediaBox, row.media.at(page).kind).contains(point)
               ? MediaHit{Part::open, page, 0}
               : MediaHit{};
  }
  // Everything below the track's main row belongs to seeking, the time label included.
  if (row.media.constFirst().kind == QLatin1String("music") &&
      point.y() >= g.mediaBox.top() + kMusicRow) {
    const QRect bar = musicSeekBar(g.mediaBox);
    if (g.mediaBox.height() < kMusicRow + kMusicSeek) return {};
    // The bar fills from the row's start.
    const double x = MavuRowMirror(option.direction, QRectF(g.mediaBox)).x(point.x());
    // The reverse of the knob's position: 56 px from the start of a 212 px bar is (56 - 6) / 200 =
    // 0.25. Clicks beyond either end of the track give 0 or 1.
    return {Part::seek, 0, std::clamp((x - bar.left() - 6) / (bar.width() - 12), 0.0, 1.0)};
  }
  return {Part::open, 0, 0};
}

// Draws a fixed pattern of bars, not the sound itself: the heights come from a sine of the bar's
// number, so messages drawn at the same size share one pattern.
void mavuPaintVoiceWave(QPainter& painter, const QRectF& area, const QColor& colour,
                        double progress) {
  const double w = area.width();
  const double h = area.height();
  if (w <= 0 || h <= 0) return;
  // One bar for about each 5 px, between 1 and 36. A width of 172 gives 34 bars in slots of 5.06
  // px, and each bar is 2.5 px wide because 0.6 of the slot would be 3.04.
  const int n = std::clamp(int(std::floor(w / 5)), 1, 36);
  const double slot = w / n;
  const double bar = std::min(0.6 * slot, 2.5);
  QColor faint = colour;
  faint.setAlphaF(colour.alphaF() * 0.42);
  // Played bars fill from the painter's reading direction's start.
  const MavuRowMirror mirror(painter, area);
  painter.save();
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < n; ++i) {
    const double a = std::abs(std::sin((i + 3) * 1.83));
    // Heights run from 0.18 to 0.96 of the area, so no bar vanishes and none touches both edges.
    const double g = (0.78 * a + 0.18) * h;
    // A bar counts as played once its middle is reached: at a progress of 0.5, 17 of 34 bars are
    // full.
    painter.setBrush((i + 0.5) / n <= progress ? colour : faint);
    painter.drawRoundedRect(mirror.place(QRectF(area.left() + slot * (i + 0.5) - bar / 2,
                                                area.top() + (h - g) / 2, bar, g)),
                            2, 2);
  }
  painter.restore();
}

// The height depends on how the text wraps, so option.rect must already have the row's real width.
// The top does not matter, as the height is an offset from it.
QSize ChatMessageDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  QStyleOptionViewItem at = option;
  at.rect.moveTop(0);
  return QSize(option.rect.width(), geometry(at, index).height);
}

// Paints from back to front: pill, bubble, quote, media, text, metadata, chips, circle and focus
// ring. The rectangles from geometry() are reflected already, so a mirror here only arranges
// pieces within one of them.
void ChatMessageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  const ChatMessageListModel::Row& row = rowOf(index);
  const Geometry g = geometry(option, index);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const MavuRowMirror mirror(option);
  // Sets the painter up for the row's direction, which the aligned texts below depend on.
  mirror.begin(*painter);

  if (!g.pill.isNull()) {
    QColor fill = MavuColors::card();
    fill.setAlphaF(0.9);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(g.pill, g.pill.height() / 2.0, g.pill.height() / 2.0);
    painter->setPen(MavuColors::muted());
    painter->setFont(sized(option.font, 11.5, QFont::DemiBold));
    painter->drawText(g.pill, Qt::AlignCenter, row.dayLabel);
  }

  // The sender's side is the right for own messages on a left-to-right page and for others on a
  // right-to-left one; the inequality covers all four cases.
  const QPainterPath path =
      bubblePath(QRectF(g.bubble), row.mine != mirror.rightToLeft(), row.grouped, row.joinsNext);
  if (row.mine) {
    const MavuRowMirror inBubble(option.direction, QRectF(g.bubble));
    // The gradient's ends are reflected with the bubble, so the lighter violet stays at the
    // sender's far upper corner.
    QLinearGradient violet(inBubble.place(QPointF(g.bubble.topLeft())),
                           inBubble.place(QPointF(g.bubble.bottomRight())));
    violet.setColorAt(0, QColor::fromRgb(0x8E5CF7));
    violet.setColorAt(1, QColor::fromRgb(0x5B34C9));
    painter->fillPath(path, violet);
  } else {
    painter->fillPath(path, MavuColors::card());
  }
  if (row.selected) {
    painter->setPen(QPen(MavuColors::secondary(), 2));
  } else {
    QColor faint = MavuColors::outline();
    faint.setAlphaF(0.35);
    painter->setPen(QPen(faint, 1));
  }
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(path);

  const QColor ink = row.mine ? QColor(Qt::white) : MavuColors::text();
  if (!g.quote.isNull()) {
    QColor tint = row.mine ? QColor(255, 255, 255) : MavuColors::secondary();
    tint.setAlphaF(row.mine ? 0.16 : 0.12);
    painter->setPen(Qt::NoPen);
    painter->setBrush(tint);
    painter->drawRoundedRect(g.quote, 11, 11);
    const MavuRowMirror inQuote(option.direction, QRectF(g.quote));
    QColor bar = row.mine ? QColor(255, 255, 255, 200) : MavuColors::secondary();
    painter->setBrush(bar);
    painter->drawRoundedRect(
        inQuote.place(QRect(g.quote.left(), g.quote.top() + 4, 3, g.quote.height() - 8)), 1.5, 1.5);
    const QFont heading = sized(option.font, 11, QFont::Bold);
    painter->setFont(heading);
    painter->setPen(row.mine ? QColor(255, 255, 255, 220) : MavuColors::secondary());
    const QFontMetrics headingMetrics(heading);
    // The text starts 12 px in, clear of the 3 px bar, and ends 6 px before the edge: together the
    // 18 px that geometry() allowed for.
    const QRect headingRect(g.quote.left() + 12, g.quote.top() + 8, g.quote.width() - 18,
                            headingMetrics.height());
    inQuote.drawText(*painter, headingRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("В ответ на сообщение"));
    const QFont quoteFont = sized(option.font, _textSize - 2);
    painter->setFont(quoteFont);
    painter->setPen(ink);
    // A quote longer than its reserved lines is cut here, since drawText() clips to its rectangle
    // unless told otherwise.
    const QRect quoteRect(headingRect.left(), headingRect.bottom() + 4, headingRect.width(),
                          g.quote.bottom() - headingRect.bottom() - 8);
    const Qt::LayoutDirection direction =
        row.quote.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    painter->setLayoutDirection(direction);
    // The quote reads and aligns in its own direction, as the message body does.
    painter->drawText(inQuote.place(quoteRect), Qt::TextWordWrap | Qt::AlignTop | Qt::AlignLeft,
                      row.quote);
    // The quote may have switched the painter's direction; the parts after it need the row's own
    // again.
    mirror.begin(*painter);
  }

  if (!g.mediaBox.isNull()) {
    const auto& first = row.media.constFirst();
    // The same order of cases as in mediaBoxSize(), so each painter gets a box measured for it.
    if (row.media.size() > 1) {
      paintGallery(painter, g.mediaBox, option, row);
    } else if (first.kind == QLatin1String("music")) {
      paintMusic(painter, g.mediaBox, option, first.id, row.mine);
    } else {
      paintMedia(painter, g.mediaBox, option, first.kind, first.id, row.mine);
    }
  }
  if (!g.transcript.isNull()) paintTranscript(painter, g.transcript, option, row);

  painter->setPen(ink);
  // The pen gives the text its colour, while highlighted ranges keep the black set in their
  // format.
  laid(index, g.textWidth).layout->draw(painter, g.textAt);

  if (!g.meta.isNull()) {
    const QFont small = sized(option.font, 11);
    painter->setFont(small);
    QColor faint = row.mine ? QColor(255, 255, 255, 190) : MavuColors::muted();
    painter->setPen(faint);
    const QFontMetrics metrics(small);
    if (!row.time.isEmpty()) {
      painter->drawText(MavuRowMirror(option.direction, QRectF(g.meta))
                            .place(QRect(g.meta.left(), g.meta.top(),
                                         metrics.horizontalAdvance(row.time), g.meta.height())),
                        Qt::AlignLeft | Qt::AlignVCenter, row.time);
    }
    if (row.mine) {
      const MarkFace face = markFace(row);
      // Fades only while a change is running and the looks differ. Nothing here checks which row
      // the change was meant for: it applies to an own row painted while it is set.
      if (_markChange && _markChange->t < 1 && _markChange->from.key != face.key) {
        const double t = std::clamp(_markChange->t, 0.0, 1.0);
        // Halfway, at t = 0.5, the old face still has 1 - 0.125 = 0.875 of its opacity, and the
        // new one has reached 0.875 at a scale of 0.72 + 0.28 * 0.875 = 0.965.
        const double leaving = QEasingCurve(QEasingCurve::InCubic).valueForProgress(t);
        const double entering = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
        const MarkFace& from = _markChange->from;
        // The old face gets a box of its own size, as a button and a receipt differ in width; both
        // end at the same edge.
        paintMarkFace(*painter, from,
                      markBox(g.meta, markSize(from, option.font), option.direction), option.font,
                      1 - leaving, 1, std::nullopt);
        paintMarkFace(*painter, face, g.mark, option.font, entering, 0.72 + 0.28 * entering,
                      _markTurn);
      } else {
        paintMarkFace(*painter, face, g.mark, option.font, 1, 1, _markTurn);
      }
    }
  }

  if (!g.chips.isNull()) {
    const QFont chipFont = sized(option.font, 12);
    const QFontMetrics metrics(chipFont);
    painter->setFont(chipFont);
    const MavuRowMirror inChips(option.direction, QRectF(g.chips));
    int x = g.chips.left();
    for (const auto& reaction : row.reactions) {
      const QString label = chipText(reaction);
      // `x` moves on in unreflected coordinates and each chip is reflected when drawn, so the
      // first reaction stands at the row's start in either direction.
      const QRect logical(x, g.chips.top(), metrics.horizontalAdvance(label) + 20, kChipHeight);
      const QRect chip = inChips.place(logical);
      painter->setPen(Qt::NoPen);
      painter->setBrush(MavuColors::card2());
      painter->drawRoundedRect(chip, 12, 12);
      painter->setPen(MavuColors::text());
      painter->drawText(chip, Qt::AlignCenter, label);
      x = logical.right() + 1 + 4;
    }
  }

  // Present only in selection mode, for rows that can be selected.
  if (!g.circle.isNull()) {
    if (row.selected) {
      painter->setPen(QPen(MavuColors::secondary(), 1.5));
      painter->setBrush(MavuColors::primary());
      painter->drawEllipse(g.circle);
      mavuPaintIcon(*painter, QRectF(g.circle).adjusted(4.5, 4.5, -4.5, -4.5),
                    QStringLiteral("check"), Qt::white);
    } else {
      QColor border = MavuColors::muted();
      border.setAlphaF(0.6);
      painter->setPen(QPen(border, 1.5));
      painter->setBrush(MavuColors::card2());
      painter->drawEllipse(g.circle);
    }
  }

  // The keyboard focus ring: 2 px in the primary colour, radius 16.
  if (option.state & QStyle::State_HasFocus) {
    // Takes in the chips and the selection circle, so the ring surrounds the whole message and not
    // just its bubble.
    QRect ring = g.bubble.united(g.chips.isNull() ? g.bubble : g.chips);
    if (!g.circle.isNull()) ring = ring.united(g.circle);
    painter->setPen(QPen(MavuColors::primary(), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(ring).adjusted(-4, -3, 4, 3), 16, 16);
  }
  painter->restore();
}
