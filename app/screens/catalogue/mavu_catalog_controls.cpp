/*
 * Holds the drawing helpers and small widgets that the catalogue screens share. The cover and the
 * photo viewer request a picture on construction, store it when the callback delivers it and
 * repaint, so their paint code has to cope with a picture that is still missing. The notice and
 * the section tabs report clicks through callbacks and leave the reaction to their owner. In the
 * viewer the mouse handlers change only zoom and offset, and paintEvent works out the picture's
 * place from them.
 */
#include "screens/catalogue/mavu_catalog_controls.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "screens/catalogue/mavu_catalogue_texts.h"
#include "services/appearance/mavu_image_loader.h"
#include "services/catalogue/mavu_catalog_data.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_cover_rect.h"
#include "widgets/common/mavu_icons.h"

namespace mavu::catalogue {

void paintCoverFallback(QPainter& painter, const QRectF& rect, const QString& title) {
  painter.save();
  painter.setClipRect(rect);
  QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
  gradient.setColorAt(0, QColor::fromRgba(0xFF5F4096));
  gradient.setColorAt(0.5, QColor::fromRgba(0xFF272347));
  gradient.setColorAt(1, QColor::fromRgba(0xFF141726));
  painter.fillRect(rect, gradient);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor::fromRgba(0x44D2B9FF), 27));
  painter.setBrush(Qt::NoBrush);
  // The inset of 13 is about half the pen's 27, so the ring's outer edge stays close to the 212
  // box. That box sticks out 36 to the right and 74 above, where the clip cuts it.
  painter.drawEllipse(
      QRectF(rect.right() + 36 - 212, rect.top() - 74, 212, 212).adjusted(13, 13, -13, -13));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(0x194D95FF));
  // Ends 18 short of the right edge and hangs 66 of its 162 pixels below the bottom, so only the
  // upper part shows.
  painter.drawEllipse(QRectF(rect.right() - 18 - 162, rect.bottom() - 162 + 66, 162, 162));
  const QRectF row(rect.left() + 22, rect.top() + 23, rect.width() - 40, 30);
  mavuPaintIcon(painter, QRectF(row.left(), row.top() + 3, 24, 24),
                QStringLiteral("auto_awesome_rounded"), QColor::fromRgba(0xFFCDB7FF));
  QFont font = painter.font();
  font.setPixelSize(23);
  font.setWeight(QFont::Black);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  painter.setFont(font);
  painter.setPen(Qt::white);
  // The 32 is the icon's 24 plus a gap of 8; a longer title is elided to the width that remains.
  const QRectF textRect = row.adjusted(32, 0, 0, 0);
  const QString shown = title.isEmpty() ? QStringLiteral("MAVU") : title;
  painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   painter.fontMetrics().elidedText(shown, Qt::ElideRight, int(textRect.width())));
  painter.restore();
}

// Fills the rectangle from a loaded picture; callers test for a null one first. The target may be
// larger than the rectangle, and the clip cuts off what overhangs. Inside the call that clip
// replaces the caller's, which restore() brings back.
void paintFilled(QPainter& painter, const QRectF& rect, const QImage& image) {
  const QRectF target = mavuCoverRect(image.size(), rect);
  painter.save();
  painter.setClipRect(rect);
  painter.drawImage(target, image);
  painter.restore();
}

// Starts from the page's own palette so that roles not named here keep their colours. Without the
// automatic fill the window colour would not be painted behind an ordinary child widget.
void styleDarkPage(QWidget* page) {
  page->setAutoFillBackground(true);
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, kPageBackground);
  palette.setColor(QPalette::WindowText, Qt::white);
  palette.setColor(QPalette::Text, Qt::white);
  palette.setColor(QPalette::Base, kCardBackground);
  palette.setColor(QPalette::Button, kChip);
  palette.setColor(QPalette::ButtonText, Qt::white);
  page->setPalette(palette);
}

}  // namespace mavu::catalogue

using namespace mavu::catalogue;

// With no image nothing is requested and the titled fallback stays. A picture still loading and
// one that came back null look the same.
MavuCatalogCover::MavuCatalogCover(std::optional<QUrl> image, QString fallbackTitle, int height,
                                   QWidget* parent)
    : QWidget(parent), _title(std::move(fallbackTitle)) {
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  if (image) {
    mavuPreviewImage(this, *image, 720, devicePixelRatioF(), [this](const QImage& picture) {
      _picture = picture;
      update();
    });
  }
}

void MavuCatalogCover::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (_picture.isNull()) {
    paintCoverFallback(painter, rect(), _title);
  } else {
    paintFilled(painter, rect(), _picture);
  }
  // Clear down to half the height, then darkening to the bottom edge, over the picture and the
  // fallback alike.
  QLinearGradient shade(0, 0, 0, height());
  shade.setColorAt(0.5, QColor(0, 0, 0, 0));
  shade.setColorAt(1, QColor(0, 0, 0, 120));
  painter.fillRect(rect(), shade);
}

MavuCatalogEmptyContent::MavuCatalogEmptyContent(const QString& title, const QString& message,
                                                 std::function<void()> retry, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("catalogEmptyContent"));
  // The style is tied to the object name because QLabel is itself a QFrame: a rule for QFrame
  // would put the border and background on the labels inside as well.
  setStyleSheet(
      QStringLiteral("#catalogEmptyContent { background: #1B1B2E; border: 1px solid "
                     "#343047; border-radius: 18px; }"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 22, 20, 22);
  column->setSpacing(8);
  auto* badge = new QLabel(this);
  badge->setFixedSize(54, 54);
  badge->setAlignment(Qt::AlignCenter);
  badge->setFont(MavuIcons::font(27));
  if (const auto glyph = MavuIcons::codepoint(QStringLiteral("dynamic_feed_outlined"))) {
    badge->setText(QString::fromUcs4(&*glyph, 1));
  }
  // The radius is half of the fixed 54, which makes the badge a circle; with an unknown icon name
  // it stays empty.
  badge->setStyleSheet(QStringLiteral("background: #302849; border-radius: 27px; color: #B99CFF;"));
  column->addWidget(badge, 0, Qt::AlignHCenter);
  _title = new QLabel(title, this);
  _title->setTextFormat(Qt::PlainText);
  _title->setAlignment(Qt::AlignCenter);
  _title->setStyleSheet(QStringLiteral("color: white; font-size: 16.5px; font-weight: 800;"));
  column->addWidget(_title);
  _message = new QLabel(message, this);
  _message->setTextFormat(Qt::PlainText);
  _message->setWordWrap(true);
  _message->setAlignment(Qt::AlignCenter);
  _message->setStyleSheet(QStringLiteral("color: #ADA9C2; font-size: 12.5px;"));
  column->addWidget(_message);
  // The button exists only when a callback was given, so _retry has to be tested before use.
  if (retry) {
    _retry = new QPushButton(mavuCatalogueText(QStringLiteral("Проверить снова")), this);
    _retry->setFlat(true);
    _retry->setStyleSheet(QStringLiteral(
        "QPushButton { color: #B99CFF; border: 2px solid transparent; border-radius: 8px; "
        "padding: 6px 12px; } QPushButton:focus { border-color: #8B5CF6; }"));
    connect(_retry, &QPushButton::clicked, this, [retry] { retry(); });
    column->addWidget(_retry, 0, Qt::AlignHCenter);
  }
}

QString MavuCatalogEmptyContent::title() const { return _title->text(); }
QString MavuCatalogEmptyContent::message() const { return _message->text(); }

// The order of the labels defines the indexes: the wall is 0, photos 1, videos 2 and the
// information tab 3. The same number is expected in `selected` and passed to `select`, which must
// be callable.
MavuCatalogSectionTabs::MavuCatalogSectionTabs(int selected, std::function<void(int)> select,
                                               QWidget* parent)
    : QWidget(parent) {
  setFixedHeight(58);
  setAutoFillBackground(true);
  styleDarkPage(this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 1);
  row->setSpacing(0);
  const QStringList labels = {QStringLiteral("Стена"), QStringLiteral("Фото"),
                              QStringLiteral("Видео"), QStringLiteral("Инфо")};
  for (int i = 0; i < labels.size(); ++i) {
    auto* tab = new QPushButton(mavuCatalogueText(labels[i]), this);
    tab->setCheckable(true);
    tab->setChecked(i == selected);
    tab->setAccessibleName(tab->text());
    tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    tab->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; color: #ADA9C2; font-size: 13px; font-weight: 600;"
        " border: none; border-bottom: 3px solid transparent; }"
        "QPushButton:checked { color: white; font-weight: 800; border-bottom-color: #8B5CF6; }"
        "QPushButton:focus { border: 2px solid #8B5CF6; border-radius: 6px; }"));
    // The strip keeps no selection of its own: the page rebuilds it.
    connect(tab, &QPushButton::clicked, this, [select, i, tab, selected] {
      // A checkable button flips itself on a click, so it is first set back to the state it was
      // built with: clicking tab 2 while 0 is selected leaves 2 unchecked. This has to come before
      // select(), as the page may replace the strip there.
      tab->setChecked(i == selected);
      select(i);
    });
    row->addWidget(tab);
    _tabs.append(tab);
  }
}

// An index outside the strip gives a null pointer, not an error.
QAbstractButton* MavuCatalogSectionTabs::tab(int index) const { return _tabs.value(index); }

// A link that sitePhotoUrl rejects marks the viewer broken at once, with no request made. The back
// button calls `close` without a test, so it must be set.
MavuCatalogPhotoViewer::MavuCatalogPhotoViewer(const QString& link, const QString& siteHost,
                                               std::function<void()> close, QWidget* parent)
    : QWidget(parent), _url(MavuCatalogData::sitePhotoUrl(link, siteHost)) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* bar = new MavuAppBar(mavuCatalogueText(QStringLiteral("Фото")), this);
  bar->setBackVisible(true);
  connect(bar, &MavuAppBar::back, this, [close] { close(); });
  column->addWidget(bar);
  column->addStretch(1);
  setFocusPolicy(Qt::StrongFocus);
  if (!_url) {
    _broken = true;
    return;
  }
  mavuPreviewImage(this, *_url, 1536, devicePixelRatioF(), [this](const QImage& picture) {
    _picture = picture;
    _broken = picture.isNull();
    update();
  });
}

void MavuCatalogPhotoViewer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The top 56 pixels are left to the app bar when the picture is fitted and centred.
  const QRectF area = rect().adjusted(0, 56, 0, 0);
  if (_broken) {
    mavuPaintIcon(painter, QRectF(area.center() - QPointF(24, 24), QSizeF(48, 48)),
                  QStringLiteral("broken_image_outlined"), kMutedText);
    return;
  }
  if (_picture.isNull()) return;
  // The picture is first fitted into the area and then enlarged: 1600 by 900 in an area of 800 by
  // 600 becomes 800 by 450, and 1600 by 900 at zoom 2. It is centred on the area's middle, moved
  // by the drag offset.
  const QSizeF fitted = QSizeF(_picture.size()).scaled(area.size(), Qt::KeepAspectRatio) * _zoom;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(
      QRectF(area.center() + _offset - QPointF(fitted.width() / 2, fitted.height() / 2), fitted),
      _picture);
}

void MavuCatalogPhotoViewer::wheelEvent(QWheelEvent* event) {
  // Each step multiplies or divides by 1.15 within 1 to 6, so twelve steps in give about 5.35 and
  // the thirteenth stops at 6. The clamp returns exactly 1.0 at its lower end, which the
  // comparison below relies on to recentre the fitted picture.
  _zoom = std::clamp(_zoom * (event->angleDelta().y() > 0 ? 1.15 : 1 / 1.15), 1.0, 6.0);
  if (_zoom == 1.0) _offset = {};
  update();
}

void MavuCatalogPhotoViewer::mousePressEvent(QMouseEvent* event) {
  // Keeps the pointer's position less the present offset, so a new drag goes on from where the
  // last one ended. With offset (30, 0), a press at (100, 50) stores (70, 50), and moving to (110,
  // 50) gives (40, 0).
  _dragStart = event->position() - _offset;
}

void MavuCatalogPhotoViewer::mouseMoveEvent(QMouseEvent* event) {
  // At the fitted size the picture stays centred, so dragging does nothing until the wheel has
  // enlarged it.
  if (_zoom <= 1.0) return;
  _offset = event->position() - _dragStart;
  update();
}
