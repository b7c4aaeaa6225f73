/*
 * Shows the user's archived stories as a grid of tiles, over a paged state object that the screen
 * owns. Loads start from the constructor, the refresh and retry buttons, the "more" button, F5, a
 * pull past the top or scrolling near the end. The state answers with a change signal, and rebuild
 * then recreates all tiles and sets which of the other widgets are visible. A change in the scroll
 * area's width also leads to rebuild, since column count and tile size depend on it. Clicking a
 * tile opens the story viewer at that tile's index in the current list.
 */
#include "screens/stories/story_archive_screen.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/stories/mavu_story_layers.h"
#include "screens/stories/mavu_story_texts.h"
#include "screens/stories/mavu_story_viewer.h"
#include "services/appearance/mavu_image_loader.h"
#include "services/feed/mavu_friendly_time.h"
#include "services/stories/mavu_story_records.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_cover_rect.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_pull_to_refresh.h"
#include "widgets/common/mavu_row_mirror.h"
#include "widgets/common/mavu_snack_bar.h"

using namespace mavu::stories;

namespace {

// Upper limit for a tile's width; rebuild adds columns rather than exceed it.
constexpr int kTileMaxWidth = 210;
constexpr int kGap = 10;

// One story of the grid: the gradient card under the preview, the caption
// when there is no preview, the kind badge and the time and views line.
class ArchiveTile : public QPushButton {
 public:
  ArchiveTile(const StoryRecord& story, QWidget* parent) : QPushButton(parent), _story(story) {
    setObjectName(QStringLiteral("storyArchiveTile"));
    setCursor(Qt::PointingHandCursor);
    _preview = story.preview;
    setAccessibleName(story.caption);
    if (!_preview.isEmpty()) {
      // The picture may arrive after rebuild has deleted this tile. The QPointer is null by then,
      // and the callback returns without touching the dead object.
      QPointer<ArchiveTile> self(this);
      MavuImageLoader::instance().request(QUrl(_preview), 420, this, [self](const QImage& image) {
        if (!self) return;
        self->_image = image;
        self->update();
      });
    }
  }

 protected:
  // Paints from back to front: gradient, picture, shade, texts, focus ring. The rounded clip holds
  // for everything except the ring.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(rect(), 14, 14);
    p.setClipPath(clip);
    QLinearGradient card(rect().topLeft(), rect().bottomRight());
    card.setColorAt(0, QColor(0xFF8B53D2u));
    card.setColorAt(1, QColor(0xFF25213Du));
    p.fillRect(rect(), card);
    // Until a picture arrives, the gradient underneath is what the tile shows.
    if (!_image.isNull()) {
      p.drawImage(mavuCoverRect(_image.size(), QRectF(rect())), _image);
    }
    // Darkens the top and bottom so that white text stays readable on bright pictures. On a tile
    // 300 high, the band from 120 to 210 is left clear.
    QLinearGradient shade(0, 0, 0, height());
    shade.setColorAt(0, QColor(0, 0, 0, 110));
    shade.setColorAt(0.4, Qt::transparent);
    shade.setColorAt(0.7, Qt::transparent);
    shade.setColorAt(1, QColor(0, 0, 0, 140));
    p.fillRect(rect(), shade);
    p.setPen(Qt::white);
    const QString& caption = _story.caption;
    // Tests the address, not the loaded image, so a tile still waiting for its preview shows no
    // caption.
    if (_preview.isEmpty() && !caption.isEmpty()) {
      QFont bold = font();
      bold.setBold(true);
      p.setFont(bold);
      const QFontMetrics metrics(bold);
      const QRect box = rect().adjusted(10, 34, -10, -34);
      QString text = caption;
      // Shortens the caption until it fits six lines. Each pass cuts a tenth, at least one
      // character, then adds an ellipsis and removes the character before it, so the length falls
      // by exactly the cut: 100, 90, 81. An ellipsis from the previous pass is the last character
      // and goes with the cut, so they never pile up. The size check ends the loop at a single
      // character.
      while (metrics.boundingRect(box, Qt::AlignCenter | Qt::TextWordWrap, text).height() >
                 metrics.lineSpacing() * 6 &&
             text.size() > 1) {
        text.chop(std::max<qsizetype>(1, text.size() / 10));
        text.append(QChar(0x2026));
        text.remove(text.size() - 2, 1);
      }
      p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text);
    }
    p.setFont(font());
    const MavuRowMirror mirror(*this);
    mirror.begin(p);
    const bool video = _story.video;
    mavuPaintIcon(p, mirror.place(QRectF(10, 10, 16, 16)),
                  video ? QStringLiteral("play_circle") : QStringLiteral("auto_stories"),
                  Qt::white);
    mirror.drawText(p, QRectF(30, 8, width() - 40, 20), Qt::AlignVCenter,
                    mavuStoryText(video ? "Видео" : "История"));
    // Without a time the whole bottom line is left out, the views count included.
    const QString time = feedFriendlyTime(_story.time);
    if (!time.isEmpty()) {
      const QString& count = _story.viewsText;
      // On a tile 210 wide the line runs from x 8 to 202. The time text gets 26 to 142 and is
      // elided at 114, two less than its box; the eye icon starts at 146, the count takes 162 to
      // 186, and the last icon ends at 202. Changing one offset means checking its neighbours.
      const QRectF line(8, height() - 26, width() - 16, 18);
      mavuPaintIcon(p, mirror.place(QRectF(line.left(), line.top() + 1, 14, 14)),
                    QStringLiteral("schedule"), Qt::white);
      mirror.drawText(p, line.adjusted(18, 0, -60, 0), Qt::AlignVCenter,
                      p.fontMetrics().elidedText(time, Qt::ElideRight, int(line.width() - 80)));
      mavuPaintIcon(p, mirror.place(QRectF(line.right() - 56, line.top() + 1, 14, 14)),
                    QStringLiteral("visibility"), Qt::white);
      mirror.drawText(p, QRectF(line.right() - 40, line.top(), 24, 18), Qt::AlignVCenter, count);
      mavuPaintIcon(p, mirror.place(QRectF(line.right() - 14, line.top() + 1, 14, 14)),
                    QStringLiteral("play_arrow"), Qt::white);
    }
    if (hasFocus()) {
      // The ring is drawn without the clip so its corners are not cut. The inset of 1 keeps the
      // 2-pixel pen inside the widget.
      p.setClipping(false);
      p.setPen(QPen(MavuColors::secondary(), 2));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
    }
  }

 private:
  // A copy, so painting does not depend on the state's list, which may change before the tile is
  // replaced.
  StoryRecord _story;
  QString _preview;
  QImage _image;
};

}  // namespace

// Creates the widgets for every condition (empty, loading, error, more) once, stacked in the
// scrolled body. Later only their visibility and texts change; the tiles alone are recreated.
StoryArchiveScreen::StoryArchiveScreen(std::unique_ptr<MavuStoryArchiveState> state,
                                       QWidget* parent)
    : QWidget(parent), _state(std::move(state)) {
  setObjectName(QStringLiteral("storyArchive"));
  auto* column = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  QLabel* title = mavuStoryLabel(mavuStoryText("Архив историй"), this);
  title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 18px;"));
  titles->addWidget(title);
  QLabel* subtitle = mavuStoryLabel(mavuStoryText("Ваши истории после публикации"), this);
  subtitle->setObjectName(QStringLiteral("storyArchiveSubtitle"));
  titles->addWidget(subtitle);
  bar->addLayout(titles, 1);
  auto* refresh =
      new MavuIconButton(QStringLiteral("refresh"), mavuStoryText("Обновить архив"), this);
  refresh->setObjectName(QStringLiteral("storyArchiveRefresh"));
  _refresh = refresh;
  bar->addWidget(refresh);
  column->addLayout(bar);

  _scroll = new QScrollArea(this);
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setFocusPolicy(Qt::NoFocus);
  // The tiles are sized to the area, so they never need a sideways bar. They
  // follow the area's own width, which settles after the screen's, and keep
  // room for the vertical bar so its coming and going moves nothing.
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->installEventFilter(this);
  auto* body = new QWidget(_scroll);
  auto* inner = new QVBoxLayout(body);
  _empty = new QWidget(body);
  auto* empty = new QVBoxLayout(_empty);
  auto* emptyIcon = new QLabel(_empty);
  emptyIcon->setPixmap(
      mavuIcon(QStringLiteral("auto_stories"), MavuColors::primary()).pixmap(48, 48));
  emptyIcon->setAlignment(Qt::AlignCenter);
  empty->addWidget(emptyIcon);
  QLabel* heading = mavuStoryLabel(mavuStoryText("Архив пока пуст"), _empty);
  heading->setAlignment(Qt::AlignCenter);
  heading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 17px;"));
  empty->addWidget(heading);
  QLabel* hint = mavuStoryLabel(
      mavuStoryText("Опубликованные истории сохраняются здесь после окончания срока показа."),
      _empty);
  hint->setAlignment(Qt::AlignCenter);
  hint->setWordWrap(true);
  empty->addWidget(hint);
  inner->addWidget(_empty);
  _summary = mavuStoryLabel(QString(), body);
  _summary->setObjectName(QStringLiteral("storyArchiveSummary"));
  inner->addWidget(_summary);
  _grid = new QWidget(body);
  _gridLayout = new QGridLayout(_grid);
  _gridLayout->setSpacing(kGap);
  _gridLayout->setContentsMargins(0, 0, 0, 0);
  inner->addWidget(_grid);
  _spinner = new MavuCircularProgress(28, body);
  inner->addWidget(_spinner, 0, Qt::AlignHCenter);
  _more = new QPushButton(mavuStoryText("Показать ещё"), body);
  _more->setObjectName(QStringLiteral("storyArchiveMore"));
  inner->addWidget(_more);
  _error = mavuStoryLabel(QString(), body);
  _error->setObjectName(QStringLiteral("storyArchiveError"));
  _error->setAlignment(Qt::AlignCenter);
  _error->setWordWrap(true);
  inner->addWidget(_error);
  _retry = new QPushButton(mavuStoryText("Повторить"), body);
  _retry->setObjectName(QStringLiteral("storyArchiveRetry"));
  inner->addWidget(_retry);
  inner->addStretch();
  _scroll->setWidget(body);
  column->addWidget(_scroll, 1);

  // Pulled past the top, even when short: page 0 again.
  _pullToRefresh = new MavuPullToRefresh(_scroll, [this] { return _state->load(true); });
  connect(refresh, &QAbstractButton::clicked, this,
          [this] { mavuLaunch(_state.get(), _state->load(true), "story archive"); });
  connect(_more, &QPushButton::clicked, this,
          [this] { mavuLaunch(_state.get(), _state->load(), "story archive"); });
  // With nothing loaded the retry asks for the first page again. With stories already shown it
  // continues with a plain load, so the list is not restarted.
  connect(_retry, &QPushButton::clicked, this, [this] {
    mavuLaunch(_state.get(), _state->load(_state->stories().isEmpty()), "story archive");
  });
  connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &StoryArchiveScreen::loadNearEnd);
  connect(_state.get(), &MavuStoryArchiveState::changed, this, &StoryArchiveScreen::rebuild);
  connect(_state.get(), &MavuStoryArchiveState::notice, this,
          [this](const QString& text) { MavuSnackBar::show(this, mavuStoryText(text)); });
  mavuOnThemeChange(this, [this, subtitle] {
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
  });
  // Gives the widgets their starting visibility. The load follows once all signals are connected.
  rebuild();
  mavuLaunch(_state.get(), _state->load(true), "story archive");
}

// Closed here because members, the state among them, are destroyed only after this body.
StoryArchiveScreen::~StoryArchiveScreen() { _state->close(); }

// The plural form indexes the three words directly: 1 takes the first, 3 the second, 11 the third.
QString StoryArchiveScreen::countText(qint64 n) {
  static const char* words[] = {"история", "истории", "историй"};
  return QString::number(n) + QLatin1Char(' ') + mavuStoryText(words[russianPluralForm(n)]);
}

// Safe to call at any time, as it derives everything from the state and the current width. Tiles
// do not survive a call, so nothing lasting may be kept in them, and pointers to them go stale.
void StoryArchiveScreen::rebuild() {
  const QList<StoryRecord>& stories = _state->stories();
  _refresh->setEnabled(!_state->loading());
  _empty->setVisible(stories.isEmpty() && !_state->loading() && !_state->error());
  _summary->setVisible(!stories.isEmpty());
  _summary->setText(countText(stories.size()) + QStringLiteral("  ·  ") +
                    mavuStoryText("Нажмите, чтобы посмотреть"));
  // takeAt returns null on an empty layout, which ends the loop. Deleting the item does not delete
  // its widget, hence the two deletes.
  while (QLayoutItem* item = _gridLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // The old pointers now refer to deleted tiles, so they must go before new ones are added.
  _tiles.clear();
  // Remembers the width this grid was built for; eventFilter compares against it to skip needless
  // rebuilds.
  _builtWidth = _scroll->width();
  const QMargins margins = _scroll->widget()->layout()->contentsMargins();
  // The lower bound of 1 covers an area not yet laid out, where the subtraction could go negative.
  const int width = std::max(1, _builtWidth - 2 * _scroll->frameWidth() -
                                    _scroll->verticalScrollBar()->sizeHint().width() -
                                    margins.left() - margins.right());
  // Rounds the division up, so tiles shrink below the limit instead of growing past it. The added
  // gap makes up for the last column having none. A width of 870 gives 880 / 220 = 4 columns of
  // exactly 210; a width of 900 leaves a remainder, so it gives 5 columns of 172.
  const int columns = std::max(1, (width + kGap) / (kTileMaxWidth + kGap) +
                                      ((width + kGap) % (kTileMaxWidth + kGap) ? 1 : 0));
  // Integer division drops the leftover pixels, so a row never gets wider than the area.
  const int tileWidth = (width - kGap * (columns - 1)) / columns;
  // Chains the Tab order from the refresh button through the tiles in list order, since new tiles
  // have no set place in it.
  QWidget* previous = _refresh;
  for (int i = 0; i < stories.size(); ++i) {
    auto* tile = new ArchiveTile(stories.at(i), _grid);
    // Width is 0.7 of height: a tile 172 wide is 245 high.
    tile->setFixedSize(tileWidth, int(tileWidth / 0.7));
    // The index is captured by value and belongs to the list as of this build; openStory checks
    // its range again.
    connect(tile, &QPushButton::clicked, this, [this, i] { openStory(i); });
    // Fills row by row: with 5 columns, index 7 lands in row 1, column 2.
    _gridLayout->addWidget(tile, i / columns, i % columns);
    setTabOrder(previous, tile);
    previous = tile;
    _tiles.append(tile);
  }
  _spinner->setVisible(_state->loading());
  // Gives way to the spinner while loading and to the retry button after an error.
  _more->setVisible(!_state->loading() && _state->more() && !_state->error() && !stories.isEmpty());
  _error->setVisible(_state->error().has_value());
  _error->setText(_state->error().value_or(QString()));
  _retry->setVisible(_state->error().has_value());
}

// Passes on the distance left to the bottom, for example 300 for a maximum of 2000 and a value of
// 1700. Whether that is near enough to load is the state's decision.
void StoryArchiveScreen::loadNearEnd() {
  const QScrollBar* bar = _scroll->verticalScrollBar();
  _state->loadNearEnd(std::max(0, bar->maximum() - bar->value()));
}

// Only a changed width leads to a rebuild, because height does not affect the columns. The event
// still goes on to the base class, so the scroll area handles its own resize as usual.
bool StoryArchiveScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _scroll && event->type() == QEvent::Resize && _scroll->width() != _builtWidth) {
    rebuild();
  }
  return QWidget::eventFilter(watched, event);
}

// Buttons ignore F5, so it travels up to this screen even when a tile has the focus. Other keys go
// to the base class.
void StoryArchiveScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    mavuLaunch(_state.get(), _state->load(true), "story archive");
    return;
  }
  QWidget::keyPressEvent(event);
}

void StoryArchiveScreen::openStory(int index) {
  // The list may have become shorter since the tile was built, so an index outside it is ignored.
  if (index < 0 || index >= _state->stories().size()) return;
  // The viewer receives the whole list, not just one story, so it can move to the neighbours.
  mavuOpenStoryViewer(this, _state->stories(), index, _state->viewerActions());
}
