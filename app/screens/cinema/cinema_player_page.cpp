/*
 * Lays out a film's picture and the controls that belong to it in a scroll area with two forms. A
 * landscape body shows the picture alone, centred at 16:9; a portrait or square one shows it
 * framed at the top with the list of controls below. Setters and resizes all end in relayout(),
 * which places everything by hand because the scroll area does not size its content. The picture
 * widget may be moved to another parent meanwhile, and is then left untouched. Clicks go out
 * through callbacks the owner may set.
 */
#include "screens/cinema/cinema_player_page.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRegion>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "screens/cinema/cinema_player_views.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_icons.h"

namespace {

// Spacing of the portrait form in pixels: the side margins, the space above the picture, between
// picture and list, and under the list.
constexpr int kSide = 16;
constexpr int kTop = 12;
constexpr int kGap = 16;
constexpr int kBottom = 24;
constexpr qreal kFrameRadius = 24;

QPainterPath rounded(const QRectF& box, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(box, radius, radius);
  return path;
}

}  // namespace

// The scrolled content: draws the picture's frame, a soft shadow and an
// outline, around where the picture stands in the page.
class CinemaPlayerPage::Content : public QWidget {
 public:
  using QWidget::QWidget;
  // None: no frame (the picture alone, or elsewhere).
  std::optional<QRect> frame;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!frame) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel outwards, so the 1 px outline falls just outside the picture, which as a child
    // widget would cover it.
    const QRectF box = QRectF(*frame).adjusted(-0.5, -0.5, 0.5, 0.5);
    painter.setPen(Qt::NoPen);
    // Six translucent shapes, each 1 px larger per side and all shifted 3 px down, add up to a
    // shadow that is darkest near the frame. The largest reaches 3 px above the box, 6 px to the
    // sides and 9 px below.
    for (int step = 1; step <= 6; ++step) {
      painter.setBrush(QColor(0, 0, 0, MavuColors::isLight() ? 6 : 12));
      painter.drawPath(
          rounded(box.adjusted(-step, -step + 3, step, step + 3), kFrameRadius + step));
    }
    painter.setBrush(Qt::black);
    painter.setPen(QPen(MavuColors::outline(), 1));
    painter.drawPath(rounded(box, kFrameRadius));
  }
};

CinemaPlayerPage::CinemaPlayerPage(QWidget* parent) : QScrollArea(parent), _content(new Content) {
  setObjectName(QStringLiteral("cinemaPlayerPage"));
  setFrameShape(QFrame::NoFrame);
  // Tab goes through what the page holds and scrolls to it; the page itself
  // is no stop.
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(false);
  setWidget(_content);
  viewport()->setAutoFillBackground(false);
  // Has to follow setWidget(), which switches the content's background filling on.
  _content->setAutoFillBackground(false);
  viewport()->installEventFilter(this);

  _list = new QWidget(_content);
  _list->setObjectName(QStringLiteral("cinemaPlayerList"));
  auto* column = new QVBoxLayout(_list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  _next = new CinemaNextEpisodeTile(_list);
  connect(_next, &QAbstractButton::clicked, this, [this] {
    // Looked up at the click, so the callback may be set after construction or left empty.
    if (onNextEpisode) onNextEpisode();
  });
  column->addWidget(_next);
  _status = new CinemaStatusRow(_list);
  column->addWidget(_status);
  _card = new CinemaInfoCard(_list);
  column->addWidget(_card);
  _banner = new CinemaWatchBanner(_list);
  connect(_banner, &QAbstractButton::clicked, this, [this] {
    if (onWatchTogether) onWatchTogether();
  });
  column->addWidget(_banner);
  _fullscreen =
      new MavuButton(QString::fromUtf8("На весь экран"), MavuButton::Kind::Outlined, _list);
  _fullscreen->setObjectName(QStringLiteral("cinemaPageFullscreen"));
  _fullscreen->setIcon(mavuIcon(QStringLiteral("fullscreen"), MavuColors::text()));
  connect(_fullscreen, &QPushButton::clicked, this, [this] {
    if (onFullscreen) onFullscreen();
  });
  column->addWidget(_fullscreen);
  _description = new CinemaTextLink(QStringLiteral("info_outline"),
                                    QString::fromUtf8("К описанию фильма"), _list);
  _description->setObjectName(QStringLiteral("cinemaPageDescription"));
  connect(_description, &QAbstractButton::clicked, this, [this] {
    if (onDescription) onDescription();
  });
  column->addWidget(_description, 0, Qt::AlignHCenter);
  // Heights are fixed from the size hints at construction, so later content does not change them;
  // the list grows and shrinks by which entries are visible.
  for (QWidget* fixed : std::initializer_list<QWidget*>{_next, _status, _card, _banner})
    fixed->setFixedHeight(fixed->sizeHint().height());
  // Stays hidden until relayout() finds the portrait form.
  _list->hide();
}

void CinemaPlayerPage::setPicture(QWidget* picture) {
  _picture = picture;
  picture->setParent(_content);
  // setParent() hides a widget, so it has to be shown again.
  picture->show();
  relayout();
}

// False also when the picture exists but has another parent; relayout() then must not set its
// geometry or mask.
bool CinemaPlayerPage::holdsPicture() const {
  return _picture && _picture->parentWidget() == _content;
}

void CinemaPlayerPage::display(const CinemaPlayerPageView& view) {
  _next->setVisible(view.next.has_value());
  // The tile keeps its last episode while hidden, as there is nothing to set.
  if (view.next) _next->setEpisode(*view.next);
  _next->setEnabled(!view.openingNext);
  _status->setRoom(view.members);
  _card->display(view.title, view.poster, view.vidora, view.members);
  _banner->setRoom(view.members);
  _banner->setVisible(view.watchTogether);
  _banner->setEnabled(!view.loading);
  _fullscreen->setVisible(view.watchTogether);
  // Comes last, since the visibility set above decides the list's height.
  relayout();
}

void CinemaPlayerPage::setCovered(bool covered) {
  // Covering hides the list in the portrait form only; its height still counts, so the scroll
  // range does not jump.
  _covered = covered;
  relayout();
}

void CinemaPlayerPage::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  relayout();
}

bool CinemaPlayerPage::eventFilter(QObject* watched, QEvent* event) {
  // The viewport can change without the page, when the scroll bar comes or goes, and the inner
  // width depends on it.
  if (watched == viewport() && event->type() == QEvent::Resize) relayout();
  return QScrollArea::eventFilter(watched, event);
}

void CinemaPlayerPage::relayout() {
  // The form is chosen from the body's own size, whatever the scroll bar takes.
  _portrait = !(width() > height());
  const bool held = holdsPicture();
  if (!_portrait) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->hide();
    _content->frame.reset();
    // Measured after the scroll bar is off, so its width is included.
    const QSize area = viewport()->size();
    _content->resize(area);
    if (held) {
      // The largest 16:9 box that fits: an area of 800 × 400 gives 711 × 399, placed 44 px from
      // the left.
      const int w = std::min(area.width(), area.height() * 16 / 9);
      const int h = w * 9 / 16;
      // The rounded mask from the portrait form would otherwise cut the picture here.
      _picture->clearMask();
      _picture->setGeometry((area.width() - w) / 2, (area.height() - h) / 2, w, h);
    }
    _content->update();
    return;
  }
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  const int width = viewport()->width();
  // Not below 0 when the viewport is narrower than both margins.
  const int inner = std::max(0, width - 2 * kSide);
  // A viewport 360 px wide gives a picture of 328 × 184, the height rounded down.
  const QRect frame(kSide, kTop, inner, inner * 9 / 16);
  if (held) {
    _picture->setGeometry(frame);
    // Rounded corners: the picture is cut to the frame.
    _picture->setMask(QRegion(rounded(QRectF(0, 0, frame.width(), frame.height()), kFrameRadius)
                                  .toFillPolygon()
                                  .toPolygon()));
  }
  _content->frame = frame;
  _list->setVisible(!_covered);
  const int listHeight = _list->layout()->sizeHint().height();
  // QRect::bottom() is the last row inside the rectangle, hence the 1. For the 184 px picture that
  // row is 195, and the list starts at 212.
  const int listTop = frame.bottom() + 1 + kGap;
  _list->setGeometry(kSide, listTop, inner, listHeight);
  // This size sets the scroll range: a 300 px list starting at 212 makes the content 536 px high.
  _content->resize(width, listTop + listHeight + kBottom);
  _content->update();
}
