/*
 * Records pointer drags as lists of points and turns them into an on-screen picture and a PNG. A
 * press opens a stroke, moves extend the last one and a release ends it, each step working on the
 * same stroke list. One painting routine serves both the screen and the export, so the two show
 * the same lines. The dialog wraps the area with buttons and colour swatches, and it stores the
 * PNG before it accepts, so a result exists only after a successful save.
 */
#include "screens/stories/story_drawing_dialog.h"

#include <QtCore/QBuffer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "screens/stories/mavu_story_layers.h"
#include "screens/stories/mavu_story_texts.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"

StoryDrawingArea::StoryDrawingArea(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("storyDrawingArea"));
  setMinimumSize(200, 300);
}

// The list is built on first use and lives on, so returning a reference is sound. Its order is the
// order of the swatches, which find their colour by index.
const QList<QColor>& StoryDrawingArea::palette() {
  // White, pink A200, amber 500, light blue A200, lime A200.
  static const QList<QColor> colours = {QColor(0xFFFFFFFFu), QColor(0xFFFF4081u),
                                        QColor(0xFFFFC107u), QColor(0xFF40C4FFu),
                                        QColor(0xFFEEFF41u)};
  return colours;
}

// The colour belongs to the area, not to a stroke, so a change also repaints the lines already
// drawn.
void StoryDrawingArea::setColour(const QColor& colour) {
  _colour = colour;
  update();
}

void StoryDrawingArea::clear() {
  _strokes.clear();
  // Ends a drag still in progress: later moves are ignored until the next press starts a new
  // stroke.
  _drawing = false;
  update();
}

void StoryDrawingArea::panStart(QPointF at) {
  _strokes.append({at});
  _drawing = true;
  update();
}

// Moves with no open stroke are dropped, which also keeps last() from being called on an empty
// list.
void StoryDrawingArea::panUpdate(QPointF at) {
  if (!_drawing || _strokes.isEmpty()) return;
  _strokes.last().append(at);
  update();
}

void StoryDrawingArea::panEnd() { _drawing = false; }

void StoryDrawingArea::paintStrokes(QPainter& painter) const {
  painter.setRenderHint(QPainter::Antialiasing);
  // Six logical units wide; under the export's scale of 2 the same pen covers 12 pixels.
  QPen pen(_colour, 6);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  for (const QList<QPointF>& stroke : _strokes) {
    // A tap without movement leaves no mark.
    if (stroke.size() < 2) continue;
    QPainterPath path(stroke.first());
    for (qsizetype i = 1; i < stroke.size(); ++i) path.lineTo(stroke.at(i));
    painter.drawPath(path);
  }
}

void StoryDrawingArea::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QPainterPath clip;
  clip.addRoundedRect(rect(), 20, 20);
  p.setClipPath(clip);
  // The faint backdrop and the rounded clip are applied here and not in paintStrokes, so neither
  // reaches the PNG.
  p.fillRect(rect(), QColor(255, 255, 255, 18));
  paintStrokes(p);
}

QByteArray StoryDrawingArea::exportPng() const {
  // An area of 300 by 400 gives an image of 600 by 800. The painter is scaled to match, so strokes
  // keep their logical coordinates.
  QImage image(size() * 2, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The inner scope destroys the painter, and so finishes painting, before the image is encoded.
    QPainter p(&image);
    p.scale(2, 2);
    paintStrokes(p);
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

void StoryDrawingArea::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) panStart(event->position());
}

void StoryDrawingArea::mouseMoveEvent(QMouseEvent* event) { panUpdate(event->position()); }

void StoryDrawingArea::mouseReleaseEvent(QMouseEvent*) { panEnd(); }

StoryDrawingDialog::StoryDrawingDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("storyDrawing"));
  setModal(true);
  setStyleSheet(QStringLiteral("#storyDrawing { background: #101018; }"));
  auto* column = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* close = new MavuIconButton(QStringLiteral("close"), mavuStoryText("Закрыть"), this);
  close->setColor(Qt::white);
  connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
  top->addWidget(close);
  QLabel* title = mavuStoryLabel(mavuStoryText("Рисунок"), this);
  title->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 17px;"));
  top->addWidget(title, 1);
  auto* erase = new MavuIconButton(QStringLiteral("delete"), mavuStoryText("Удалить"), this);
  erase->setObjectName(QStringLiteral("storyDrawingClear"));
  erase->setColor(Qt::white);
  top->addWidget(erase);
  auto* done = new QPushButton(mavuStoryText("Готово"), this);
  done->setObjectName(QStringLiteral("storyDrawingDone"));
  top->addWidget(done);
  column->addLayout(top);
  _area = new StoryDrawingArea(this);
  column->addWidget(_area, 1);
  // Connected only now because the erase button is created before the area it clears.
  connect(erase, &QAbstractButton::clicked, _area, &StoryDrawingArea::clear);
  connect(done, &QPushButton::clicked, this, &StoryDrawingDialog::save);
  auto* swatches = new QHBoxLayout;
  swatches->addStretch();
  QList<QPushButton*> buttons;
  for (const QColor& colour : StoryDrawingArea::palette()) {
    auto* swatch = new QPushButton(this);
    swatch->setFixedSize(32, 32);
    swatch->setAccessibleName(colour.name());
    buttons.append(swatch);
    swatches->addWidget(swatch);
  }
  // Restyles all swatches so that just the current colour carries the check mark. The button list
  // is captured by value because the click handlers keep copies of this lambda after the
  // constructor returns.
  const auto paint = [this, buttons] {
    for (qsizetype i = 0; i < buttons.size(); ++i) {
      const QColor colour = StoryDrawingArea::palette().at(i);
      const bool selected = colour == _area->colour();
      buttons[i]->setIcon(selected ? mavuIcon(QStringLiteral("check"), Qt::black) : QIcon());
      buttons[i]->setStyleSheet(
          QStringLiteral("QPushButton { background: %1; border-radius: 16px; border: none; }"
                         "QPushButton:focus { border: 2px solid #B890FF; }")
              .arg(colour.name()));
    }
  };
  for (qsizetype i = 0; i < buttons.size(); ++i) {
    connect(buttons[i], &QPushButton::clicked, this, [this, i, paint] {
      _area->setColour(StoryDrawingArea::palette().at(i));
      paint();
    });
  }
  // The area starts out white, so this first pass ticks the first swatch.
  paint();
  swatches->addStretch();
  column->addLayout(swatches);
}

void StoryDrawingDialog::save() {
  const QByteArray png = _area->exportPng();
  // If encoding yields nothing, the dialog stays open with its drawing and no result is set.
  if (png.isEmpty()) return;
  _result = png;
  accept();
}
