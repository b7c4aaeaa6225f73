/*
 * Draws a banner with a picture made in code and a button panel on frosted glass. The picture and
 * its blurred copy are made together on a worker thread, then handed to the widget on its own
 * thread, which repaints; until then the banner shows a plain gradient. The width alone decides
 * the layout: a wide banner carries the panel over the picture, a narrow one below it.
 * heightForWidth(), pictureRect() and panelRect() have to agree on that, as sizing, panel
 * placement and painting all build on them.
 */
#include "screens/music/mavu_music_hero.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFutureWatcher>
#include <QtCore/QPointer>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QHBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

#include "screens/music/mavu_music_texts.h"
#include "services/tour/mavu_tour_control.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_tour_targets.h"

namespace {

constexpr qreal kRadius = 22;
// The pictures are drawn at half the design size: the banner is at most 900 wide.
const QSize kDrawnSize(MavuMusicHero::kPictureWidth / 2, MavuMusicHero::kPictureHeight / 2);

// Both images travel as one result, so the blur always belongs to the picture shown with it.
struct Pictures {
  QImage picture;
  QImage blurred;
};

// Runs off the GUI thread: it works on QImage alone and gets the pose by value, so it touches
// nothing of the widget.
Pictures makeBoth(bool seated) {
  Pictures out;
  out.picture = MavuMusicHero::drawPicture(seated, kDrawnSize);
  // Sigma 16 at the design's scale is 8 on the half-size picture.
  out.blurred = MavuMusicHero::blurred(out.picture, 8);
  return out;
}

// One horizontal and one vertical box pass of radius r over premultiplied ARGB.
void boxPass(std::vector<quint32>& pixels, int width, int height, int radius, bool vertical) {
  const int lines = vertical ? width : height;
  const int length = vertical ? height : width;
  std::vector<quint32> line(static_cast<size_t>(length));
  for (int l = 0; l < lines; ++l) {
    const auto at = [&](int i) -> quint32& {
      const int x = vertical ? l : i;
      const int y = vertical ? i : l;
      return pixels[size_t(y) * size_t(width) + size_t(x)];
    };
    // The window still needs original values behind the position being written, so it reads from a
    // copy of the line.
    for (int i = 0; i < length; ++i) line[size_t(i)] = at(i);
    int sums[4] = {0, 0, 0, 0};
    const int window = 2 * radius + 1;
    const auto add = [&](int i, int sign) {
      const quint32 p = line[size_t(std::clamp(i, 0, length - 1))];
      sums[0] += sign * int((p >> 24) & 0xff);
      sums[1] += sign * int((p >> 16) & 0xff);
      sums[2] += sign * int((p >> 8) & 0xff);
      sums[3] += sign * int(p & 0xff);
    };
    for (int i = -radius; i <= radius; ++i) add(i, 1);
    for (int i = 0; i < length; ++i) {
      // All four channels are divided by the same window, so no colour can end up above its alpha
      // and the pixel stays validly premultiplied.
      at(i) = (quint32(sums[0] / window) << 24) | (quint32(sums[1] / window) << 16) |
              (quint32(sums[2] / window) << 8) | quint32(sums[3] / window);
      // The window slides after the write: the pixel entering on the right is added and the one
      // leaving on the left taken out, ready for i + 1.
      add(i + radius + 1, 1);
      add(i - radius, -1);
    }
  }
}

}  // namespace

MavuMusicHero::MavuMusicHero(bool seated, QWidget* parent) : QWidget(parent), _seated(seated) {
  setObjectName(QStringLiteral("musicHero"));
  setAccessibleName(mavuMusicText(QStringLiteral("Mavu Музыка. Музыка твоего настроения")));
  setMaximumWidth(kMaxWidth);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The panel is a plain child outside any layout of the banner; placePanel() sets its geometry on
  // each resize.
  _panel = new QWidget(this);
  _panel->setObjectName(QStringLiteral("musicHeroPanel"));
  auto* row = new QHBoxLayout(_panel);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(10);
  row->addStretch(1);
  _play = new MavuButton(mavuMusicText(QStringLiteral("Слушать")), MavuButton::Kind::Filled);
  _play->setObjectName(QStringLiteral("musicHeroPlay"));
  _play->setIcon(mavuIcon(QStringLiteral("play_arrow"), Qt::white));
  connect(_play, &QAbstractButton::clicked, this, &MavuMusicHero::playRequested);
  row->addWidget(_play);
  _catalog = new MavuButton(mavuMusicText(QStringLiteral("Каталог")), MavuButton::Kind::Outlined);
  _catalog->setObjectName(QStringLiteral("musicHeroCatalog"));
  _catalog->setIcon(mavuIcon(QStringLiteral("library_music"), Qt::white));
  // The panel is dark in every design, so its text stays light like the icon;
  // the design's outlined text would vanish on it in the light ones.
  _catalog->setStyleSheet(QStringLiteral("QPushButton { color: white; }"));
  connect(_catalog, &QAbstractButton::clicked, this, [this] {
    MavuTourTargets::record(this, MavuTourControl::catalog);
    Q_EMIT catalogRequested();
  });
  _catalogTarget = new MavuTourTarget(MavuTourControl::catalog, _catalog);
  row->addWidget(_catalogTarget);
  row->addStretch(1);
  makePictures();
}

// The old picture stays on screen until the new pose is drawn, so the banner does not flash empty.
void MavuMusicHero::setSeated(bool seated) {
  if (seated == _seated) return;
  _seated = seated;
  makePictures();
}

void MavuMusicHero::setPlayable(bool playable) { _play->setEnabled(playable); }

// Each call gets a number, and a result is taken only if no later call was made. If the pose
// changes twice quickly, the first drawing is dropped even when it finishes last. The counter
// needs no lock, as it is read and written on the widget's thread.
void MavuMusicHero::makePictures() {
  const int generation = ++_generation;
  auto* watcher = new QFutureWatcher<Pictures>(this);
  connect(watcher, &QFutureWatcher<Pictures>::finished, this, [this, watcher, generation] {
    // Placed before the check so that dropped results free their watcher too; deletion waits for
    // the event loop, so result() below is still valid.
    watcher->deleteLater();
    if (generation != _generation) return;
    const Pictures made = watcher->result();
    _picture = made.picture;
    _blurred = made.blurred;
    update();
    Q_EMIT picturesReady();
  });
  // The future is set after connecting, so that a run that ends at once can't finish unheard.
  watcher->setFuture(QtConcurrent::run(makeBoth, _seated));
}

bool MavuMusicHero::panelOverPicture() const {
  // The app has no text scaling of its own: the width alone decides.
  return width() >= kOverlayWidth;
}

int MavuMusicHero::panelHeight() const { return _panel->sizeHint().height(); }

// The rounding is the same as in pictureRect(), so a panel below the picture ends exactly at the
// banner's lower edge.
int MavuMusicHero::heightForWidth(int width) const {
  const int picture = int(std::lround(width * double(kPictureHeight) / kPictureWidth));
  return width >= kOverlayWidth ? picture : picture + panelHeight();
}

QSize MavuMusicHero::sizeHint() const { return {kMaxWidth, heightForWidth(kMaxWidth)}; }

QRect MavuMusicHero::pictureRect() const {
  const int h = int(std::lround(width() * double(kPictureHeight) / kPictureWidth));
  return {0, 0, width(), h};
}

// QRect::bottom() is the last row inside, hence the + 1. With a picture 300 high and a panel 60
// high, the overlaid panel starts at 299 - 8 - 60 + 1 = 232 and leaves 8 rows free below it; the
// other form starts at 300.
QRect MavuMusicHero::panelRect() const {
  const QRect picture = pictureRect();
  const int h = panelHeight();
  if (panelOverPicture()) {
    return {12, picture.bottom() - 8 - h + 1, width() - 24, h};
  }
  return {0, picture.bottom() + 1, width(), h};
}

void MavuMusicHero::placePanel() { _panel->setGeometry(panelRect()); }

void MavuMusicHero::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Layouts inside a scroll area do not ask for the height of a width: the
  // whole picture with its panel is the least height.
  const int wanted = heightForWidth(width());
  // Setting the minimum may bring another resize. The wanted height depends on the width and not
  // on the height, so that settles once the width does.
  if (minimumHeight() != wanted) setMinimumHeight(wanted);
  placePanel();
}

void MavuMusicHero::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath banner;
  banner.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  // Set before anything is drawn, so the gradient, picture and panel all get the banner's rounded
  // corners.
  painter.setClipPath(banner);
  QLinearGradient ground(0, 0, width(), height());
  ground.setColorAt(0, QColor(0xFF2A1F6B));
  ground.setColorAt(1, QColor(0xFF120C33));
  painter.fillRect(rect(), ground);
  const QRect picture = pictureRect();
  if (!_picture.isNull()) painter.drawImage(picture, _picture);
  const QRect panel = panelRect();
  if (!_blurred.isNull()) {
    // The panel shows the part of the blurred picture under it; below the
    // picture, its lowest band.
    const double scale = double(_blurred.width()) / std::max(1, picture.width());
    // Translates the panel into pixels of the smaller blurred image. If that is 100 wide and the
    // picture 800, the scale is 0.125 and x 12 becomes 1.5. One scale serves both axes because the
    // two images share their proportions.
    QRectF source(panel.x() * scale, panel.y() * scale, panel.width() * scale,
                  panel.height() * scale);
    if (!panelOverPicture()) {
      // A panel below the picture would map past the image's end; moving the rectangle up keeps
      // its size and takes the last rows.
      source.moveBottom(_blurred.height());
    }
    QPainterPath box;
    const qreal r = panelOverPicture() ? 16 : 0;
    box.addRoundedRect(QRectF(panel), r, r);
    painter.save();
    // Intersecting keeps the banner's own clip in force; replacing it would let the panel paint
    // over the rounded corners.
    painter.setClipPath(box, Qt::IntersectClip);
    painter.drawImage(QRectF(panel), _blurred, source);
    painter.restore();
  }
  // Drawn whether or not the blur is ready, so the light button texts have a dark ground from the
  // first paint.
  QLinearGradient veil(panel.topLeft(), panel.bottomLeft());
  veil.setColorAt(0, QColor(10, 8, 30, 110));
  veil.setColorAt(1, QColor(10, 8, 30, 180));
  const QColor line(255, 255, 255, 60);
  if (panelOverPicture()) {
    painter.setPen(QPen(line, 1));
    painter.setBrush(veil);
    // Half a unit inwards puts the 1 wide line on whole pixels instead of smearing it over two.
    painter.drawRoundedRect(QRectF(panel).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  } else {
    painter.fillRect(panel, veil);
    painter.setPen(QPen(line, 1));
    painter.drawLine(panel.topLeft(), panel.topRight());
  }
}

// Returns an image a quarter of the input's size on each side; the caller has to scale it up. A
// null picture gives a null image.
QImage MavuMusicHero::blurred(const QImage& picture, qreal sigma) {
  if (picture.isNull()) return {};
  // Three box passes approximate the Gaussian; they run on a quarter-size
  // copy (sigma / 4 there) and are drawn back up smoothly.
  const QImage small =
      picture
          .scaled(std::max(1, picture.width() / 4), std::max(1, picture.height() / 4),
                  Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
          .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const qreal s = sigma / 4;
  // The ideal box width for three passes is sqrt(12 * s * s / 3 + 1), and half of it is the
  // radius. Sigma 8 gives s = 2, a width of sqrt(17), about 4.12, and so radius 2, a window of 5
  // pixels. At least 1 keeps a tiny sigma from doing nothing.
  const int radius = std::max(1, int(std::lround(std::sqrt(12 * s * s / 3 + 1) / 2)));
  const int w = small.width();
  const int h = small.height();
  std::vector<quint32> pixels(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y) {
    // The cast relies on the conversion above to 32 bits a pixel. Rows are copied one by one, so
    // the buffer is packed whatever the image's stride.
    const auto* line = reinterpret_cast<const quint32*>(small.constScanLine(y));
    std::copy(line, line + w, pixels.begin() + qsizetype(y) * w);
  }
  for (int pass = 0; pass < 3; ++pass) {
    boxPass(pixels, w, h, radius, false);
    boxPass(pixels, w, h, radius, true);
  }
  QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < h; ++y) {
    std::copy(pixels.begin() + qsizetype(y) * w, pixels.begin() + qsizetype(y + 1) * w,
              reinterpret_cast<quint32*>(out.scanLine(y)));
  }
  return out;
}

// Every measure is a fraction of the size, so the scene can be drawn at any scale. Horizontal
// anchors come from the width, but the figure's own proportions from the height alone, which keeps
// it from stretching in a wider picture.
QImage MavuMusicHero::drawPicture(bool seated, QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = size.width();
  const qreal h = size.height();
  QLinearGradient sky(0, 0, w, h);
  sky.setColorAt(0, QColor(0xFF3B2A8F));
  sky.setColorAt(0.55, QColor(0xFF24185E));
  sky.setColorAt(1, QColor(0xFF0F0B2E));
  // A new QImage starts with undefined pixels; this opaque fill covers them all and must come
  // first.
  p.fillRect(image.rect(), sky);
  // A warm stage light behind the player.
  QRadialGradient light(QPointF(w * 0.68, h * 0.42), h * 0.7);
  light.setColorAt(0, QColor(255, 160, 220, 120));
  light.setColorAt(1, QColor(255, 160, 220, 0));
  p.fillRect(image.rect(), light);
  // Sound waves on the left.
  p.setBrush(Qt::NoBrush);
  for (int i = 0; i < 5; ++i) {
    p.setPen(QPen(QColor(184, 144, 255, 90 - i * 14), h * 0.012));
    const qreal r = h * (0.16 + 0.09 * i);
    // Angles count in sixteenths of a degree: from -60 over 120 degrees, so each arc opens evenly
    // around the rightward axis. Alpha falls from 90 to 34 as the radius grows from 0.16 to 0.52
    // of the height.
    p.drawArc(QRectF(w * 0.22 - r, h * 0.5 - r, 2 * r, 2 * r), -60 * 16, 120 * 16);
  }
  // The player: a figure in outline, seated on a stool or standing.
  const QColor body(0xFF171036);
  const QPointF head(w * 0.66, seated ? h * 0.3 : h * 0.2);
  const qreal headR = h * 0.07;
  p.setPen(Qt::NoPen);
  p.setBrush(body);
  p.drawEllipse(head, headR, headR);
  QPainterPath torso;
  // Shoulders hang on the head and the guitar on the hips, so changing the pose moves the parts
  // together. Seated, the head is at 0.3 and the shoulders at 0.3 + 0.07 * 1.3 = 0.391 of the
  // height.
  const qreal shoulders = head.y() + headR * 1.3;
  const qreal hips = seated ? h * 0.66 : h * 0.62;
  torso.moveTo(head.x() - h * 0.11, shoulders);
  torso.lineTo(head.x() + h * 0.11, shoulders);
  torso.lineTo(head.x() + h * 0.08, hips);
  torso.lineTo(head.x() - h * 0.08, hips);
  torso.closeSubpath();
  p.drawPath(torso);
  p.setPen(QPen(body, h * 0.06, Qt::SolidLine, Qt::RoundCap));
  if (seated) {
    p.drawLine(QPointF(head.x() - h * 0.05, hips), QPointF(head.x() - h * 0.2, hips + h * 0.02));
    p.drawLine(QPointF(head.x() - h * 0.2, hips + h * 0.02),
               QPointF(head.x() - h * 0.22, h * 0.92));
    p.drawLine(QPointF(head.x() + h * 0.05, hips), QPointF(head.x() - h * 0.1, hips + h * 0.03));
    p.drawLine(QPointF(head.x() - h * 0.1, hips + h * 0.03), QPointF(head.x() - h * 0.1, h * 0.92));
    // The stool comes after the legs and so lies over them.
    p.setPen(QPen(QColor(0xFF2A1F55), h * 0.025));
    p.drawLine(QPointF(head.x() - h * 0.02, hips + h * 0.02),
               QPointF(head.x() - h * 0.02, h * 0.95));
    p.drawLine(QPointF(head.x() - h * 0.1, hips + h * 0.02),
               QPointF(head.x() + h * 0.1, hips + h * 0.02));
  } else {
    p.drawLine(QPointF(head.x() - h * 0.05, hips), QPointF(head.x() - h * 0.09, h * 0.95));
    p.drawLine(QPointF(head.x() + h * 0.05, hips), QPointF(head.x() + h * 0.09, h * 0.95));
  }
  // The guitar across the body: body of two circles, neck and head.
  const QPointF guitar(head.x() - h * 0.02, hips - h * 0.1);
  QLinearGradient wood(guitar - QPointF(h * 0.15, h * 0.15), guitar + QPointF(h * 0.15, h * 0.15));
  wood.setColorAt(0, QColor(0xFFFFB36B));
  wood.setColorAt(1, QColor(0xFFB8476E));
  p.setPen(Qt::NoPen);
  p.setBrush(wood);
  p.drawEllipse(guitar + QPointF(-h * 0.06, h * 0.03), h * 0.13, h * 0.12);
  p.drawEllipse(guitar + QPointF(h * 0.07, -h * 0.04), h * 0.1, h * 0.09);
  p.setBrush(QColor(0xFF1A1030));
  p.drawEllipse(guitar, h * 0.035, h * 0.035);
  p.setPen(QPen(QColor(0xFF5A2C2C), h * 0.03, Qt::SolidLine, Qt::RoundCap));
  const QPointF neckEnd = guitar + QPointF(h * 0.42, -h * 0.26);
  p.drawLine(guitar + QPointF(h * 0.1, -h * 0.06), neckEnd);
  p.setPen(QPen(QColor(0xFF2A1420), h * 0.05, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(neckEnd, neckEnd + QPointF(h * 0.05, -h * 0.03));
  // Notes drifting up.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 170));
  const QPointF notes[] = {{w * 0.86, h * 0.22}, {w * 0.9, h * 0.4}, {w * 0.8, h * 0.12}};
  for (const QPointF& note : notes) {
    p.drawEllipse(note, h * 0.018, h * 0.014);
    p.fillRect(QRectF(note.x() + h * 0.014, note.y() - h * 0.07, h * 0.006, h * 0.07),
               QColor(255, 255, 255, 170));
  }
  // The painter must be done with the image before it is returned, since `p` itself lives on until
  // the function has left.
  p.end();
  return image;
}
