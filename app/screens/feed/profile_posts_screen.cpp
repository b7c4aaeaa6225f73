/*
 * Shows a profile's posts as a page of tiles, either on a page stack or laid over the window. The
 * first time it is shown it launches a load; the state then emits changed, and rebuild() matches
 * the tiles to the posts by key, reusing those that exist. Tiles and their states are kept in two
 * hashes with the same keys but different lifetimes: a tile goes when its post leaves the list,
 * its state stays until the page is destroyed. leave() undoes whichever way mavuOpenProfilePosts()
 * opened the page.
 */
#include "screens/feed/profile_posts_screen.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/feed/mavu_feed_error.h"
#include "screens/feed/mavu_feed_texts.h"
#include "screens/feed/mavu_post_tile.h"
#include "services/appearance/mavu_appearance.h"
#include "services/feed/mavu_post_tile_state.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"

ProfilePostsScreen::ProfilePostsScreen(std::unique_ptr<MavuProfilePostsState> state,
                                       QWidget* parent)
    : QWidget(parent), _state(std::move(state)) {
  setObjectName(QStringLiteral("profilePostsScreen"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(12, 8, 8, 8);
  // Pushed on a page stack or laid over the window, the page always has its
  // way back.
  _back = new MavuIconButton(QStringLiteral("arrow_back"), mavuFeedText("Назад"), this);
  _back->setObjectName(QStringLiteral("profilePostsBack"));
  connect(_back, &MavuIconButton::clicked, this, &ProfilePostsScreen::leave);
  bar->addWidget(_back);
  _title = new QLabel(mavuFeedText("Публикации профиля"), this);
  _title->setObjectName(QStringLiteral("profilePostsTitle"));
  bar->addWidget(_title, 1);
  _refresh = new MavuIconButton(QStringLiteral("refresh"), mavuFeedText("Обновить"), this);
  _refresh->setObjectName(QStringLiteral("profilePostsRefresh"));
  connect(_refresh, &MavuIconButton::clicked, this, &ProfilePostsScreen::reload);
  bar->addWidget(_refresh);
  column->addLayout(bar);

  _spinner = new MavuCircularProgress(36, this);
  column->addWidget(_spinner, 0, Qt::AlignCenter);
  _error = new MavuFeedError(this);
  connect(_error, &MavuFeedError::retry, this, &ProfilePostsScreen::reload);
  auto* errorBox = new QHBoxLayout;
  errorBox->setContentsMargins(12, 12, 12, 12);
  errorBox->addWidget(_error);
  column->addLayout(errorBox);
  _empty = new QLabel(mavuFeedText("Публикаций пока нет"), this);
  _empty->setObjectName(QStringLiteral("profilePostsEmpty"));
  _empty->setAlignment(Qt::AlignCenter);
  column->addWidget(_empty, 1);

  _list = new QScrollArea(this);
  _list->setFocusPolicy(Qt::NoFocus);
  _list->setObjectName(QStringLiteral("profilePostsList"));
  _list->setWidgetResizable(true);
  _list->setFrameShape(QFrame::NoFrame);
  _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new QWidget;
  _tilesLayout = new QVBoxLayout(page);
  _tilesLayout->setSpacing(12);
  _tilesLayout->addStretch(1);
  _list->setWidget(page);
  column->addWidget(_list, 1);

  connect(_state.get(), &MavuProfilePostsState::changed, this, &ProfilePostsScreen::rebuild);
  mavuOnThemeChange(this, [this] {
    restyle();
    rebuild();
  });
  restyle();
  rebuild();
}

// The tiles are also children of the list's page. Deleting one here takes it out of its parent, so
// Qt does not delete it a second time when the page goes.
ProfilePostsScreen::~ProfilePostsScreen() {
  // Cards before the states they paint; answers still on their way find the
  // states gone through their guards.
  qDeleteAll(_tiles);
  _tiles.clear();
  qDeleteAll(_tileStates);
}

// exchange() returns the old value: false on the first show, which loads, and true on later ones,
// so coming back to the page keeps the posts it has.
void ProfilePostsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (std::exchange(_started, true)) return;
  reload();
}

void ProfilePostsScreen::reload() { mavuLaunch(_state.get(), _state->load(), "Profile posts"); }

void ProfilePostsScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    reload();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    leave();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Being inside a stack is not enough, the page must be one of the stack's own; otherwise back()
// would leave some other page.
void ProfilePostsScreen::leave() {
  if (MavuPageStack* stack = MavuPageStack::of(this); stack && stack->contains(this)) {
    stack->back();
    return;
  }
  // Over the window: the page goes with its tiles.
  hide();
  // Usually reached from the page's own back button or key handler, so the page is hidden at once
  // but deleted only when control is back in the event loop.
  deleteLater();
}

// Read from the layout because the _tiles hash has no order. The closing stretch has no widget, so
// the cast gives null and it is skipped.
QList<PostTile*> ProfilePostsScreen::tiles() const {
  QList<PostTile*> out;
  for (int i = 0; i < _tilesLayout->count(); ++i) {
    if (auto* tile = qobject_cast<PostTile*>(_tilesLayout->itemAt(i)->widget())) out.append(tile);
  }
  return out;
}

// Spinner, error, empty note and list are decided separately: an error while posts are present
// shows above the list, whereas the empty note needs a result with neither error nor posts, so it
// never appears together with the list.
void ProfilePostsScreen::rebuild() {
  const MavuProfilePostsState& s = *_state;
  const bool waiting = !s.hasResult();
  _spinner->setVisible(waiting);
  _error->setVisible(s.error().has_value());
  _error->setMessage(s.error().value_or(QString()));
  const bool none = s.hasResult() && !s.error() && s.posts().isEmpty();
  _empty->setVisible(none);
  _list->setVisible(!s.posts().isEmpty());
  const int sides = MavuAppearance::instance().isSocial() ? 8 : 12;
  _tilesLayout->setContentsMargins(sides, 12, sides, 12);

  while (_tilesLayout->count() > 0) delete _tilesLayout->takeAt(0);
  // The loop above removed the layout's items, the stretch included, but not the tiles: deleting a
  // layout item leaves its widget alive. They are added again below in the order of the posts.
  QSet<QString> shown;
  for (const MavuFeedPostRef& post : s.posts()) {
    const QString key = QStringLiteral("profile-") + post->id();
    // A post listed twice gets one tile, at its first place: ids 7, 9, 7 give the tiles 7, 9.
    if (shown.contains(key)) continue;
    shown.insert(key);
    // States are not erased when a post disappears, so a post that comes back gets its earlier
    // state, updated by setPost(), even though its tile is new.
    MavuPostTileState* tileState = _tileStates.value(key);
    if (!tileState) {
      tileState = _state->makeTileState(post);
      _tileStates.insert(key, tileState);
    } else {
      tileState->setPost(post);
    }
    PostTile* tile = _tiles.value(key);
    if (!tile) {
      // The tile is given a reference to its state, so the state has to exist first and must not
      // be deleted before the tile.
      tile = new PostTile(*tileState, _list->widget());
      _tiles.insert(key, tile);
    }
    _tilesLayout->addWidget(tile);
    // A child created after its parent was shown starts hidden, so it is shown here, before the
    // Tab chain is walked below.
    tile->show();
  }
  // Kept last, so that a short list stays at the top instead of spreading over the height.
  _tilesLayout->addStretch(1);
  for (auto it = _tiles.begin(); it != _tiles.end();) {
    if (shown.contains(it.key())) {
      ++it;
      continue;
    }
    // Deletion waits for the event loop, in case the rebuild was set off from within this tile. It
    // is already out of the layout and, after erase(), out of the hash.
    it.value()->deleteLater();
    it = _tiles.erase(it);
  }
  mavuTabInReadingOrder(this);
}

// The page paints its Window colour itself, as auto fill is on; the viewport and the tiles' page
// are left unfilled so that this colour shows through.
void ProfilePostsScreen::restyle() {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, MavuColors::background());
  setPalette(palette);
  _title->setStyleSheet(QStringLiteral("color: %1; font-size: 20px; font-weight: 800;")
                            .arg(MavuColors::text().name()));
  _empty->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
  _list->viewport()->setAutoFillBackground(false);
  _list->widget()->setAutoFillBackground(false);
}

// The anchor must not be null. On a stack, the stack becomes the parent and takes the page;
// without one the page covers the anchor's window and is raised above its siblings. In that second
// case leave() deletes the page, so the returned pointer is good only until then.
ProfilePostsScreen* mavuOpenProfilePosts(std::unique_ptr<MavuProfilePostsState> state,
                                         QWidget* anchor) {
  MavuPageStack* stack = MavuPageStack::of(anchor);
  if (stack) {
    auto* screen = new ProfilePostsScreen(std::move(state), stack);
    stack->push(screen);
    return screen;
  }
  QWidget* window = anchor->window();
  auto* screen = new ProfilePostsScreen(std::move(state), window);
  screen->setGeometry(window->rect());
  screen->show();
  screen->raise();
  return screen;
}
