/*
 * Builds a waiting screen from three layers: the page background, a faint artwork with a gradient
 * veil over it, and a centred column with mark, texts and spinner. The layout manages the column
 * alone, while artwork and veil are stretched to the view on each resize. display() changes the
 * poster and the note; restyle() renews the colours at construction and on theme changes.
 */
#include "screens/cinema/cinema_player_loading_view.h"

#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "screens/cinema/cinema_picture.h"
#include "screens/cinema/cinema_player_views.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_icons.h"

namespace {

constexpr int kMark = 68;

// The rounded square with the white play mark.
class PlayMark : public QWidget {
 public:
  explicit PlayMark(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("cinemaLoadingMark"));
    // A fixed size lets the layout centre the square without stretching it.
    setFixedSize(kMark, kMark);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(CinemaColors::action());
    painter.drawRoundedRect(QRectF(rect()), 23, 23);
    const qreal side = 34;
    mavuPaintIcon(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                  QStringLiteral("play_arrow"), Qt::white);
  }
};

// The page background from 45 % at the top to whole at the bottom, over the
// artwork.
QGradientStops pageVeil() {
  // Both stops use the same colour, so the artwork fades into the background fully at the bottom
  // edge.
  QColor top = MavuColors::background();
  top.setAlphaF(0.45);
  return {{0, top}, {1, MavuColors::background()}};
}

// The font comes by value, so the caller's own stays as it was.
QFont sizedFont(QFont font, int pixels, QFont::Weight weight) {
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

}  // namespace

// Siblings stack in the order they are created, which is the order the header declares the
// members: artwork, veil, then the column's widgets. Reordering those members would put the veil
// or the artwork over the text.
CinemaPlayerLoadingView::CinemaPlayerLoadingView(QWidget* parent)
    : QWidget(parent),
      _artwork(new CinemaArtwork(this)),
      _veil(new CinemaVeil(pageVeil, this)),
      _mark(new PlayMark(this)),
      _heading(new QLabel(QString::fromUtf8("Готовим кино…"), this)),
      _note(new QLabel(this)),
      _spinner(new MavuCircularProgress(24, this)) {
  setObjectName(QStringLiteral("cinemaLoadingView"));
  // Applied to the artwork alone; the veil and the text keep their full strength.
  auto* faint = new QGraphicsOpacityEffect(_artwork);
  faint->setOpacity(kArtworkOpacity);
  _artwork->setGraphicsEffect(faint);
  _heading->setObjectName(QStringLiteral("cinemaLoadingHeading"));
  _note->setObjectName(QStringLiteral("cinemaLoadingNote"));
  for (QLabel* label : {_heading, _note}) {
    // Plain text keeps a label from reading its content as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
  }
  _heading->setFont(sizedFont(font(), 22, QFont::ExtraBold));
  _note->setFont(sizedFont(font(), 13, QFont::Normal));
  // The column is laid out over the veil; artwork and veil fill the view.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);
  // This stretch and the equal one at the end share the spare height, which keeps the column in
  // the middle.
  column->addStretch(1);
  column->addWidget(_mark, 0, Qt::AlignHCenter);
  column->addSpacing(18);
  column->addWidget(_heading);
  column->addSpacing(6);
  column->addWidget(_note);
  column->addSpacing(18);
  column->addWidget(_spinner, 0, Qt::AlignHCenter);
  column->addStretch(1);
  mavuOnThemeChange(this, [this] { restyle(); });
  // Sets the first colours; the labels and the spinner get none before this.
  restyle();
  // Gives the note its text before the owner first calls display().
  display(QString(), false);
}

void CinemaPlayerLoadingView::display(const QString& poster, bool recovering) {
  _artwork->setPoster(poster);
  _note->setText(recovering ? QString::fromUtf8("Обновляем ссылку из плеера…")
                            : QString::fromUtf8("Загружаем видео"));
}

// Labels and spinner hold their colours and must be handed new ones. The background and the veil
// read theirs while painting, so a repaint is enough for them.
void CinemaPlayerLoadingView::restyle() {
  const auto colour = [](QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
  };
  colour(_heading, MavuColors::text());
  colour(_note, MavuColors::muted());
  _spinner->setColour(CinemaColors::accent());
  update();
  _veil->update();
  _artwork->update();
}

void CinemaPlayerLoadingView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Artwork and veil are not in the layout, so without these two lines they would keep their
  // initial size.
  _artwork->setGeometry(rect());
  _veil->setGeometry(rect());
}

void CinemaPlayerLoadingView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The artwork is mostly transparent, so this colour shows through it and has to be painted
  // first.
  painter.fillRect(rect(), MavuColors::background());
}
