/*
 * Builds the music overview page: a hero, an offline tile, recently played cards, a strip of
 * playlists and a strip of community tracks. bind() supplies the player and the tab state, and
 * rebuild() then reads them and refreshes the blocks; the recent and playlist blocks compare a
 * text key of what they show and keep their cards when it is unchanged. The community strip
 * instead makes only enough MavuMusicCards for the places in view and binds them again as it
 * scrolls, so its click handlers look up a card's place at the time of the click. Clicks go back
 * to the state or player, or leave the page as signals.
 */
#include "screens/music/mavu_music_overview.h"

#include <algorithm>
#include <utility>

#include <QtGui/QContextMenuEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "l10n/mavu_text.h"
#include "screens/music/mavu_music_artwork.h"
#include "screens/music/mavu_music_cover.h"
#include "screens/music/mavu_music_hero.h"
#include "screens/music/mavu_music_motion.h"
#include "screens/music/mavu_music_sheet.h"
#include "screens/music/mavu_music_texts.h"
#include "services/music/mavu_music_library.h"
#include "services/music/mavu_music_player.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_row_mirror.h"

namespace {

constexpr int kRecentCover = 46;
constexpr int kTileWidth = 150;
// The cover, then the title and the count line under it.
constexpr int kTileHeight = 196;
constexpr int kCommunityWidth = 148;
constexpr int kCommunityHeight = 200;

// Playlist cards cycle through these; favourites and "new" have their own.
constexpr QRgb kPlaylistGradients[5][2] = {
    {0xFF3A2C7A, 0xFF151034}, {0xFF5B2450, 0xFF1E1033}, {0xFF1F3C6E, 0xFF0F1733},
    {0xFF2E4A5E, 0xFF0E1A24}, {0xFF4A2F6E, 0xFF161028},
};
constexpr QRgb kFavoritesGradient[2] = {0xFFB23A6F, 0xFF3A1240};
constexpr QRgb kNewGradient[2] = {0xFF2F2F45, 0xFF18182A};

QLabel* plainLabel(const QString& objectName) {
  auto* label = new QLabel;
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Adds a sideways scrolling area to the column and returns the row inside it. The row ends in a
// stretch, which keeps a few tiles at the leading side; callers insert before it and clearRow()
// leaves it in place.
QHBoxLayout* stripRow(QWidget* block, QVBoxLayout* column, const QString& objectName) {
  auto* scroll = new QScrollArea;
  scroll->setObjectName(objectName);
  scroll->setFrameShape(QFrame::NoFrame);
  // The content grows to the viewport when the tiles are fewer than fit, giving the stretch room
  // to work; with more tiles their fixed widths make it wider and the bar appears.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 4, 0, 12);
  row->setSpacing(10);
  row->addStretch(1);
  scroll->setWidget(content);
  // Tall enough for whole tiles with the scroll bar below them.
  scroll->setMinimumHeight(4 + kTileHeight + 12 +
                           scroll->horizontalScrollBar()->sizeHint().height());
  column->addWidget(scroll);
  (void)block;
  return row;
}

// The "MAVU" pill over the top-left corner of a published track's cover, a
// child so that it stays above the cover's picture.
class PublishedMark : public QWidget {
 public:
  explicit PublishedMark(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont mark = mavuMusicScaledFont(font(), 0.85);
    mark.setBold(true);
    const QFontMetrics metrics(mark);
    const QString word = QStringLiteral("MAVU");
    // The width leaves room for the icon ahead of the word: with a font 14 high the pill is 18
    // high, the icon is 14 wide at 11, and the text begins at 24 and has 4 pixels more than its
    // own advance.
    const QRectF pill(6, 6, metrics.horizontalAdvance(word) + 26, metrics.height() + 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 150));
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    mavuPaintIcon(painter,
                  QRectF(pill.left() + 5, pill.top() + 2, pill.height() - 4, pill.height() - 4),
                  QStringLiteral("public"), Qt::white);
    painter.setFont(mark);
    painter.setPen(Qt::white);
    painter.drawText(pill.adjusted(pill.height(), 0, -4, 0), Qt::AlignCenter, word);
  }
};

void clearRow(QHBoxLayout* row) {
  // Stops at one item because the last is the stretch that the inserts rely on.
  while (row->count() > 1) {
    QLayoutItem* item = row->takeAt(0);
    // takeAt() hands over only the layout item, so the widget needs its own deletion.
    // deleteLater() lets a card survive until the event loop returns, in case the rebuild came
    // from its own click.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
}

}  // namespace

MavuMusicCard::MavuMusicCard(Shape shape, QWidget* parent)
    : QAbstractButton(parent), _shape(shape) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(shape == Shape::row ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                QSizePolicy::Fixed);
}

void MavuMusicCard::setCover(const QString& id, const QString& icon) {
  _id = id;
  _icon = icon;
  update();
}

// The one source for the cover's place, shared by painting, the artwork and the mark, so the three
// stay aligned. A row 70 high gives a 46 pixel square 12 from the top, placed through the row
// mirror; a tile 150 wide gives a 134 pixel square at (8, 8).
QRectF MavuMusicCard::coverBox() const {
  if (_shape == Shape::row) {
    return MavuRowMirror(*this).place(
        QRectF(12, (height() - kRecentCover) / 2.0, kRecentCover, kRecentCover));
  }
  const qreal side = width() - 16;
  return QRectF(8, 8, side, side);
}

// Lays the track's picture over the painted cover. A tile takes the cover's side from the current
// width, so it must have its size before this call; a row's side is fixed.
void MavuMusicCard::setArtwork(MavuMusicPlayer& player, const MavuTrackRecord& track) {
  const QUrl source = MavuMusicArtwork::usableCover(player, track);
  // The same source keeps the existing picture, so binding a card again to an unchanged track does
  // not build it anew.
  if (_artwork && _artwork->source() == source) return;
  // The old picture goes even when the new track has no usable cover; otherwise a reused card
  // would keep showing the previous track's.
  delete std::exchange(_artwork, nullptr);
  if (source.isEmpty()) return;
  const int side = qRound(coverBox().width());
  // The painted placeholder shows through wherever the picture is missing.
  auto* through = new QWidget;
  through->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The cover's side picks the requested size: 46 in a row asks for 128, 132 in a community tile
  // for 384.
  _artwork = new MavuMusicArtwork(player, track, mavuMusicCoverRadius(side), side >= 64 ? 384 : 128,
                                  through, this);
  // The picture is a child lying over the button, so it has to let the mouse through for clicks on
  // the cover to reach the card.
  _artwork->setAttribute(Qt::WA_TransparentForMouseEvents);
  _artwork->setGeometry(coverBox().toRect());
  // A child added to a parent that is already visible stays hidden until it is shown.
  _artwork->show();
  // Children over the cover (the mark, the save button) stay above the picture.
  _artwork->lower();
}

// The mark is made on first use and afterwards only shown or hidden; raising it keeps it above a
// picture set before it.
void MavuMusicCard::setPublishedMark(bool shown) {
  if (shown && !_mark) {
    _mark = new PublishedMark(this);
    _mark->setGeometry(coverBox().toRect());
  }
  if (_mark) _mark->setVisible(shown);
  if (_mark) _mark->raise();
}

void MavuMusicCard::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  // Both children are placed by hand, outside a layout, so they have to follow the cover box when
  // the size changes.
  if (_artwork) _artwork->setGeometry(coverBox().toRect());
  if (_mark) _mark->setGeometry(coverBox().toRect());
}

void MavuMusicCard::setLines(const QString& title, const QString& subtitle) {
  _title = title;
  _subtitle = subtitle;
  // The button paints its own text, so a screen reader depends on this name: "Title, Artist", or
  // the title alone when there is no second line.
  setAccessibleName(subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle);
  update();
}

QSize MavuMusicCard::sizeHint() const {
  if (_shape == Shape::row) return {240, kRecentCover + 24};
  return {kTileWidth, kTileHeight};
}

void MavuMusicCard::contextMenuEvent(QContextMenuEvent* event) {
  // Accepting the event keeps it from travelling on to the parent widgets, so a right click or the
  // menu key ends as longPressed alone.
  event->accept();
  Q_EMIT longPressed();
}

void MavuMusicCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a pixel in on each side puts a 1 pixel outline on pixel centres and keeps it from being
  // cut at the widget's edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(box, 16, 16);
  QFont bold = font();
  bold.setBold(true);
  const QFont small = mavuMusicScaledFont(font(), 0.85);
  const QColor action = MavuColors::action();
  if (_shape == Shape::row) {
    painter.fillPath(shape, MavuColors::card());
    // The tint for the current track is translucent and lies over the card colour, so it has to
    // come second.
    if (_current) painter.fillPath(shape, mavuWithOpacity(MavuColors::primary(), 0.1));
    painter.setPen(
        QPen(hasFocus() ? MavuColors::primary() : MavuColors::outline(), hasFocus() ? 1.5 : 1));
    painter.drawPath(shape);
    const MavuRowMirror mirror(*this);
    mirror.begin(painter);
    const QRectF cover = coverBox();
    mavuPaintMusicCover(painter, cover, _id, _icon);
    const qreal badge = 32;
    const QRectF round(width() - 12 - badge, (height() - badge) / 2.0, badge, badge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mavuWithOpacity(MavuColors::primary(), 0.12));
    painter.drawEllipse(mirror.place(round));
    mavuPaintIcon(painter, mirror.place(round.adjusted(6, 6, -6, -6)), _badge, action);
    const qreal textLeft = mirror.place(cover).right() + 12;
    // The text takes what is left between cover and badge. Unmirrored at 240 wide, the cover ends
    // at 58 and the text starts at 70, the badge starts at 196, and 118 pixels remain.
    const qreal textWidth = round.left() - 8 - textLeft;
    painter.setFont(bold);
    painter.setPen(_current ? action : MavuColors::text());
    const QFontMetrics titleMetrics(bold);
    // The title's box ends at half height and the subtitle's begins 2 pixels below it, so the pair
    // stays centred for whatever font height.
    mirror.drawText(
        painter,
        QRectF(textLeft, height() / 2.0 - titleMetrics.height(), textWidth, titleMetrics.height()),
        Qt::AlignLeft | Qt::AlignBottom,
        titleMetrics.elidedText(_title, Qt::ElideRight, int(textWidth)));
    painter.setFont(small);
    painter.setPen(MavuColors::muted());
    const QFontMetrics subMetrics(small);
    mirror.drawText(painter, QRectF(textLeft, height() / 2.0 + 2, textWidth, subMetrics.height()),
                    Qt::AlignLeft | Qt::AlignTop,
                    subMetrics.elidedText(_subtitle, Qt::ElideRight, int(textWidth)));
    return;
  }
  // A tile: the cover on top (a playlist's gradient when it has no id), then
  // the two lines below it.
  const QRectF cover = coverBox();
  const qreal side = cover.width();
  if (!_id.isEmpty()) {
    mavuPaintMusicCover(painter, cover, _id, _icon);
  } else {
    // rebuildPlaylists() leaves the two colours in this dynamic property. A card without it yields
    // an empty list, and value() then falls back to the defaults instead of reading out of range.
    const auto gradient = property("musicGradient").value<QList<QColor>>();
    QLinearGradient fill(cover.topLeft(), cover.bottomRight());
    fill.setColorAt(0, gradient.value(0, QColor(0xFF3A2C7A)));
    fill.setColorAt(1, gradient.value(1, QColor(0xFF151034)));
    QPainterPath tile;
    tile.addRoundedRect(cover, 16, 16);
    painter.fillPath(tile, fill);
    const qreal glyph = side * 0.34;
    mavuPaintIcon(
        painter,
        QRectF(cover.center().x() - glyph / 2, cover.center().y() - glyph / 2, glyph, glyph), _icon,
        QColor(255, 255, 255, 235));
  }
  const qreal textTop = cover.bottom() + 6;
  painter.setFont(bold);
  painter.setPen(_current ? action : MavuColors::text());
  const QFontMetrics titleMetrics(bold);
  // Without a subtitle the title gets both lines and wraps, as on the new playlist tile; with one
  // it is cut to a single line so that it cannot run into the subtitle.
  const int titleLines = _subtitle.isEmpty() ? 2 : 1;
  painter.drawText(
      QRectF(8, textTop, side, titleMetrics.height() * titleLines),
      Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
      titleLines == 1 ? titleMetrics.elidedText(_title, Qt::ElideRight, int(side)) : _title);
  if (!_subtitle.isEmpty()) {
    painter.setFont(small);
    painter.setPen(MavuColors::muted());
    const QFontMetrics subMetrics(small);
    painter.drawText(QRectF(8, textTop + titleMetrics.height() + 2, side, subMetrics.height()),
                     Qt::AlignLeft | Qt::AlignTop,
                     subMetrics.elidedText(_subtitle, Qt::ElideRight, int(side)));
  }
  // A tile has no outline of its own, so focus is drawn last, around the whole card and over the
  // cover.
  if (hasFocus()) {
    painter.setPen(QPen(MavuColors::primary(), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
  }
}

// The strip is the content of a scroll area that it makes itself. setWidget() makes that area its
// parent and owner, so a page adds scrollArea() to its layout and not the strip.
MavuMusicCardStrip::MavuMusicCardStrip(QSize card, QWidget* parent)
    : QWidget(parent), _scroll(new QScrollArea), _card(card) {
  _scroll->setFrameShape(QFrame::NoFrame);
  // The strip keeps the width setCount() gives it, which stands for the full number of places
  // although few cards exist; that width sets the scroll range.
  _scroll->setWidgetResizable(false);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->viewport()->setAutoFillBackground(false);
  _scroll->setFocusPolicy(Qt::NoFocus);
  setAutoFillBackground(false);
  setFixedSize(0, kTop + _card.height() + kBottom);
  _scroll->setMinimumHeight(height() + _scroll->horizontalScrollBar()->sizeHint().height());
  _scroll->setWidget(this);
  connect(_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { layOut(); });
  // The viewport's width decides how many places are in view, and a resize need not move the
  // scroll bar, so it is watched separately.
  _scroll->viewport()->installEventFilter(this);
}

bool MavuMusicCardStrip::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _scroll->viewport() && event->type() == QEvent::Resize) layOut();
  return QWidget::eventFilter(watched, event);
}

void MavuMusicCardStrip::setCount(int count) {
  // The count is stored before the width changes, because a narrower strip can move the scroll bar
  // and call layOut() straight away.
  _count = std::max(0, count);
  // There is no gap after the last card: three places take three card widths and two gaps.
  setFixedWidth(_count > 0 ? _count * (_card.width() + kGap) - kGap : 0);
  rebind();
}

// Forgets the bound range by making it empty (0 to -1), so layOut() finds a difference and binds
// the places in view again although nothing has scrolled. This is how changed data reaches cards
// that stay where they are.
void MavuMusicCardStrip::rebind() {
  _first = 0;
  _last = -1;
  layOut();
}

// Finds the places in view with one spare on either side, makes cards until there are enough, and
// binds them. With a step of 160, scrolled to 480 in a viewport 500 wide, first is 480 / 160 - 1 =
// 2 and last is 980 / 160 + 1 = 7, so six cards serve a list of whatever length.
void MavuMusicCardStrip::layOut() {
  const int step = _card.width() + kGap;
  const int left = _scroll->horizontalScrollBar()->value();
  const int shown = _scroll->viewport()->width();
  int first = 0;
  int last = -1;
  // An empty strip keeps the range 0 to -1, which needs no card; clamping to _count - 1 would have
  // an upper bound below the lower one.
  if (_count > 0) {
    first = std::clamp(left / step - 1, 0, _count - 1);
    // A viewport still narrower than one step counts as one step, so there is something to show
    // before the first real layout.
    last = std::clamp((left + std::max(shown, step)) / step + 1, first, _count - 1);
  }
  const int needed = last - first + 1;
  // Enough cards for the places in view; each place keeps its card (place
  // modulo the cards made) while it stays in view.
  bool grown = false;
  while (_cards.size() < needed) {
    auto* card = new MavuMusicCard(MavuMusicCard::Shape::tile, this);
    // The size is fixed before the card is announced or bound, because setArtwork() works out the
    // cover from it.
    card->setFixedSize(_card);
    auto* save = new MavuIconButton(QStringLiteral("add"), QString(), card);
    save->setObjectName(QStringLiteral("musicCommunitySave"));
    _cards.append(card);
    _saves.append(save);
    grown = true;
    // Sent once in a card's life, after both lists hold the new pair, so a listener connects its
    // handlers here; the binder runs repeatedly and would connect them over and over.
    Q_EMIT cardMade(card, save);
  }
  // New cards change the divisor and with it the card a place maps to: place 7 is slot 1 of six
  // cards but slot 7 of eight. The range alone is therefore not enough to skip the work.
  const bool same = !grown && first == _first && last == _last;
  _first = first;
  _last = last;
  if (same) return;
  const qsizetype made = _cards.size();
  QList<bool> used(made, false);
  for (int place = first; place <= last; ++place) {
    // The range is no longer than the number of cards, so consecutive places get different slots.
    // With six cards, places 2 to 7 use slots 2, 3, 4, 5, 0, 1; one step on, place 8 takes slot 2,
    // which place 2 has just left.
    const qsizetype slot = place % made;
    used[slot] = true;
    MavuMusicCard* card = _cards.at(slot);
    // The place is written before the binder runs and before a click can arrive, since placeOf()
    // reads it back from here.
    card->setProperty("stripPlace", place);
    card->move(place * step, kTop);
    if (_bind) _bind(card, _saves.at(slot), place);
    card->show();
  }
  for (qsizetype slot = 0; slot < made; ++slot) {
    if (used.at(slot)) continue;
    // Cards left over, for instance after the viewport narrows, stay for reuse but give up their
    // place, so placeOf() answers -1 for them.
    _cards.at(slot)->setProperty("stripPlace", -1);
    _cards.at(slot)->hide();
  }
  // The Tab chain in the places' order: each card, then its save button.
  QWidget* previous = nullptr;
  for (int place = first; place <= last; ++place) {
    MavuMusicCard* card = _cards.at(place % made);
    // Slots wrap around, so the order in which cards were made differs from the order on screen;
    // the chain is tied again whenever the range or the binding changes.
    if (previous) QWidget::setTabOrder(previous, card);
    QWidget::setTabOrder(card, _saves.at(place % made));
    previous = _saves.at(place % made);
  }
}

// Gives -1 for null, for a widget that carries no place and for a card put aside, so callers must
// check before using it as an index.
int MavuMusicCardStrip::placeOf(const QWidget* card) const {
  const QVariant place = card ? card->property("stripPlace") : QVariant();
  return place.isValid() ? place.toInt() : -1;
}

// Lists the cards from left to right by place, not in the order they were made.
QList<MavuMusicCard*> MavuMusicCardStrip::boundCards() const {
  QList<MavuMusicCard*> out;
  if (_cards.isEmpty()) return out;
  for (int place = _first; place <= _last; ++place) out.append(_cards.at(place % _cards.size()));
  return out;
}

QList<MavuIconButton*> MavuMusicCardStrip::boundSaveButtons() const {
  QList<MavuIconButton*> out;
  if (_saves.isEmpty()) return out;
  for (int place = _first; place <= _last; ++place) out.append(_saves.at(place % _saves.size()));
  return out;
}

// Scrolls a place into view and focuses its card, or its save button when card is false. The
// margin of half a card plus the gap around the card's centre brings the whole card in.
void MavuMusicCardStrip::focusPlace(int place, bool card) {
  const int step = _card.width() + kGap;
  _scroll->ensureVisible(place * step + _card.width() / 2, height() / 2, _card.width() / 2 + kGap,
                         0);
  // If the scroll bar moved, its signal has already laid the strip out and this call returns
  // early; it covers the case where it did not move. The check after it keeps focus off a card
  // bound to some other place.
  layOut();
  if (_cards.isEmpty() || place < _first || place > _last) return;
  const qsizetype slot = place % _cards.size();
  QWidget* target = card ? static_cast<QWidget*>(_cards.at(slot)) : _saves.at(slot);
  target->setFocus(card ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// Carries Tab across the edge of the bound range. Qt passes the request up from the focused child
// to its parents, so it arrives here, and the next place may have no card yet that Qt's own chain
// could reach.
bool MavuMusicCardStrip::focusNextPrevChild(bool next) {
  QWidget* focused = QApplication::focusWidget();
  if (focused && isAncestorOf(focused) && !_cards.isEmpty()) {
    const bool onSave = qobject_cast<MavuIconButton*>(focused) != nullptr;
    // The save button is a child of its card, and only the card carries the place.
    const int place = placeOf(onSave ? focused->parentWidget() : focused);
    // Past the last made card, or before the first: the next place's card.
    if (next && onSave && place == _last && _last < _count - 1) {
      focusPlace(place + 1, true);
      return true;
    }
    // Going back lands on the previous place's save button, its last stop, mirroring the way
    // forward from a save button to the next card.
    if (!next && !onSave && place == _first && _first > 0) {
      focusPlace(place - 1, false);
      return true;
    }
  }
  return QWidget::focusNextPrevChild(next);
}

// Creates the blocks once, with no data in them; rebuild() fills them. The handlers check _player
// and _state when they run because both come later, through bind().
MavuMusicOverview::MavuMusicOverview(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("musicOverview"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  _hero = new MavuMusicHero(false);
  connect(_hero, &MavuMusicHero::playRequested, this, [this] {
    if (_player) mavuLaunch(_player, _player->playWave(), "Music wave");
  });
  connect(_hero, &MavuMusicHero::catalogRequested, this, [this] {
    if (_state) _state->selectSection(MavuMusicSection::tracks);
  });
  column->addWidget(_hero);
  // The first item of the page: no delay.
  new MavuMusicEntrance(_hero, 0);

  // The offline tile: icon, title and the saved count, a chevron.
  auto* tile = new QPushButton;
  tile->setObjectName(QStringLiteral("musicOfflineTile"));
  tile->setFlat(true);
  tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* tileRow = new QHBoxLayout(tile);
  tileRow->setContentsMargins(12, 8, 12, 8);
  auto* download = new QLabel;
  download->setPixmap(
      mavuIcon(QStringLiteral("download_for_offline"), MavuColors::primary()).pixmap(28, 28));
  tileRow->addWidget(download);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  QLabel* tileTitle = plainLabel(QStringLiteral("musicOfflineTitle"));
  tileTitle->setText(mavuMusicText(QStringLiteral("Офлайн-треки")));
  QFont bold = tileTitle->font();
  bold.setBold(true);
  tileTitle->setFont(bold);
  texts->addWidget(tileTitle);
  _offlineSubtitle = plainLabel(QStringLiteral("musicOfflineSubtitle"));
  texts->addWidget(_offlineSubtitle);
  tileRow->addLayout(texts, 1);
  auto* chevron = new QLabel;
  chevron->setPixmap(mavuIcon(QStringLiteral("chevron_right"), MavuColors::muted()).pixmap(20, 20));
  tileRow->addWidget(chevron);
  tile->setMinimumHeight(56);
  connect(tile, &QAbstractButton::clicked, this, [this] {
    if (_state) _state->selectSection(MavuMusicSection::offline);
  });
  _offlineTile = tile;
  column->addWidget(tile);

  // "Недавно слушали" with "История", then up to four cards.
  _recentBlock = new QWidget;
  auto* recentColumn = new QVBoxLayout(_recentBlock);
  recentColumn->setContentsMargins(0, 0, 0, 0);
  QPushButton* history = nullptr;
  recentColumn->addWidget(heading(QStringLiteral("musicRecentHeading"),
                                  mavuBrowseText(QStringLiteral("Недавно слушали")), &history));
  // heading() labels its link "Все", so the text is replaced here.
  history->setText(mavuBrowseText(QStringLiteral("История")));
  history->setObjectName(QStringLiteral("musicHistoryLink"));
  connect(history, &QAbstractButton::clicked, this, &MavuMusicOverview::historyRequested);
  _recentGrid = new QGridLayout;
  _recentGrid->setSpacing(8);
  recentColumn->addLayout(_recentGrid);
  column->addWidget(_recentBlock);

  // "Мои плейлисты" with "Все", then the strip.
  _playlistBlock = new QWidget;
  auto* playlistColumn = new QVBoxLayout(_playlistBlock);
  playlistColumn->setContentsMargins(0, 0, 0, 0);
  QPushButton* allPlaylists = nullptr;
  playlistColumn->addWidget(heading(QStringLiteral("musicPlaylistsHeading"),
                                    mavuMusicText(QStringLiteral("Мои плейлисты")), &allPlaylists));
  allPlaylists->setObjectName(QStringLiteral("musicPlaylistsLink"));
  connect(allPlaylists, &QAbstractButton::clicked, this, [this] {
    if (_state) _state->selectSection(MavuMusicSection::playlists);
  });
  _playlistRow = stripRow(_playlistBlock, playlistColumn, QStringLiteral("musicPlaylistStrip"));
  column->addWidget(_playlistBlock);

  // "Музыка сообщества" with play, shuffle and "Все", then the strip.
  _communityBlock = new QWidget;
  auto* communityColumn = new QVBoxLayout(_communityBlock);
  communityColumn->setContentsMargins(0, 0, 0, 0);
  QPushButton* allCommunity = nullptr;
  MavuIconButton* play = nullptr;
  MavuIconButton* shuffle = nullptr;
  communityColumn->addWidget(heading(QStringLiteral("musicCommunityHeading"),
                                     mavuMusicText(QStringLiteral("Музыка сообщества")),
                                     &allCommunity, &play, &shuffle));
  allCommunity->setObjectName(QStringLiteral("musicCommunityLink"));
  play->setObjectName(QStringLiteral("musicCommunityPlay"));
  shuffle->setObjectName(QStringLiteral("musicCommunityShuffle"));
  connect(allCommunity, &QAbstractButton::clicked, this, [this] {
    if (_state) _state->selectSection(MavuMusicSection::tracks, 2);
  });
  connect(play, &QAbstractButton::clicked, this, [this] {
    if (_state) _state->playEntries(_community);
  });
  connect(shuffle, &QAbstractButton::clicked, this, [this] {
    if (_state) _state->playEntries(_community, true);
  });
  // The binder and the cardMade connection are set while the strip still has no places. A card
  // made earlier would miss cardMade, which is sent once, and would stay without handlers.
  _communityStrip = new MavuMusicCardStrip(QSize(kCommunityWidth, kCommunityHeight));
  _communityStrip->scrollArea()->setObjectName(QStringLiteral("musicCommunityStrip"));
  _communityStrip->setBinder([this](MavuMusicCard* card, MavuIconButton* save, int place) {
    bindCommunity(card, save, place);
  });
  connect(_communityStrip, &MavuMusicCardStrip::cardMade, this,
          &MavuMusicOverview::communityCardMade);
  communityColumn->addWidget(_communityStrip->scrollArea());
  column->addWidget(_communityBlock);

  // This label has its colour in a style sheet, which must be written again for a new theme; the
  // cards read their colours each time they paint.
  mavuOnThemeChange(this, [this] {
    _offlineSubtitle->setStyleSheet(
        QStringLiteral("color: %1;").arg(MavuColors::muted().name(QColor::HexArgb)));
  });
}

// Builds a title row and hands its buttons back through the pointers. The link is written
// unconditionally, so its pointer must be valid; a null play or shuffle pointer leaves that button
// out.
QWidget* MavuMusicOverview::heading(const QString& objectName, const QString& title,
                                    QPushButton** link, MavuIconButton** play,
                                    MavuIconButton** shuffle) {
  auto* row = new QWidget;
  row->setObjectName(objectName);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 6, 0, 0);
  line->setSpacing(4);
  QLabel* text = plainLabel(objectName + QStringLiteral("Title"));
  text->setText(title);
  QFont font = text->font();
  font.setBold(true);
  font = mavuMusicScaledFont(font, 1.3);
  text->setFont(font);
  // The stretch gives the title the spare width and pushes the buttons to the far end.
  line->addWidget(text, 1);
  if (play) {
    *play =
        new MavuIconButton(QStringLiteral("play_arrow"), mavuMusicText(QStringLiteral("Слушать")));
    line->addWidget(*play);
  }
  if (shuffle) {
    *shuffle =
        new MavuIconButton(QStringLiteral("shuffle"), mavuMusicText(QStringLiteral("Перемешать")));
    line->addWidget(*shuffle);
  }
  *link = new QPushButton(mavuMusicText(QStringLiteral("Все")));
  (*link)->setFlat(true);
  line->addWidget(*link);
  return row;
}

// Clearing the keys makes the next rebuild() create the recent and playlist cards again even if
// the new source reads the same, since recent covers are built with the player. Nothing is
// refreshed until that call.
void MavuMusicOverview::bind(MavuMusicPlayer* player, MavuMusicTabState* state) {
  _player = player;
  _state = state;
  _recentKey.clear();
  _playlistKey.clear();
}

void MavuMusicOverview::rebuild(Mode mode, bool seatedHero, bool compactNavigation) {
  // Without a player or a state the page hides itself whatever mode was asked for; the code after
  // the return and the rebuild steps below rely on both being there.
  _mode = _player && _state ? mode : Mode::hidden;
  setVisible(_mode != Mode::hidden);
  if (_mode == Mode::hidden) return;
  const bool overview = _mode == Mode::overview;
  _hero->setVisible(overview);
  _hero->setSeated(seatedHero);
  _hero->setPlayable(!_state->catalogEntries().isEmpty());
  _offlineTile->setVisible(overview && !compactNavigation);
  const int offline = _state->counts().offline;
  _offlineSubtitle->setText(
      offline > 0
          ? mavuMusicText(QStringLiteral("Сохранено на устройстве · ")) + QString::number(offline)
          : mavuMusicText(QStringLiteral("Скачайте музыку для прослушивания без сети")));
  if (overview) {
    rebuildRecent();
    rebuildCommunity();
  }
  // The blocks are shown or hidden after their lists are read, since an empty list hides its
  // heading too. Playlists have no such switch: they are refreshed in each mode but hidden, and
  // their strip has at least the favourites and new playlist tiles.
  _recentBlock->setVisible(overview && !_recent.isEmpty());
  _communityBlock->setVisible(overview && !_community.isEmpty());
  rebuildPlaylists();
}

void MavuMusicOverview::rebuildRecent() {
  _recent = _state->recent();
  const int current = _player->index();
  const bool playing = _player->mediaPlayer().playing();
  // The key holds what the four cards show: the current index, whether it plays, and each track's
  // index, song, artist and cover. Current track 5 while playing begins it with "5p". Something
  // newly shown on these cards must be added here, or they go stale.
  QString key = QString::number(current) + (playing ? QLatin1Char('p') : QLatin1Char('-'));
  for (const MavuTrackEntry& entry : std::as_const(_recent).mid(0, 4)) {
    key += QLatin1Char('\n') + QString::number(entry.index) + QLatin1Char(' ') +
           MavuMusicTabState::song(entry.track) + QLatin1Char('\t') +
           MavuMusicTabState::artist(entry.track) + QLatin1Char('\t') + entry.track.cover();
  }
  if (key == _recentKey) {
    // The same cards stay, keeping focus and pictures, but the width may have changed since they
    // were placed.
    placeRecent();
    return;
  }
  _recentKey = key;
  for (MavuMusicCard* card : std::as_const(_recentCards)) card->deleteLater();
  _recentCards.clear();
  const QList<MavuTrackEntry> shown = _recent.mid(0, 4);
  for (const MavuTrackEntry& entry : shown) {
    auto* card = new MavuMusicCard(MavuMusicCard::Shape::row);
    const QString id = entry.track.id();
    card->setObjectName(QStringLiteral("music-recent-") + id);
    card->setCover(id);
    card->setArtwork(*_player, entry.track);
    card->setLines(MavuMusicTabState::song(entry.track), MavuMusicTabState::artist(entry.track));
    const bool isCurrent = entry.index == current;
    card->setCurrent(isCurrent);
    card->setBadge(isCurrent && playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"));
    // The number is captured rather than the entry, and the click compares it with the player's
    // index at that moment, so the current card toggles playback and another starts the whole
    // recent list from its own track.
    const int index = entry.index;
    connect(card, &QAbstractButton::clicked, this, [this, index] {
      if (!_player || !_state) return;
      if (_player->index() == index) {
        mavuLaunch(_player, _player->toggle(), "Music recent card");
        return;
      }
      _state->playEntries(_recent, false, index);
    });
    // The list's size before the append is the card's position, which sets its delay: 0, 28, 56
    // and 84 ms.
    enter(card, int(_recentCards.size()));
    _recentCards.append(card);
  }
  // No real column count is 0, so placeRecent() cannot return early and leave the new cards out of
  // the grid.
  _recentColumns = 0;
  placeRecent();
}

void MavuMusicOverview::placeRecent() {
  // Two columns of two from 480 wide, else the first two at full width.
  const int columns = width() >= 480 ? 2 : 1;
  if (columns == _recentColumns) return;
  _recentColumns = columns;
  while (_recentGrid->count() > 0) delete _recentGrid->takeAt(0);
  const int shown = columns == 2 ? 4 : 2;
  // In two columns card 3 lands in row 1, column 1; in one column cards 0 and 1 fill rows 0 and 1,
  // and the other two are hidden but kept for a wider page.
  for (int i = 0; i < _recentCards.size(); ++i) {
    MavuMusicCard* card = _recentCards.at(i);
    card->setVisible(i < shown);
    if (i < shown) _recentGrid->addWidget(card, i / columns, i % columns);
  }
}

// Plays the entrance once per object name, so a card built again for the same track or playlist
// position appears at once. The name must therefore be set before this call.
void MavuMusicOverview::enter(QWidget* card, int index) {
  if (_entered.contains(card->objectName())) return;
  _entered.insert(card->objectName());
  new MavuMusicEntrance(card, index);
}

void MavuMusicOverview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeRecent();
}

void MavuMusicOverview::rebuildPlaylists() {
  MavuMusicLibrary& library = _player->library();
  const auto& playlists = library.playlists();
  // A tile shows only a name and a count, so the key needs no more: swapping one track for another
  // in a playlist leaves the tiles alone.
  QString key = QString::number(library.favorites().size());
  for (const auto& playlist : playlists) {
    key += QLatin1Char('\n') + playlist.first + QLatin1Char('\t') +
           QString::number(playlist.second.size());
  }
  if (key == _playlistKey) return;
  _playlistKey = key;
  clearRow(_playlistRow);
  _playlistCards.clear();
  const auto place = [this](MavuMusicCard* card, const QRgb(&colours)[2]) {
    card->setProperty("musicGradient",
                      QVariant::fromValue(QList<QColor>{QColor::fromRgba(colours[0]),
                                                        QColor::fromRgba(colours[1])}));
    // The last item is the stretch, so inserting at count - 1 puts the card just before it and
    // keeps the tiles in the order they are placed.
    _playlistRow->insertWidget(_playlistRow->count() - 1, card);
    enter(card, int(_playlistCards.size()));
    _playlistCards.append(card);
  };
  // The count line says " треков" whatever the number.
  const QString tracks = mavuMusicText(QStringLiteral(" треков"));
  auto* favorites = new MavuMusicCard(MavuMusicCard::Shape::tile);
  favorites->setObjectName(QStringLiteral("musicPlaylistFavorites"));
  // The empty id makes paintEvent() take the gradient and icon branch instead of a track cover.
  favorites->setCover(QString(), QStringLiteral("favorite"));
  favorites->setLines(mavuMusicText(QStringLiteral("Любимые треки")),
                      QString::number(library.favorites().size()) + tracks);
  connect(favorites, &QAbstractButton::clicked, this, [this] {
    if (_state) _state->selectSection(MavuMusicSection::favorites);
  });
  place(favorites, kFavoritesGradient);
  for (qsizetype i = 0; i < playlists.size(); ++i) {
    const QString name = playlists.at(i).first;
    auto* card = new MavuMusicCard(MavuMusicCard::Shape::tile);
    card->setObjectName(QStringLiteral("musicPlaylist%1").arg(i));
    card->setCover(QString(), QStringLiteral("queue_music"));
    card->setLines(name, QString::number(playlists.at(i).second.size()) + tracks);
    // The name is captured by value, so the signal does not depend on the list still having the
    // same order when the tile is clicked.
    connect(card, &QAbstractButton::clicked, this,
            [this, name] { Q_EMIT playlistRequested(name); });
    // The colours repeat after five playlists: the eighth, i = 7, gets pair 2.
    place(card, kPlaylistGradients[i % 5]);
  }
  auto* create = new MavuMusicCard(MavuMusicCard::Shape::tile);
  create->setObjectName(QStringLiteral("musicPlaylistNew"));
  create->setCover(QString(), QStringLiteral("add"));
  create->setLines(mavuMusicText(QStringLiteral("Новый плейлист")), QString());
  connect(create, &QAbstractButton::clicked, this, &MavuMusicOverview::newPlaylistRequested);
  place(create, kNewGradient);
}

void MavuMusicOverview::rebuildCommunity() {
  // The list is replaced before the strip is touched, because rebinding calls bindCommunity()
  // straight away and that reads _community.
  _community = _state->community();
  // Only the cards in view are bound again: the current mark and the saved
  // marks change without making any card.
  if (_communityStrip->count() == _community.size()) {
    _communityStrip->rebind();
  } else {
    _communityStrip->setCount(int(_community.size()));
  }
}

// Runs once for a card, while the card goes on to show different tracks as the strip scrolls. The
// handlers therefore capture the card and ask for its place when they fire, and check it against
// the list, which may have changed.
void MavuMusicOverview::communityCardMade(MavuMusicCard* card, MavuIconButton* save) {
  // The save button over the cover's top right corner, a child so Tab reaches it.
  save->setColor(Qt::white);
  // The left edge is 148 - 8 - 36 - 4 = 100, so the button ends at 136, 4 inside the cover's right
  // edge at 140; the top at 12 is likewise 4 below the cover's.
  save->setGeometry(kCommunityWidth - 8 - 36 - 4, 12, 36, 36);
  card->setPublishedMark(true);
  connect(card, &QAbstractButton::clicked, this, [this, card] {
    const int place = _communityStrip->placeOf(card);
    if (!_state || place < 0 || place >= _community.size()) return;
    _state->playEntries(_community, false, _community.at(place).index);
  });
  connect(card, &MavuMusicCard::longPressed, this, [this, card] {
    const int place = _communityStrip->placeOf(card);
    if (place >= 0 && place < _community.size()) Q_EMIT manageRequested(_community.at(place));
  });
  connect(save, &QAbstractButton::clicked, this, [this, card] {
    const int place = _communityStrip->placeOf(card);
    if (!_state || place < 0 || place >= _community.size()) return;
    // The state returns the text to show the user, and an empty one sends no message.
    const QString text = _state->toggleSavedTrack(_community.at(place).track);
    if (!text.isEmpty()) Q_EMIT message(text);
  });
  // The first cards made enter by their places; cards made later, and cards
  // bound to other places, keep their finished state.
  new MavuMusicEntrance(card, _communityStrip->madeCards() - 1);
}

// Puts the track at a place on a reused card, so whatever differs between tracks has to be set
// here, or the card keeps the previous track's value.
void MavuMusicOverview::bindCommunity(MavuMusicCard* card, MavuIconButton* save, int place) {
  if (place < 0 || place >= _community.size() || !_player) return;
  const MavuTrackEntry& entry = _community.at(place);
  const QString id = entry.track.id();
  card->setObjectName(QStringLiteral("music-community-") + id);
  card->setCover(id);
  card->setArtwork(*_player, entry.track);
  // Compared on each binding, so a plain rebind() is enough to move the current mark after a track
  // change.
  card->setCurrent(entry.index == _player->index());
  card->setLines(MavuMusicTabState::song(entry.track), MavuMusicTabState::artist(entry.track));
  const bool saved = _player->library().isSaved(id);
  const QString icon = saved ? QStringLiteral("check") : QStringLiteral("add");
  if (save->iconName() != icon) save->setIconName(icon);
  save->setToolTip(mavuMusicText(saved ? QStringLiteral("Убрать из моей музыки")
                                       : QStringLiteral("Добавить к себе")));
  // The button shows only an icon, so its accessible name repeats the tooltip and changes along
  // with the saved state.
  save->setAccessibleName(save->toolTip());
}
