#include "screens/cinema/cinema_frame_gallery.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "services/appearance/mavu_image_loader.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_photo_viewer.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 90;

// One still: its preview once loaded, a film mark until then or when it fails.
class FrameTile : public QAbstractButton {
 public:
  FrameTile(const QString& preview, int index, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("cinemaFrame_%1").arg(index));
    setAccessibleName(QStringLiteral("Кадр %1").arg(index + 1));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kWidth, kHeight);
    const QUrl url(preview);
    if (MavuImageLoader::isUsableLink(url)) {
      QPointer<FrameTile> self(this);
      MavuImageLoader::instance().request(url, MavuImageLoader::previewSide(kWidth, 2), this,
                                          [self](const QImage& image) {
                                            if (!self) return;
                                            self->_image = image;
                                            self->update();
                                          });
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    painter.setClipPath(clip);
    painter.fillRect(rect(), MavuColors::card2());
    if (!_image.isNull()) {
      QSizeF size =
          QSizeF(_image.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatioByExpanding);
      QRectF target(QPointF(), size);
      target.moveCenter(QRectF(rect()).center());
      painter.drawImage(target, _image);
    } else {
      mavuPaintIcon(painter, QRectF(width() / 2.0 - 16, height() / 2.0 - 16, 32, 32),
                    QStringLiteral("movie"), CinemaColors::accent());
    }
    painter.setClipping(false);
    if (hasFocus()) {
      painter.setPen(QPen(CinemaColors::accent(), 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }
  }

 private:
  QImage _image;
};

}  // namespace

CinemaFrameGallery::CinemaFrameGallery(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("cinemaFrames"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  _status = new QLabel(this);
  _status->setTextFormat(Qt::PlainText);
  _status->setWordWrap(true);
  _status->setObjectName(QStringLiteral("cinemaFramesStatus"));
  column->addWidget(_status);
  _grid = new QWidget(this);
  new MavuFlowLayout(_grid, 10);
  column->addWidget(_grid);
}

void CinemaFrameGallery::setFrames(QList<MavuCinemaFrame> frames, const QString& status) {
  _frames = std::move(frames);
  for (QAbstractButton* old : _grid->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
    old->deleteLater();
  _status->setVisible(_frames.isEmpty());
  _status->setText(mavuCinemaFramesStatus(status, false));
  _status->setStyleSheet(QStringLiteral("color: %1;").arg(CinemaColors::muted().name()));
  QWidget* previous = nullptr;
  for (int i = 0; i < _frames.size(); ++i) {
    auto* tile = new FrameTile(_frames.at(i).preview, i, _grid);
    connect(tile, &QAbstractButton::clicked, this, [this, i] { open(i); });
    _grid->layout()->addWidget(tile);
    tile->show();
    if (previous) setTabOrder(previous, tile);
    previous = tile;
  }
}

void CinemaFrameGallery::open(int index) {
  if (index < 0 || index >= _frames.size()) return;
  QStringList links;
  for (const MavuCinemaFrame& frame : std::as_const(_frames)) links.append(frame.url);
  mavuLaunch(this, showMavuNetworkPhotoViewer(this, index, links), "cinema frames viewer");
}
