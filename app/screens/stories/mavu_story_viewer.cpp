/*
 * Shows a list of stories full-page and turns keys, mouse gestures and buttons into calls on a
 * MavuStoryViewerState, which holds the current index, progress, players and requests. The state
 * answers by signals: a change rebuilds the widgets, progress repaints only the bar, and a page
 * request starts the slide and opens the story. Pictures are painted by hand from three caches
 * (loaded, filtered, blurred), while video, layers and buttons are child widgets placed by
 * placeLayers. Loads, filters and votes end later, so their callbacks check through a QPointer
 * that the viewer still exists. finish() ends the viewer once and emits closed, on which
 * mavuOpenStoryViewer takes it off the page stack.
 */
#include "screens/stories/mavu_story_viewer.h"

#include <QtConcurrent/QtConcurrent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QStyleHints>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroFuture>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "screens/stories/mavu_story_layers.h"
#include "screens/stories/mavu_story_texts.h"
#include "screens/stories/mavu_story_viewers_sheet.h"
#include "services/appearance/mavu_image_loader.h"
#include "services/feed/mavu_friendly_time.h"
#include "services/media_player/mavu_video_view.h"
#include "services/stories/mavu_story_filters.h"
#include "services/stories/mavu_story_records.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_cover_rect.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_snack_bar.h"

using namespace mavu::stories;

namespace {

constexpr int kPictureWidth = 1536;
constexpr int kSlideMs = 180;

// A story picture is decoded to at most this width (keeping its ratio).
MavuImageRequest pictureRequest(const QUrl& url) {
  MavuImageRequest request;
  request.url = url;
  request.fit = MavuImageFit::Width;
  request.pixels = kPictureWidth;
  return request;
}

// Runs on a worker thread, so it takes its arguments by value and touches nothing of the viewer.
// Copying a QImage only shares its pixels.
QImage filteredCopy(QImage image, QString filter) {
  return applyStoryFilter(image, storyViewerFilter(filter));
}

// The largest rectangle of the picture's ratio inside the page, centred: a 1000x500 picture on a
// 400x800 page becomes 400x200 with its top at 300.
QRectF fitted(QSizeF picture, QRectF page) {
  const QSizeF size = picture.scaled(page.size(), Qt::KeepAspectRatio);
  return QRectF(page.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

QString buttonSheet() {
  return QStringLiteral(
      "QPushButton { color: white; background: rgba(20, 18, 36, 170); border: none;"
      " border-radius: 20px; padding: 8px 14px; }"
      "QPushButton:focus { border: 2px solid white; }"
      "QPushButton:disabled { color: rgba(255,255,255,120); }");
}

// The segmented bar: earlier stories full, the current one to its progress.
class ProgressBar : public QWidget {
 public:
  // Keeps a reference and reads index and progress at paint time, so a repaint is all that a
  // change needs.
  explicit ProgressBar(const MavuStoryViewerState& state, QWidget* parent)
      : QWidget(parent), _state(state) {
    setFixedHeight(3);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const int count = int(_state.stories().size());
    if (count == 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal gap = 4;
    // The gaps lie between segments only: five stories on a width of 400 leave 400 - 16 = 384, or
    // 76.8 each. The early return for an empty list also keeps this from dividing by zero.
    const qreal w = (width() - gap * (count - 1)) / count;
    for (int i = 0; i < count; ++i) {
      const QRectF segment(i * (w + gap), 0, w, height());
      p.setBrush(QColor(255, 255, 255, 77));
      p.drawRoundedRect(segment, 1.5, 1.5);
      const double fill = i < _state.index() ? 1 : (i == _state.index() ? _state.progress() : 0);
      if (fill <= 0) continue;
      p.setBrush(Qt::white);
      p.drawRoundedRect(QRectF(segment.topLeft(), QSizeF(w * fill, height())), 1.5, 1.5);
    }
  }

 private:
  const MavuStoryViewerState& _state;
};

}  // namespace

// Creates the widgets, connects them to the state and ends with a rebuild that fills them in.
// Nothing is opened here; the first story starts from showEvent.
MavuStoryViewer::MavuStoryViewer(QList<StoryRecord> stories, int initialIndex,
                                 MavuStoryViewerActions actions, QWidget* parent)
    : QWidget(parent),
      _state(std::make_unique<MavuStoryViewerState>(std::move(stories), initialIndex,
                                                    std::move(actions))) {
  setObjectName(QStringLiteral("storyViewer"));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_AcceptTouchEvents);
  // The state asks for a picture through this and learns whether it loaded; the image itself stays
  // in the viewer's cache for painting.
  _state->setImageLoader([this](QUrl url) { return loadPicture(std::move(url)); });
  _longPress.setSingleShot(true);
  _longPress.setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
  connect(&_longPress, &QTimer::timeout, this, [this] {
    // A press that has turned into a vertical drag must not also become a hold.
    if (!_pressed || _dragging) return;
    _longHold = true;
    _state->hold(true);
  });

  if (_state->isEmpty()) {
    _empty = mavuStoryLabel(mavuStoryText("Истории недоступны"), this);
    _empty->setStyleSheet(QStringLiteral("color: white; font-size: 18px;"));
  }

  _header = new QWidget(this);
  auto* column = new QVBoxLayout(_header);
  column->setContentsMargins(12, 10, 12, 0);
  _progressBar = new ProgressBar(*_state, _header);
  column->addWidget(_progressBar);
  auto* row = new QHBoxLayout;
  _avatar = new MavuAvatar(QString(), QString(), 23, _header);
  row->addWidget(_avatar);
  auto* names = new QVBoxLayout;
  names->setSpacing(0);
  _name = mavuStoryLabel(QString(), _header);
  _name->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
  _subtitle = mavuStoryLabel(QString(), _header);
  _subtitle->setStyleSheet(QStringLiteral("color: rgba(255,255,255,200);"));
  names->addWidget(_name);
  names->addWidget(_subtitle);
  row->addLayout(names, 1);
  _delete = new MavuIconButton(QStringLiteral("delete"), mavuStoryText("Удалить историю"), _header);
  _delete->setObjectName(QStringLiteral("storyDelete"));
  _delete->setColor(Qt::white);
  connect(_delete, &QAbstractButton::clicked, this, &MavuStoryViewer::confirmDelete);
  row->addWidget(_delete);
  _close = new MavuIconButton(QStringLiteral("close"), mavuStoryText("Закрыть"), _header);
  _close->setObjectName(QStringLiteral("storyClose"));
  _close->setColor(Qt::white);
  connect(_close, &QAbstractButton::clicked, this, &MavuStoryViewer::finish);
  row->addWidget(_close);
  column->addLayout(row);

  _music = new QPushButton(this);
  _music->setObjectName(QStringLiteral("storyMusic"));
  _music->setStyleSheet(buttonSheet());
  connect(_music, &QPushButton::clicked, this, [this] { _state->toggleMusic(); });
  _views = new QPushButton(this);
  _views->setObjectName(QStringLiteral("storyViews"));
  _views->setStyleSheet(buttonSheet());
  _views->setIcon(mavuIcon(QStringLiteral("visibility"), Qt::white));
  connect(_views, &QPushButton::clicked, this, &MavuStoryViewer::showViewers);

  _failedLine = mavuStoryLabel(mavuStoryText("Не удалось загрузить историю"), this);
  _failedLine->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
  _retry = new QPushButton(mavuIcon(QStringLiteral("refresh"), Qt::white),
                           mavuStoryText("Повторить"), this);
  _retry->setObjectName(QStringLiteral("storyRetry"));
  _retry->setStyleSheet(buttonSheet());
  // Opening the index that is already current loads the same story again.
  connect(_retry, &QPushButton::clicked, this, [this] { _state->open(_state->index()); });

  setTabOrder(_delete, _close);
  setTabOrder(_close, _music);
  setTabOrder(_music, _views);
  setTabOrder(_views, _retry);

  connect(_state.get(), &MavuStoryViewerState::changed, this, &MavuStoryViewer::rebuild);
  // Progress repaints the bar alone. Going through rebuild would delete and recreate the layer
  // widgets at each step.
  connect(_state.get(), &MavuStoryViewerState::progressChanged, _progressBar,
          qOverload<>(&QWidget::update));
  connect(_state.get(), &MavuStoryViewerState::closeRequested, this, &MavuStoryViewer::finish);
  connect(_state.get(), &MavuStoryViewerState::notice, this,
          [this](const QString& text) { MavuSnackBar::show(this, mavuStoryText(text)); });
  // The pager's change of page opens the story; reduced motion or not, the
  // page is shown at once (the opening itself never waits on an animation).
  connect(_state.get(), &MavuStoryViewerState::pageRequested, this, [this](int index) {
    // Must come before open: slideTo takes the state's index as the page being left, and after
    // open it would already be the new one.
    slideTo(index);
    _state->open(index);
  });
  _slide.setDuration(kSlideMs);
  _slide.setEasingCurve(QEasingCurve::OutCubic);
  _slide.setStartValue(0.0);
  _slide.setEndValue(1.0);
  connect(&_slide, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
  _springBack.setDuration(kSlideMs);
  _springBack.setEasingCurve(QEasingCurve::OutCubic);
  connect(&_springBack, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    // The spring-back drives the same offset as the finger does, so painting needs no separate
    // case for it.
    _swipe = value.toReal();
    update();
  });
  rebuild();
}

MavuStoryViewer::~MavuStoryViewer() {
  // Undoes the filter set in showEvent. A viewer that is its own window never had one.
  if (QWidget* w = window(); w && w != this) w->removeEventFilter(this);
  delete _video;
  _state->close();
}

void MavuStoryViewer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Minimising and hiding happen to the top-level window, not to this page, so they are watched
  // there. Installing the filter again on a later show does not double it, as Qt removes the
  // earlier entry first.
  if (QWidget* w = window(); w && w != this) w->installEventFilter(this);
  setFocus();
  // After the first frame.
  QTimer::singleShot(0, this, [this] {
    static_cast<void>(this);
    // Checked again here because the viewer may have been hidden before the event loop got to this
    // call. A generation of 0 is taken to mean that nothing was opened yet, which keeps a second
    // show from starting over.
    if (isVisible() && _state->index() >= 0 && !_state->isEmpty() && _state->generation() == 0)
      _state->start();
  });
}

bool MavuStoryViewer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window() && (event->type() == QEvent::WindowStateChange ||
                              event->type() == QEvent::Hide || event->type() == QEvent::Show)) {
    updateForeground();
  }
  // The event is only observed and goes on to the window as usual.
  return QWidget::eventFilter(watched, event);
}

void MavuStoryViewer::updateForeground() {
  const QWidget* w = window();
  _state->setForeground(w->isVisible() && !(w->windowState() & Qt::WindowMinimized));
}

// Loads a picture into the cache and returns whether that worked. The viewer may be deleted during
// the wait, so after it members are reached only through the QPointer.
QCoro::Task<bool> MavuStoryViewer::loadPicture(QUrl url) {
  QPointer<MavuStoryViewer> self(this);
  // The loader answers through a callback; its context goes once it did,
  // which is what the wait follows.
  auto* wait = new QObject;
  // Three values: none while no answer has come, then true or false. It is shared because both the
  // callback and the coroutine use it.
  auto loaded = std::make_shared<std::optional<bool>>();
  MavuImageLoader::instance().request(
      pictureRequest(url), wait, [loaded, wait, key = url.toString(), self](const QImage& image) {
        *loaded = !image.isNull();
        if (self && !image.isNull()) self->_images.insert(key, image);
        wait->deleteLater();
      });
  // If the loader answered within request() itself, the value is set and there is nothing to wait
  // for. Otherwise the wait object still exists here, since only the callback deletes it.
  if (!loaded->has_value()) {
    auto answered = mavuSignalOrGone(wait, &QObject::destroyed);
    co_await answered;
  }
  if (self && loaded->value_or(false)) self->update();
  co_return loaded->value_or(false);
}

// Fetches a picture that painting wants but the state does not wait for. A failed load leaves no
// entry in the cache, so the next rebuild asks for it again.
void MavuStoryViewer::requestImage(const QString& url, bool filtered) {
  if (url.isEmpty() || _images.contains(url)) return;
  QPointer<MavuStoryViewer> self(this);
  MavuImageLoader::instance().request(pictureRequest(QUrl(url)), this,
                                      [self, url, filtered](const QImage& image) {
                                        if (!self || image.isNull()) return;
                                        self->_images.insert(url, image);
                                        Q_UNUSED(filtered);
                                        self->update();
                                      });
}

void MavuStoryViewer::rebuild() {
  // finish() sets the flag before it closes the state, so a change signalled by that close cannot
  // create widgets again.
  if (_finished) return;
  const bool empty = _state->isEmpty();
  const StoryRecord story = _state->current();
  const bool mine = story.mine;
  _header->setVisible(!empty);
  _close->setVisible(true);
  if (!empty) {
    _avatar->setName(story.name);
    _avatar->setPictureLink(story.picture);
    _name->setText(story.name);
    QString subtitle;
    // The first that applies wins: music line, own story, time, general title. The user's own
    // story with music therefore shows the music line and not "Ваша история".
    if (const QString& music = story.musicLine; !music.isEmpty()) {
      subtitle = QStringLiteral("♪ ") + music;
    } else if (mine) {
      subtitle = mavuStoryText("Ваша история");
    } else if (const QString& time = story.time; !time.isEmpty()) {
      subtitle = feedFriendlyTime(time);
    } else {
      subtitle = mavuStoryText("История MAVU");
    }
    _subtitle->setText(subtitle);
  }
  _delete->setVisible(mine);
  // While a delete runs, this button, the close button, Escape and the back guard are all blocked,
  // so the viewer stays until the answer comes.
  _delete->setEnabled(!_state->deleting());
  _delete->setIconName(_state->deleting() ? QStringLiteral("hourglass_empty")
                                          : QStringLiteral("delete"));
  _close->setEnabled(!_state->deleting());

  // Music: the badge without a music layer, the round button with one.
  const std::optional<StoryMusic>& music = story.music;
  bool musicLayer = false;
  for (const StoryLayer& layer : story.layers)
    musicLayer = musicLayer || layer.type == QLatin1String("music");
  _music->setVisible(!empty && music.has_value());
  if (music) {
    // The hourglass stands for both loading and no player yet. A failure is tested first, so it
    // shows even when a player exists.
    QString iconName = QStringLiteral("hourglass_empty");
    QString tip;
    if (_state->musicFailed()) {
      iconName = QStringLiteral("music_off");
    } else if (_state->musicPlayer() && !_state->musicLoading()) {
      const bool playing = _state->musicPlaying();
      iconName = playing ? QStringLiteral("pause") : QStringLiteral("play_arrow");
      tip = mavuStoryText(playing ? "Пауза музыки" : "Слушать");
    }
    _music->setIcon(mavuIcon(iconName, Qt::white));
    _music->setToolTip(tip);
    // With a music layer the sticker already names the track, so the button is an icon only.
    // Without one it reads "Title · Artist", or just the title when the artist is empty.
    _music->setText(musicLayer ? QString()
                               : music->title + (music->artist.isEmpty()
                                                     ? QString()
                                                     : QStringLiteral(" · ") + music->artist));
    _music->setEnabled(_state->musicPlayer() && !_state->musicLoading() && !_state->musicFailed());
  }
  _views->setVisible(!empty && mine);
  _views->setText(mavuStoryText("Просмотры  ") + QString::number(story.viewsCount));

  _failedLine->setVisible(!empty && _state->failed());
  _retry->setVisible(!empty && _state->failed());

  // The video output of the current story.
  MavuMediaPlayer* player = _state->videoPlayer();
  // A video view belongs to the player it was made with, remembered as a property. Another player,
  // or none, removes the view, and the next test creates one for the new player.
  if (_video && (!player || _video->property("player").value<QObject*>() != player)) {
    delete _video;
  }
  if (player && !_video) {
    _video = new MavuVideoView(player, this);
    _video->setProperty("player", QVariant::fromValue<QObject*>(player));
    // Lets presses and drags over the video reach the viewer, which does all the gesture handling.
    _video->setAttribute(Qt::WA_TransparentForMouseEvents);
    _video->lower();
    _video->show();
  }
  if (_video) {
    // Filtered on the GPU: the picture alone, fitted, so the bars stay black.
    const mavu::stories::StoryFilter* filter = storyViewerFilter(story.filter);
    if (filter) {
      _video->setPicture(MavuVideoView::Placement::Fit, storyVideoPass(filter));
    } else {
      _video->setPicture(MavuVideoView::Placement::Engine);
    }
  }

  // Layers, rebuilt for the current story.
  qDeleteAll(_layers);
  _layers.clear();
  if (!empty) {
    MavuStoryLayerActions actions;
    actions.canVote = _state->canVote();
    actions.voting = _state->voting();
    QPointer<MavuStoryViewer> self(this);
    // The vote is a coroutine, so it is launched and not waited for; its result shows up through
    // the state's signals.
    actions.vote = [self](int option) {
      if (self) mavuLaunch(self.data(), self->_state->vote(option), "story vote");
    };
    actions.toggleMusic = [self] {
      if (self) self->_state->toggleMusic();
    };
    for (const StoryLayer& layer : story.layers) {
      // The default style is the viewer's own: large sizes, the layer's colours and visible poll
      // counts.
      QWidget* widget = mavuStoryLayerWidget(story, layer, MavuStoryLayerStyle{}, actions, this);
      if (!widget) continue;
      // Kept on the widget so that placeLayers can place it again after a resize without the story
      // record.
      widget->setProperty("layerPosition", layer.position);
      widget->show();
      _layers.append(widget);
    }
    // The same fallback from preview to source as in paintPage, which looks the image up under
    // this very string.
    requestImage(story.preview.isEmpty() ? story.source : story.preview, false);
    requestImage(story.drawing, false);
  }
  _header->raise();
  _music->raise();
  _views->raise();
  _failedLine->raise();
  _retry->raise();
  placeLayers();
  update();
}

// Positions the child widgets by hand, as the page has no layout. It runs after each rebuild, when
// texts and layers may have new sizes, and after each resize.
void MavuStoryViewer::placeLayers() {
  const QSize page = size();
  _header->setGeometry(0, 0, width(), _header->sizeHint().height());
  if (_empty) {
    _empty->adjustSize();
    _empty->move((width() - _empty->width()) / 2, (height() - _empty->height()) / 2);
  }
  if (_video) _video->setGeometry(rect());
  for (QWidget* widget : std::as_const(_layers)) {
    mavuPlaceStoryLayer(widget, widget->property("layerPosition").toPointF(), page);
    widget->raise();
  }
  const bool mine = _state->current().mine;
  _music->adjustSize();
  // Moves up by 56 when the views button is shown: on a page 800 high a button of 40 sits at 744,
  // or at 688 on the user's own story. isHidden() is used because isVisible() is false for every
  // child until the viewer itself is shown.
  _music->move(16, height() - 16 - _music->height() - (mine && !_views->isHidden() ? 56 : 0));
  _views->adjustSize();
  _views->move(width() - 16 - _views->width(), height() - 16 - _views->height());
  _failedLine->adjustSize();
  _failedLine->move((width() - _failedLine->width()) / 2, height() / 2 - 40);
  _retry->adjustSize();
  _retry->move((width() - _retry->width()) / 2, height() / 2);
}

void MavuStoryViewer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeLayers();
}

// Paints the pages under the child widgets in one of two ways: a running slide with the old and
// the new page, or the current page with the neighbour that a swipe uncovers.
void MavuStoryViewer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const qreal opacity =
      std::clamp(1 - _state->dragOffset() / (0.75 * std::max(1, height())), 0.25, 1.0);
  // Filled before opacity and offset are set, so solid black lies behind the fading page.
  p.fillRect(rect(), Qt::black);
  p.setOpacity(opacity);
  p.translate(0, _state->dragOffset());
  const QRectF page = rect();
  const QList<StoryRecord>& stories = _state->stories();
  if (_slide.state() == QAbstractAnimation::Running && _slideFrom >= 0 &&
      _slideFrom < stories.size()) {
    // The pager on its way: the page left behind goes out as the new one comes in.
    const qreal t = _slide.currentValue().toReal();
    // Both pages move together, one width apart. Going forward on a width of 400 with t at 0.25,
    // the old page is at -100 and the new one at 300.
    const qreal direction = _slideTo > _slideFrom ? 1 : -1;
    paintPage(p, stories.at(_slideFrom), page.translated(-direction * t * width(), 0), opacity,
              false);
    // The state has already opened the new story when the slide paints, so current() is the page
    // coming in.
    paintPage(p, _state->current(), page.translated(direction * (1 - t) * width(), 0), opacity,
              true);
    return;
  }
  const qreal swipe = swipeOffset();
  paintPage(p, _state->current(), page.translated(swipe, 0), opacity, true);
  // The neighbour a swipe pulls in.
  const int neighbour = _state->index() + (swipe < 0 ? 1 : -1);
  if (swipe != 0 && neighbour >= 0 && neighbour < stories.size()) {
    paintPage(p, stories.at(neighbour), page.translated(swipe + (swipe < 0 ? 1 : -1) * width(), 0),
              opacity, false);
  }
}

// Paints one page from the bottom up: gradient, blurred backdrop, picture, drawing, caption,
// loading arc. Only what the caches hold is drawn, so a missing image is simply left out until its
// load repaints. `current` is false for the page beside the opened one, which gets no loading arc.
void MavuStoryViewer::paintPage(QPainter& p, const StoryRecord& story, const QRectF& page,
                                qreal opacity, bool current) {
  p.save();
  // The blurred backdrop covers more than the page; without the clip it would spill onto the
  // neighbour during a slide.
  p.setClipRect(page);
  QLinearGradient backdrop(page.topLeft(), page.bottomRight());
  backdrop.setColorAt(0, QColor(0xFF633B92u));
  backdrop.setColorAt(1, QColor(0xFF19172Eu));
  p.fillRect(page, backdrop);
  if (story.isEmpty()) {
    p.restore();
    return;
  }
  const QString& filter = story.filter;
  const QString& source = story.source;
  QString preview = story.preview;
  if (preview.isEmpty()) preview = source;
  if (const QImage image = _images.value(preview); !image.isNull()) {
    // Sigma 24 on the page: in the picture's own pixels as it is drawn there.
    const QRectF shown = mavuCoverRect(QSizeF(image.size()), page);
    // The blur is done on the picture at its own size, so the radius is scaled by how much it
    // shrinks: 1536 pixels shown at 768 need a sigma of 48 to look like 24.
    const qreal sigma = 24.0 * image.width() / std::max<qreal>(1, shown.width());
    // The rounded sigma is part of the key, so a resize that changes it makes a new blur, while
    // repaints at the same size reuse the one they have.
    const QString key = preview + QLatin1Char('\n') + QString::number(qRound(sigma));
    if (!_blurred.contains(key)) _blurred.insert(key, blurStoryBackdrop(image, sigma));
    const QImage& blurred = _blurred[key];
    // setOpacity replaces the painter's value and does not multiply it, so the page's own opacity
    // has to be worked in here and set back afterwards.
    p.setOpacity(opacity * 0.56);
    p.drawImage(mavuCoverRect(blurred.size(), page), blurred);
    p.setOpacity(opacity);
  }
  // A video's frames come from the video view; only its backdrop, drawing and caption are painted
  // here.
  if (!story.video) {
    const QString picture = source.isEmpty() ? preview : source;
    if (const QImage image = _images.value(picture); !image.isNull()) {
      // One entry per picture and filter, so the same picture under another filter is worked out
      // separately.
      const QString key = picture + QLatin1Char('\n') + filter;
      if (!_filtered.contains(key)) {
        // Filtered on a worker; the unfiltered picture waits out the pass.
        _filtered.insert(key, QImage());
        QPointer<MavuStoryViewer> self(this);
        auto future = QtConcurrent::run(filteredCopy, image, filter);
        // The lambda captures nothing and takes all it needs as parameters. Those are copied into
        // the coroutine, while captures would die with the temporary lambda at the end of this
        // statement, before the result arrives.
        auto applying = [](QPointer<MavuStoryViewer> self, QString key,
                           QFuture<QImage> future) -> QCoro::Task<void> {
          QImage out = co_await std::move(future);
          if (!self) co_return;
          self->_filtered.insert(key, out);
          self->update();
        }(self, key, future);
        mavuLaunch(this, std::move(applying), "story filter");
      }
      const QImage& shown = _filtered.value(key);
      // Null until the worker is done; the update() after the insert then brings the picture in.
      if (!shown.isNull()) p.drawImage(fitted(shown.size(), page), shown);
    }
  }
  if (const QImage drawing = _images.value(story.drawing); !drawing.isNull()) {
    p.drawImage(fitted(drawing.size(), page), drawing);
  }
  const QString& caption = story.caption;
  // Drawn only for a story without layers. The dark copy two pixels lower acts as a shadow that
  // keeps white text readable on a bright picture.
  if (!caption.isEmpty() && story.layers.isEmpty()) {
    QFont font = p.font();
    font.setPixelSize(25);
    p.setFont(font);
    const QRectF box = page.adjusted(32, 96, -32, -96);
    p.setPen(QColor(0, 0, 0, 160));
    p.drawText(box.translated(0, 2), Qt::AlignCenter | Qt::TextWordWrap, caption);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, caption);
  }
  if (current && !_state->ready() && !_state->failed()) {
    p.setPen(QPen(Qt::white, 3));
    // Qt counts arc angles in sixteenths of a degree, and negative spans run clockwise: three
    // quarters of a circle starting at the top.
    p.drawArc(QRectF(page.center() - QPointF(16, 16), QSizeF(32, 32)), 90 * 16, -270 * 16);
  }
  p.restore();
}

// Prepares the move from the state's current page to `index`. With reduced motion, on the same
// page or while hidden nothing runs, and the new page simply appears with the next paint.
void MavuStoryViewer::slideTo(int index) {
  const int from = _state->index();
  _slide.stop();
  if (index == from || mavuReducedMotion() || !isVisible()) return;
  _slideFrom = from;
  _slideTo = index;
  // Zero for keys and taps. After a swipe it is the part already covered by the finger, so the
  // pages carry on without a jump.
  _slide.setStartValue(_slideStart);
  _slide.start();
}

qreal MavuStoryViewer::swipeOffset() const { return _swipe; }

bool MavuStoryViewer::isSliding() const { return _slide.state() == QAbstractAnimation::Running; }

void MavuStoryViewer::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      if (!_state->deleting()) finish();
      return;
    case Qt::Key_Left:
      _state->move(-1);
      return;
    case Qt::Key_Right:
      _state->move(+1);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

// Only notes the press. Whether it is a tap, a hold, a sideways swipe or a vertical drag is
// decided by the later moves, the timer and the release.
void MavuStoryViewer::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  _pressed = true;
  _longHold = false;
  _dragging = false;
  _pressAt = event->position();
  _pressTime.start();
  _longPress.start();
}

void MavuStoryViewer::mouseMoveEvent(QMouseEvent* event) {
  if (!_pressed) return;
  const QPointF delta = event->position() - _pressAt;
  const int start = QGuiApplication::styleHints()->startDragDistance();
  // The larger direction decides once it reaches the system's drag distance. With a distance of
  // 10, a move of (12, 5) is a swipe and (5, 12) a drag, while (12, 12) is neither yet. Once one
  // has begun, the other cannot start within the same gesture.
  if (!_dragging && !_swiping && std::abs(delta.x()) >= start &&
      std::abs(delta.x()) > std::abs(delta.y())) {
    // The pager follows a sideways drag; past either end it only gives a little.
    _swiping = true;
    _longPress.stop();
    if (_longHold) _state->hold(false);
    // A spring-back still running would go on writing _swipe and fight the finger.
    _springBack.stop();
  }
  if (_swiping) {
    const bool beyond = (delta.x() > 0 && _state->index() == 0) ||
                        (delta.x() < 0 && _state->index() + 1 >= _state->stories().size());
    // A pull of 100 before the first or after the last story moves the page by 25; elsewhere the
    // page follows one to one, up to a full width.
    _swipe = beyond ? delta.x() * 0.25 : std::clamp<qreal>(delta.x(), -width(), width());
    update();
    return;
  }
  if (!_dragging && std::abs(delta.y()) >= start && std::abs(delta.y()) > std::abs(delta.x())) {
    _dragging = true;
    _longPress.stop();
    if (_longHold) _state->hold(false);
    _state->dragStart();
    _dragTime.start();
  }
  if (_dragging) {
    // The state takes steps, not totals: with the finger 50 below the press and the page already
    // at 30, it is given 20.
    _state->dragUpdate(delta.y() - _state->dragOffset(), height());
    update();
  }
}

void MavuStoryViewer::mouseReleaseEvent(QMouseEvent* event) {
  if (!_pressed || event->button() != Qt::LeftButton) return;
  _pressed = false;
  _longPress.stop();
  if (_dragging) {
    _dragging = false;
    // At least one millisecond, so the speed is never divided by zero. A distance of 120 over 200
    // ms is handed on as 600 pixels a second.
    const qreal seconds = std::max<qint64>(1, _dragTime.elapsed()) / 1000.0;
    _state->dragEnd((event->position().y() - _pressAt.y()) / seconds, height());
    update();
    return;
  }
  // Letting go after a hold only resumes the story; without the return it would also count as a
  // tap.
  if (_longHold) {
    _longHold = false;
    _state->hold(false);
    return;
  }
  if (_swiping) {
    _swiping = false;
    const qreal dx = _swipe;
    const int target = _state->index() + (dx < 0 ? 1 : -1);
    // Past half a page the pager turns (from where the finger left it),
    // else it springs back.
    if (std::abs(dx) > width() / 2.0 && target >= 0 && target < _state->stories().size()) {
      // Released at -300 on a width of 400, the slide starts at 0.75, where slideTo's page is also
      // at -300. The value is set only around move(), so a slide started in any other way begins
      // at 0.
      _slideStart = std::abs(dx) / std::max(1, width());
      // Cleared before the move, so that once the slide is over the new page is painted in place
      // and not shifted by the old swipe.
      _swipe = 0;
      _state->move(dx < 0 ? +1 : -1);
      _slideStart = 0;
    } else if (mavuReducedMotion() || !isVisible()) {
      _swipe = 0;
      update();
    } else {
      _springBack.setStartValue(_swipe);
      _springBack.setEndValue(0.0);
      _springBack.start();
    }
    return;
  }
  _state->tap(event->position().x(), width());
}

// Holds the story for as long as the sheet is open. The index is noted now, so a count that
// arrives later goes to the story the sheet was opened for.
void MavuStoryViewer::showViewers() {
  const StoryRecord story = _state->current();
  if (!story.mine) return;
  _state->hold(true);
  const int index = _state->index();
  QPointer<MavuStoryViewer> self(this);
  auto* sheet = mavuShowStoryViewersSheet(
      this, std::make_unique<MavuStoryViewersState>(story, _state->actions().loadViewers,
                                                    [self, index](qint64 total) {
                                                      if (self)
                                                        self->_state->setViewsCount(index, total);
                                                    }));
  // Waiting for the sheet's destruction covers each way of closing it. The rebuild comes first, so
  // the button shows the new count when the story goes on.
  connect(sheet, &QObject::destroyed, this, [self] {
    if (!self) return;
    self->rebuild();
    self->_state->hold(false);
  });
}

// Asks before deleting and holds the story meanwhile, so it cannot run on to the next one under
// the question.
void MavuStoryViewer::confirmDelete() {
  if (_state->deleting() || !_state->current().mine) return;
  _state->hold(true);
  auto* dialog = new MavuDialog(mavuStoryText("Удалить историю?"), window());
  dialog->setObjectName(QStringLiteral("storyDeleteDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setMessage(mavuStoryText("История будет удалена из ленты и архива."));
  dialog->addButton(mavuStoryText("Отмена"), MavuButton::Kind::Outlined, QDialog::Rejected);
  dialog->addButton(mavuStoryText("Удалить"), MavuButton::Kind::Filled, QDialog::Accepted);
  QPointer<MavuStoryViewer> self(this);
  connect(dialog, &QDialog::finished, this, [self](int result) {
    if (!self) return;
    // Cancelling and dismissing the dialog both end here, and the story goes on.
    if (result != QDialog::Accepted) {
      self->_state->hold(false);
      return;
    }
    mavuLaunch(self.data(), self->_state->deleteCurrent(), "story delete");
  });
  dialog->open();
}

// The single way out for the close button, Escape and the state's own request. The flag is set
// first, so a second call, even one caused by closing the state, does nothing and closed is
// emitted once.
void MavuStoryViewer::finish() {
  if (_finished) return;
  _finished = true;
  _state->close();
  delete _video;
  Q_EMIT closed();
}

MavuStoryViewer* mavuOpenStoryViewer(QWidget* from, QList<StoryRecord> stories, int index,
                                     MavuStoryViewerActions actions) {
  MavuPageStack* stack = MavuPageStack::of(from);
  // Without a page stack around `from` nothing is created, and callers have to expect null.
  if (!stack) return nullptr;
  auto* viewer = new MavuStoryViewer(std::move(stories), index, std::move(actions));
  QPointer<MavuPageStack> where(stack);
  // The stack is held through a QPointer because it may be gone before the viewer reports that it
  // closed.
  QObject::connect(viewer, &MavuStoryViewer::closed, viewer, [where, viewer] {
    if (where) where->close(viewer);
  });
  // Not while a delete runs: its answer decides.
  new MavuBackGuard(viewer, [viewer] {
    if (viewer->state().deleting()) return false;
    // Going back does not pass through finish() here, so the state is closed on the spot.
    viewer->state().close();
    return true;
  });
  // Pushed last, once the closed signal and the back guard are in place.
  stack->push(viewer);
  return viewer;
}
