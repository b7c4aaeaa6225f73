/*
 * Paints photos as a grid of square tiles in a single widget, without a child widget per photo.
 * Painting, hit testing, scrolling and accessibility all take their geometry from tileRect().
 * Painting draws what the image loader has cached and requests what is missing; the reply repaints
 * its tile, which then looks in the cache again. Mouse and keyboard move the current tile through
 * setCurrent() and show a photo through open(), while the accessible classes present each tile to
 * screen readers as a button.
 */
#include "widgets/common/mavu_photo_gallery.h"

#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QScrollArea>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/mavu_launch.h"
#include "services/appearance/mavu_image_loader.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_photo_viewer.h"

namespace {

// The cache lookup and the load both use the request built here, so they ask for the same picture
// at the same size.
MavuImageRequest tileRequest(const QString& link) {
  return MavuImageRequest{QUrl(link), MavuImageFit::Width, ProfilePhotoGallery::kTilePixels, {}};
}

constexpr int kEmptyHeight = 120;

// `index` counts from 0 but is read out from 1: index 2 of 5 photos is announced as 3 of 5.
QString tileName(int index, qsizetype count) {
  return QStringLiteral("Открыть фото ") + QString::number(index + 1) + QStringLiteral(" из ") +
         QString::number(count);
}

// One painted tile as assistive technology sees it: a button named after its
// place that opens the viewer there.
class GalleryTileAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  GalleryTileAccessible(ProfilePhotoGallery* gallery, int index)
      : _gallery(gallery), _index(index) {}

  // The QPointer turns null when the gallery is destroyed, so a tile interface that outlives it
  // reports itself invalid instead of reaching into freed memory.
  bool isValid() const override { return _gallery && _index < _gallery->photos().size(); }
  // A tile has no QObject behind it, which is why GalleryAccessible registers and deletes its
  // interface by id.
  QObject* object() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(_gallery.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !isValid()) return {};
    return tileName(_index, _gallery->photos().size());
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect local = _gallery->tileRect(_index);
    // Accessibility clients work in screen coordinates, so the tile's corner is mapped from the
    // widget to the screen.
    return QRect(_gallery->mapToGlobal(local.topLeft()), local.size());
  }
  QAccessible::Role role() const override { return QAccessible::Button; }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.focusable = true;
    // The keyboard focus belongs to the gallery widget; its current tile is the one reported as
    // focused.
    state.focused = isValid() && _gallery->hasFocus() && _gallery->current() == _index;
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast is needed because the class has two bases: a plain `this` turned into void* would
    // not point to the action part.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (isValid() && name == pressAction()) _gallery->open(_index);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<ProfilePhotoGallery> _gallery;
  int _index;
};

// The grid as a whole: one child per tile.
class GalleryAccessible : public QAccessibleWidget {
 public:
  explicit GalleryAccessible(ProfilePhotoGallery* gallery)
      : QAccessibleWidget(gallery, QAccessible::Grouping) {}
  ~GalleryAccessible() override {
    // The tile interfaces have no object whose end would remove them, so they are deleted here by
    // id. An id of 0 marks a slot that was never filled.
    for (QAccessible::Id id : _tiles) {
      if (id) QAccessible::deleteAccessibleInterface(id);
    }
  }

  int childCount() const override { return int(gallery()->photos().size()); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    // Interfaces are made on demand and then reused. Asking for child 4 first grows the list to 5
    // ids, of which the first four stay 0 until they are wanted.
    if (_tiles.size() <= std::size_t(index)) _tiles.resize(std::size_t(index) + 1);
    if (!_tiles[std::size_t(index)]) {
      _tiles[std::size_t(index)] =
          QAccessible::registerAccessibleInterface(new GalleryTileAccessible(gallery(), index));
    }
    return QAccessible::accessibleInterface(_tiles[std::size_t(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (std::size_t i = 0; i < _tiles.size(); ++i) {
      // The comparison is by pointer, which works because child() hands out the same registered
      // interface each time.
      if (_tiles[i] && QAccessible::accessibleInterface(_tiles[i]) == child) return int(i);
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // The point arrives in screen coordinates, while tileRect() works in those of the widget.
    const QPoint local = gallery()->mapFromGlobal(QPoint(x, y));
    for (int i = 0; i < childCount(); ++i) {
      if (gallery()->tileRect(i).contains(local)) return child(i);
    }
    return nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    return gallery()->hasFocus() ? child(gallery()->current()) : nullptr;
  }

 private:
  ProfilePhotoGallery* gallery() const { return static_cast<ProfilePhotoGallery*>(widget()); }

  mutable std::vector<QAccessible::Id> _tiles;
};

QAccessibleInterface* galleryAccessible(const QString& className, QObject* object) {
  // Qt asks an installed factory about other classes as well; null leaves those to the other
  // factories.
  if (className == QLatin1String("ProfilePhotoGallery") && object && object->isWidgetType())
    return new GalleryAccessible(static_cast<ProfilePhotoGallery*>(object));
  return nullptr;
}

}  // namespace

ProfilePhotoGallery::ProfilePhotoGallery(QStringList photos, QWidget* parent)
    : QWidget(parent), _photos(std::move(photos)) {
  // A static initialiser runs once, so only the first gallery installs the factory.
  static const bool accessible = [] {
    QAccessible::installFactory(galleryAccessible);
    return true;
  }();
  Q_UNUSED(accessible);
  setFocusPolicy(_photos.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Without this flag a layout would not ask heightForWidth(), and the grid's height could not
  // follow its width.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setCurrent(0);
}

// n columns hold n tiles and n - 1 gaps, so one gap is added to the width and each column counts
// as a tile plus a gap. Rounding up makes tiles narrower than the limit, never wider, and at least
// one column remains even at width 0.
int ProfilePhotoGallery::columnsFor(int width) const {
  // As many columns as keep every tile at most kMaxTile wide.
  return std::max(1, int(std::ceil(double(width + kGap) / double(kMaxTile + kGap))));
}

int ProfilePhotoGallery::columns() const { return columnsFor(width()); }

int ProfilePhotoGallery::heightForWidth(int width) const {
  if (_photos.isEmpty()) return kEmptyHeight;
  const int cols = columnsFor(width);
  const double side = double(width - kGap * (cols - 1)) / cols;
  // Rounds up, so a part-filled last row counts: 7 photos in 3 columns give (7 + 2) / 3 = 3 rows.
  const int rows = int((_photos.size() + cols - 1) / cols);
  return int(std::ceil(rows * side + (rows - 1) * kGap));
}

QSize ProfilePhotoGallery::sizeHint() const { return {360, heightForWidth(360)}; }

// Positions are worked out in fractions and rounded only at the end, so rounding errors don't add
// up along a row. With 3 columns, index 7 lies in row 2, column 1, both counted from 0.
QRect ProfilePhotoGallery::tileRect(int index) const {
  const int cols = columns();
  const double side = double(width() - kGap * (cols - 1)) / cols;
  const int row = index / cols;
  const int column = index % cols;
  return QRectF(column * (side + kGap), row * (side + kGap), side, side).toRect();
}

int ProfilePhotoGallery::tileAt(QPoint point) const {
  for (int index = 0; index < _photos.size(); ++index) {
    if (tileRect(index).contains(point)) return index;
  }
  // The point lies in a gap or beyond the last tile.
  return -1;
}

void ProfilePhotoGallery::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The wanted height depends on the width, so the layout has to ask for it again.
  updateGeometry();
}

void ProfilePhotoGallery::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (_photos.isEmpty()) {
    painter.setPen(MavuColors::muted());
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("В профиле пока нет фотографий"));
    return;
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Only tiles the paint reaches: in a scroll area that is the viewport, so
  // pictures are asked for as they come near it.
  const QRect exposed = event->rect();
  for (int index = 0; index < _photos.size(); ++index) {
    const QRect tile = tileRect(index);
    if (!tile.intersects(exposed)) continue;
    QPainterPath clip;
    clip.addRoundedRect(QRectF(tile), 10, 10);
    painter.save();
    painter.setClipPath(clip);
    painter.fillRect(tile, MavuColors::card());
    const MavuImageRequest request = tileRequest(_photos[index]);
    const std::optional<QImage> picture = MavuImageLoader::instance().cached(request);
    if (picture && !picture->isNull()) {
      // Cropped to cover the square.
      const QSizeF size =
          QSizeF(picture->size()).scaled(tile.size(), Qt::KeepAspectRatioByExpanding);
      // The scaled picture is centred and the clip path cuts the overhang: 400 x 200 on a 100 tile
      // becomes 200 x 100 and loses 50 on each side.
      const QRectF target(QPointF(tile.center()) - QPointF(size.width() / 2, size.height() / 2),
                          size);
      painter.drawImage(target, *picture);
    } else if (_broken.contains(index)) {
      mavuPaintIcon(painter, QRectF(tile.center() - QPointF(14, 14), QSizeF(28, 28)),
                    QStringLiteral("broken_image"), MavuColors::muted());
    } else if (!_requested.contains(index)) {
      // Marked before the request, so that repaints during the load don't ask again, and a reply
      // that came at once would still find the mark to remove.
      _requested.insert(index);
      MavuImageLoader::instance().request(request, this, [this, index](const QImage& image) {
        _requested.remove(index);
        // A failed photo is not asked for again, because _broken is checked before the branch that
        // makes requests. The cache is checked earlier still, so a picture found there wins.
        if (image.isNull()) _broken.insert(index);
        update(tileRect(index));
      });
    }
    // Drawn before restore(), while the clip is still set, so the shade keeps to the rounded
    // corners.
    if (index == _pressed) painter.fillRect(tile, QColor(0, 0, 0, 40));
    painter.restore();
    if (index == _current && hasFocus()) {
      painter.setPen(QPen(MavuColors::primary(), 3));
      painter.setBrush(Qt::NoBrush);
      // Half of the 3 wide pen falls on each side of its line; moving the line in by 1.5 keeps the
      // ring inside the tile.
      painter.drawRoundedRect(QRectF(tile).adjusted(1.5, 1.5, -1.5, -1.5), 10, 10);
    }
  }
}

void ProfilePhotoGallery::setCurrent(int index) {
  if (_photos.isEmpty()) return;
  // Clamping lets the key handler pass plain sums: with 7 photos in 3 columns, Down from index 5
  // asks for 8 and gets 6.
  _current = std::clamp(index, 0, int(_photos.size()) - 1);
  setAccessibleName(tileName(_current, _photos.size()));
  // The widget focus doesn't change when the current tile does, so screen readers have to be told
  // which child has it now.
  if (hasFocus() && QAccessible::isActive()) {
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(_current);
    QAccessible::updateAccessibility(&focus);
  }
  // Keep the current tile in view when the keyboard moves it.
  for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
      const QRect tile = tileRect(_current);
      // The last two arguments are margins around the tile's centre; a full tile each way covers
      // the tile and half a tile beyond it. Only the nearest scroll area is moved.
      scroll->ensureVisible(mapTo(scroll->widget(), tile.center()).x(),
                            mapTo(scroll->widget(), tile.center()).y(), tile.width(),
                            tile.height());
      break;
    }
  }
  update();
}

void ProfilePhotoGallery::open(int index) {
  // In an empty gallery every index is out of range, so this also covers Return pressed without
  // photos.
  if (index < 0 || index >= _photos.size()) return;
  MavuPhotoViewerOptions options;
  options.showThumbnails = _showThumbnails;
  mavuLaunch(this, showMavuNetworkPhotoViewer(this, index, _photos, options), "Photo viewer");
}

void ProfilePhotoGallery::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // A press in a gap gives -1 and leaves the current tile as it is.
  _pressed = tileAt(event->position().toPoint());
  if (_pressed >= 0) {
    setFocus(Qt::MouseFocusReason);
    setCurrent(_pressed);
  }
}

void ProfilePhotoGallery::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  // The pressed tile is forgotten before anything opens, so its shade goes in every case. The
  // photo opens only if the release lands on the tile that was pressed; dragging away cancels.
  const int pressed = std::exchange(_pressed, -1);
  update();
  if (pressed >= 0 && pressed == tileAt(event->position().toPoint())) open(pressed);
}

void ProfilePhotoGallery::keyPressEvent(QKeyEvent* event) {
  // Up and Down move by one row at the present width, so the step changes when the gallery is
  // resized. Left and Right move by one photo and run on across row ends.
  const int cols = columns();
  switch (event->key()) {
    case Qt::Key_Left:
      setCurrent(_current - 1);
      break;
    case Qt::Key_Right:
      setCurrent(_current + 1);
      break;
    case Qt::Key_Up:
      setCurrent(_current - cols);
      break;
    case Qt::Key_Down:
      setCurrent(_current + cols);
      break;
    case Qt::Key_Home:
      setCurrent(0);
      break;
    case Qt::Key_End:
      setCurrent(int(_photos.size()) - 1);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      open(_current);
      break;
    default:
      // The base class ignores keys it has no use for, which lets them travel on to the parent.
      QWidget::keyPressEvent(event);
      return;
  }
}
