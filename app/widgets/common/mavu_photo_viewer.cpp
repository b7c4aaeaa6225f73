/*
 * Shows one picture of a list at a time on black, with the controls laid over it. A change of
 * picture, whether by button, key, swipe or thumbnail, ends in select(), which resets the zoom,
 * starts a new load and brings the controls into line with the index. Painting, wheel zoom and
 * dragging share the scale and the offset from the window's centre, and pictureRect() turns these
 * into the rectangle that is drawn. The offset is clamped whenever zoom, drag or window size
 * changes it or its limits. The coroutine at the end puts the viewer on a page stack and waits for
 * it to close.
 */
#include "widgets/common/mavu_photo_viewer.h"

#include <QtCore/QPointer>
#include <QtCore/QPropertyAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "services/appearance/mavu_image_loader.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_cover_rect.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"

namespace {

const QColor kTranslucent(0, 0, 0, 150);

// A dark translucent rounded box for the viewer's controls.
class DarkBox : public QWidget {
 public:
  explicit DarkBox(qreal radius) : _radius(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kTranslucent);
    painter.drawRoundedRect(QRectF(rect()), _radius, _radius);
  }

 private:
  qreal _radius;
};

// One item of the thumbnail strip: the picture cropped to cover, 64 wide.
class Thumb : public QAbstractButton {
 public:
  Thumb(const QString& link, QList<std::pair<QByteArray, QByteArray>> headers) {
    setFocusPolicy(Qt::NoFocus);
    setCheckable(true);
    setFixedSize(MavuPhotoViewer::kThumbWidth, 58);
    MavuImageLoader::instance().request(
        MavuImageRequest{QUrl(link), MavuImageFit::Width, MavuPhotoViewer::kTilePixels,
                         std::move(headers)},
        this, [this](const QImage& image) {
          // A failed load arrives as a null image, so _done is what tells "failed" from "still
          // loading". Until the answer comes only the border is painted, with no broken-picture
          // icon.
          _image = image;
          _done = true;
          update();
        });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The 3 px inset on every side leaves a 58 by 52 box in the 64 by 58 button. Two neighbours
    // therefore show 6 px apart although the strip's layout has no spacing.
    const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
    QPainterPath clip;
    clip.addRoundedRect(box, 8, 8);
    painter.save();
    painter.setClipPath(clip);
    if (!_image.isNull()) {
      painter.drawImage(mavuCoverRect(_image.size(), box), _image);
    } else if (_done) {
      mavuPaintIcon(painter, QRectF(box.center() - QPointF(10, 10), QSizeF(20, 20)),
                    QStringLiteral("broken_image"), QColor(255, 255, 255, 150));
    }
    // The clip has to go before the border is drawn. The pen is centred on the edge of the box, so
    // the clip would cut off its outer half.
    painter.restore();
    QColor border(255, 255, 255, isChecked() ? 255 : 90);
    painter.setPen(QPen(border, isChecked() ? 2 : 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, 8, 8);
  }

 private:
  QImage _image;
  bool _done = false;
};

}  // namespace

// The members are initialised in the order the header declares them, so the index is clamped
// against the stored list, and the close button reads its tooltip from the stored options, not
// from the moved-from parameter. An empty list gives clamp(index, 0, 0), so the index is 0 with no
// picture behind it.
MavuPhotoViewer::MavuPhotoViewer(QStringList links, int index, MavuPhotoViewerOptions options,
                                 QWidget* parent)
    : QWidget(parent),
      _links(std::move(links)),
      _index(std::clamp(index, 0, std::max(0, int(_links.size()) - 1))),
      _options(std::move(options)),
      _close(new MavuIconButton(QStringLiteral("close"), _options.closeTooltip, this)) {
  setObjectName(QStringLiteral("photoViewer"));
  setFocusPolicy(Qt::StrongFocus);
  // This tells Qt not to clear the background first, so paintEvent() must cover the whole widget
  // itself. Its black fill does that.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // A list of another length cannot be matched to the pictures by index. Clearing it here lets the
  // strip below test only for an empty list before it indexes, and fall back to the full links.
  if (_options.thumbnailUrls.size() != _links.size()) _options.thumbnailUrls.clear();
  _close->setObjectName(QStringLiteral("viewerClose"));
  _close->setColor(Qt::white);
  connect(_close, &QAbstractButton::clicked, this, &MavuPhotoViewer::leave);

  const bool several = _links.size() > 1;
  // With a single picture and no attribution no controls are made. The pointers then stay null,
  // which is why updateControls() and resizeEvent() test them before use.
  if (several || _options.attribution) {
    _controls = new QWidget(this);
    auto* column = new QVBoxLayout(_controls);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (several) {
      auto* pill = new DarkBox(22);
      auto* row = new QHBoxLayout(pill);
      row->setContentsMargins(6, 2, 6, 2);
      _previous =
          new MavuIconButton(QStringLiteral("chevron_left"), QStringLiteral("Предыдущее фото"));
      _previous->setObjectName(QStringLiteral("viewerPrevious"));
      _previous->setColor(Qt::white);
      _next = new MavuIconButton(QStringLiteral("chevron_right"), QStringLiteral("Следующее фото"));
      _next->setObjectName(QStringLiteral("viewerNext"));
      _next->setColor(Qt::white);
      _counter = new QLabel;
      _counter->setObjectName(QStringLiteral("viewerCounter"));
      _counter->setTextFormat(Qt::PlainText);
      QPalette palette = _counter->palette();
      palette.setColor(QPalette::WindowText, Qt::white);
      _counter->setPalette(palette);
      row->addWidget(_previous);
      row->addWidget(_counter);
      row->addWidget(_next);
      connect(_previous, &QAbstractButton::clicked, this, [this] { step(-1); });
      connect(_next, &QAbstractButton::clicked, this, [this] { step(1); });
      column->addWidget(pill, 0, Qt::AlignHCenter);
      if (_options.showThumbnails) {
        _strip = new QScrollArea;
        _strip->setFocusPolicy(Qt::NoFocus);
        _strip->setObjectName(QStringLiteral("viewerThumbnails"));
        _strip->setFrameShape(QFrame::NoFrame);
        _strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _strip->setFixedHeight(58);
        _strip->setMaximumWidth(560);
        _strip->setStyleSheet(QStringLiteral("background: transparent;"));
        auto* items = new QWidget;
        auto* itemRow = new QHBoxLayout(items);
        itemRow->setContentsMargins(0, 0, 0, 0);
        // Without spacing or margins, item i starts at exactly i * kThumbWidth. centerThumbnail()
        // counts on this, so a gap added here must be added there too.
        itemRow->setSpacing(0);
        for (int item = 0; item < _links.size(); ++item) {
          const QString link =
              _options.thumbnailUrls.isEmpty() ? _links[item] : _options.thumbnailUrls[item];
          auto* thumb = new Thumb(link, _options.headers);
          thumb->setAccessibleName(QStringLiteral("Перейти к фото ") + QString::number(item + 1));
          connect(thumb, &QAbstractButton::clicked, this, [this, item] { select(item); });
          itemRow->addWidget(thumb);
          _thumbs.append(thumb);
        }
        // The row is handed over once it is filled, because the scroll area sizes its widget from
        // the size hint at this moment and is not set to resize it later.
        _strip->setWidget(items);
        column->addWidget(_strip, 0, Qt::AlignHCenter);
      }
    }
    if (_options.attribution) {
      _attributionBox = new DarkBox(14);
      _attributionBox->setMaximumWidth(560);
      auto* inside = new QVBoxLayout(_attributionBox);
      inside->setContentsMargins(12, 8, 12, 8);
      column->addWidget(_attributionBox, 0, Qt::AlignHCenter);
    }
  }
  load();
  updateControls();
}

// Starts loading the picture at the current index and drops the one before it, so the page is
// plain black until the answer comes. The link is read with value(), which gives an empty string
// instead of failing when the list is empty.
void MavuPhotoViewer::load() {
  _picture = QImage();
  _broken = false;
  const int shown = _index;
  // Only the picture on screen is decoded at full size.
  MavuImageLoader::instance().request(
      MavuImageRequest{QUrl(_links.value(_index)), MavuImageFit::Full, 0, _options.headers}, this,
      [this, shown](const QImage& image) {
        // An answer may come after the user has moved on. If picture 2 is still loading when the
        // index becomes 3, its answer finds shown = 2 and _index = 3 and is dropped, so it cannot
        // replace picture 3.
        if (shown != _index) return;
        _picture = image;
        _broken = image.isNull();
        update();
      });
}

void MavuPhotoViewer::updateControls() {
  if (_counter) {
    _counter->setText(QString::number(_index + 1) + QStringLiteral(" / ") +
                      QString::number(_links.size()));
    _counter->setAccessibleName(QStringLiteral("Фото ") + QString::number(_index + 1) +
                                QStringLiteral(" из ") + QString::number(_links.size()));
  }
  if (_previous) _previous->setEnabled(_index > 0);
  if (_next) _next->setEnabled(_index < _links.size() - 1);
  for (int item = 0; item < _thumbs.size(); ++item) {
    static_cast<QAbstractButton*>(_thumbs[item])->setChecked(item == _index);
  }
  if (_attributionBox) {
    QLayout* inside = _attributionBox->layout();
    // takeAt() hands the item over without deleting it or its widget, so both are deleted here.
    // The attribution is made anew for each index, and a null result leaves the box without a
    // control.
    while (QLayoutItem* item = inside->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    if (QWidget* made = _options.attribution(_index)) inside->addWidget(made);
  }
  if (_controls) {
    _controls->adjustSize();
    // New counter text or attribution can change the size of the controls while the window keeps
    // its own, so Qt would send no resize event. The null argument is fine only as long as
    // resizeEvent() ignores its parameter.
    resizeEvent(nullptr);
  }
}

void MavuPhotoViewer::select(int index) {
  // This is the range check for every caller. step(-1) on the first picture asks for -1 and
  // step(1) on the last asks for the list's size, and both end here with the zoom untouched.
  if (index == _index || index < 0 || index >= _links.size()) return;
  _scale = 1.0;
  _offset = {};
  _index = index;
  load();
  updateControls();
  update();
  centerThumbnail(true);
  Q_EMIT indexChanged(_index);
}

void MavuPhotoViewer::step(int delta) { select(_index + delta); }

void MavuPhotoViewer::leave() {
  // Inside a page stack the stack must take the page off. Anywhere else the viewer is an ordinary
  // widget and closes itself.
  if (MavuPageStack* stack = MavuPageStack::of(this)) {
    stack->close(this);
  } else {
    close();
  }
}

void MavuPhotoViewer::centerThumbnail(bool animate) {
  if (!_strip || !_strip->isVisible()) return;
  QScrollBar* bar = _strip->horizontalScrollBar();
  // Puts the middle of the current item in the middle of the strip. For index 5 and a viewport 320
  // wide that is 5.5 * 64 - 160 = 192. The clamp keeps the first and last items at the ends
  // instead of scrolling past them.
  const int target = std::clamp(
      int((_index + 0.5) * kThumbWidth - _strip->viewport()->width() / 2.0), 0, bar->maximum());
  if (!animate || mavuReducedMotion()) {
    bar->setValue(target);
    return;
  }
  auto* motion = new QPropertyAnimation(bar, "value", bar);
  motion->setDuration(180);
  motion->setEasingCurve(QEasingCurve::OutCubic);
  motion->setEndValue(target);
  motion->start(QAbstractAnimation::DeleteWhenStopped);
}

void MavuPhotoViewer::resizeEvent(QResizeEvent*) {
  _close->adjustSize();
  _close->move(width() - _close->width() - 16, 16);
  if (_controls) {
    // Leaves at least 12 px free on each side: in a window 400 wide the controls get at most 376.
    // The max() keeps the bound from going negative in a very narrow window.
    const QSize size = _controls->sizeHint().boundedTo(QSize(std::max(0, width() - 24), height()));
    _controls->setGeometry((width() - size.width()) / 2, height() - size.height() - 20,
                           size.width(), size.height());
    centerThumbnail(false);
  }
  // The room for dragging depends on the window size, so an offset that was valid before may now
  // be too large.
  clampOffset();
}

QRectF MavuPhotoViewer::pictureRect() const {
  if (_picture.isNull()) return {};
  // At scale 1 the picture fits the window whole, and a small one is enlarged to do so. A 4000 by
  // 3000 picture in a 1000 by 600 window becomes 800 by 600, and 1600 by 1200 at scale 2.
  const QSizeF fitted = QSizeF(_picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
  const QSizeF shown = fitted * _scale;
  const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + _offset;
  return {centre - QPointF(shown.width() / 2, shown.height() / 2), shown};
}

void MavuPhotoViewer::clampOffset() {
  const QRectF picture = pictureRect();
  if (picture.isNull()) {
    _offset = {};
    return;
  }
  // Half of what sticks out of the window is how far the centre may move. A picture 1600 wide in a
  // window 1000 wide may move 300 either way, so its edge never comes inside the window. A side
  // that fits has no spare and stays centred.
  const double spareX = std::max(0.0, (picture.width() - width()) / 2);
  const double spareY = std::max(0.0, (picture.height() - height()) / 2);
  _offset = {std::clamp(_offset.x(), -spareX, spareX), std::clamp(_offset.y(), -spareY, spareY)};
}

void MavuPhotoViewer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (!_picture.isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(), _picture);
  } else if (_broken) {
    mavuPaintIcon(painter, QRectF(QPointF(width() / 2.0 - 24, height() / 2.0 - 24), QSizeF(48, 48)),
                  QStringLiteral("broken_image"), QColor(255, 255, 255, 150));
  }
  if (hasFocus()) {
    // The focus ring of the page: the keys act on the picture.
    painter.setPen(QPen(QColor(255, 255, 255, 120), 2));
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
}

void MavuPhotoViewer::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      leave();
      return;
    case Qt::Key_Left:
      step(-1);
      return;
    case Qt::Key_Right:
      step(1);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void MavuPhotoViewer::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  // A set _dragLast means the left button is down, and mouseMoveEvent() acts on nothing else.
  _dragLast = event->position();
  // A swipe counts only at zoom 1.
  if (_scale < kSwipeScale) {
    _swipeStart = event->position();
  } else {
    _swipeStart.reset();
  }
}

void MavuPhotoViewer::mouseMoveEvent(QMouseEvent* event) {
  if (!_dragLast) return QWidget::mouseMoveEvent(event);
  if (_scale > kSwipeScale) {
    // The wheel can zoom in while the button is held after a press at zoom 1. Dropping the start
    // here makes such a drag only pan, so its release does not change the picture.
    _swipeStart.reset();
    _offset += event->position() - *_dragLast;
    clampOffset();
    update();
  }
  // Kept up to date even when nothing pans, so that zooming in during a press pans from the
  // pointer's latest place and not with a jump from where it was pressed.
  _dragLast = event->position();
}

void MavuPhotoViewer::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  _dragLast.reset();
  if (!_swipeStart) return;
  const QPointF delta = event->position() - *_swipeStart;
  _swipeStart.reset();
  // The move must be long enough and clearly sideways. 60 px across and 30 down passes, as 60 is
  // over both 48 and 45; with 45 down it fails against 67.5. Dragging to the right brings the
  // previous picture.
  if (std::abs(delta.x()) > kSwipeDistance && std::abs(delta.x()) > 1.5 * std::abs(delta.y())) {
    step(delta.x() >= 0 ? -1 : 1);
  }
}

void MavuPhotoViewer::wheelEvent(QWheelEvent* event) {
  // A usual wheel notch reports 120, so one notch is one step and multiplies the scale by 1.15.
  // Finer devices give fractions of a step, and the power makes these add up to the same zoom.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0 || _picture.isNull()) return;
  const double next =
      std::clamp(_scale * std::pow(1.15, steps), 1.0, std::max(1.0, _options.maxZoom));
  // Zoom about the pointer: the point under it stays put.
  const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + _offset;
  const QPointF focus = event->position();
  // The distance from pointer to centre grows by the same factor as the picture. With the centre
  // at x = 500, the pointer at 700 and the scale going from 1 to 1.15, the centre moves to 700 -
  // 230 = 470, an offset of -30. clampOffset() may still shift this near the picture's edges.
  const QPointF moved = focus + (centre - focus) * (next / _scale);
  _scale = next;
  _offset = moved - QPointF(width() / 2.0, height() / 2.0);
  clampOffset();
  update();
  event->accept();
}

QCoro::Task<> showMavuNetworkPhotoViewer(QWidget* from, int index, QStringList links,
                                         MavuPhotoViewerOptions options) {
  // The constructor would clamp a wrong index to the nearest picture. Here it opens nothing.
  if (links.isEmpty() || index < 0 || index >= links.size()) co_return;
  MavuPageStack* stack = from ? MavuPageStack::of(from) : nullptr;
  if (!stack) co_return;
  auto* viewer = new MavuPhotoViewer(std::move(links), index, std::move(options));
  // The task is kept and awaited last, so the focus and the opening animation are set before this
  // coroutine suspends for as long as the page is open.
  auto waiting = stack->pushAndWait(viewer);
  viewer->setFocus(Qt::OtherFocusReason);
  if (!mavuReducedMotion()) mavuRiseIn(viewer, 260, 0);
  co_await std::move(waiting);
}
