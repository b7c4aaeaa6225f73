/*
 * Shows a video held in memory as a muted backdrop for input, with a spinner while it loads and a
 * text if it fails. The state object owns loading and the player, and its change signal drives
 * what is visible here. Where a video view is available, opening waits for that view's render
 * context. Visibility and window state are passed on to the state as one foreground flag.
 */
#include "screens/stories/story_video_preview.h"

#include <QtGui/QPainter>

#include "screens/stories/mavu_story_texts.h"
#include "services/media_player/mavu_video_view.h"
#include "services/stories/mavu_story_filters.h"
#include "services/stories/mavu_story_video_preview_state.h"
#include "widgets/common/mavu_circular_progress.h"

StoryVideoPreview::StoryVideoPreview(QByteArray bytes, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("storyVideoPreview"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  const QWidget* top = parent ? parent->window() : nullptr;
  // With no parent there is no window to ask yet, so the preview counts as foreground until a show
  // or hide event reports otherwise.
  const bool foreground = !top || !(top->windowState() & Qt::WindowMinimized);
  const bool picture = MavuVideoView::available();
  // Held waits for the open call connected below. Without a video view that signal would never
  // come, so the state opens at once.
  _state = new MavuStoryVideoPreviewState(std::move(bytes), foreground,
                                          picture ? MavuStoryVideoPreviewState::Opening::Held
                                                  : MavuStoryVideoPreviewState::Opening::AtOnce,
                                          this);
  if (picture && _state->player()) {
    _video = new MavuVideoView(_state->player(), this);
    // Opened once the picture has its output: made on the view's first paint.
    connect(_video, &MavuVideoView::renderContextMade, _state, &MavuStoryVideoPreviewState::open);
    _video->setObjectName(QStringLiteral("storyVideoPreviewPicture"));
    _video->setAttribute(Qt::WA_TransparentForMouseEvents);
    _video->setPicture(MavuVideoView::Placement::Cover);
  }
  _spinner = new MavuCircularProgress(36, this);
  _spinner->setColour(QColor(Qt::white));
  connect(_state, &MavuStoryVideoPreviewState::changed, this, &StoryVideoPreview::refresh);
  refresh();
}

// Both objects are deleted by hand, since leaving them to the base class's child cleanup would not
// express the order they need.
StoryVideoPreview::~StoryVideoPreview() {
  if (_watched) _watched->removeEventFilter(this);
  // The picture lets go of the player before the player goes.
  delete _video;
  _video = nullptr;
  delete _state;
}

const QByteArray& StoryVideoPreview::bytes() const { return _state->bytes(); }

// Without a video view the name is only remembered; otherwise the filter is turned into a video
// pass and set along with the cover placement.
void StoryVideoPreview::setFilter(const QString& name) {
  if (name == _filter && _video) return;
  _filter = name;
  if (_video) {
    _video->setPicture(MavuVideoView::Placement::Cover,
                       mavu::stories::storyVideoPass(mavu::stories::storyViewerFilter(name)));
  }
}

void StoryVideoPreview::refresh() {
  const bool failed = _state->failed();
  if (_video) _video->setVisible(!failed);
  // The spinner covers only the time between creation and either readiness or failure.
  _spinner->setVisible(!failed && !_state->ready());
  update();
}

void StoryVideoPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (_state->failed()) {
    p.setPen(Qt::white);
    p.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignCenter | Qt::TextWordWrap,
               mavuStoryText("Не удалось открыть предпросмотр видео"));
  }
}

void StoryVideoPreview::resizeEvent(QResizeEvent*) {
  if (_video) _video->setGeometry(rect());
  const QSize spinner = _spinner->sizeHint();
  // Centres the spinner: a hint 36 wide in a width of 200 puts its left edge at 82.
  _spinner->setGeometry(
      QRect(QPoint((width() - spinner.width()) / 2, (height() - spinner.height()) / 2), spinner));
}

void StoryVideoPreview::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The top-level window can differ between shows if the widget was reparented, so the filter
  // moves from the old window to the new one.
  if (QWidget* w = window(); w != _watched) {
    if (_watched) _watched->removeEventFilter(this);
    _watched = w;
    _watched->installEventFilter(this);
  }
  updateForeground();
}

void StoryVideoPreview::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  updateForeground();
}

// Only observes the window: the event goes on to the base class, whose answer is returned.
bool StoryVideoPreview::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _watched && (event->type() == QEvent::WindowStateChange ||
                              event->type() == QEvent::Hide || event->type() == QEvent::Show)) {
    updateForeground();
  }
  return QWidget::eventFilter(watched, event);
}

// Foreground needs all three: this widget visible, its window visible and the window not
// minimized. A minimized window can still count as visible, hence the separate check.
void StoryVideoPreview::updateForeground() {
  const QWidget* w = window();
  _state->setForeground(isVisible() && w->isVisible() && !(w->windowState() & Qt::WindowMinimized));
}
