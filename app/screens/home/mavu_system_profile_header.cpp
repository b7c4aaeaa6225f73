/*
 * Draws the head of the service's own profile: a gradient cover with a robot, the name row, and a
 * tile that opens the notifications. Cover sizes come from one pure function of width and text
 * scale, which both the height calculation and the painting use, so the two agree. The tile's
 * count follows the notifications object, first by a direct read and then through its change
 * signal. Colours are looked up while painting or in the theme callback, so a theme switch needs
 * no rebuild. The notifications object must outlive the header.
 */
#include "screens/home/mavu_system_profile_header.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include "services/notifications/mavu_notifications.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_text_scale.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_account_name.h"
#include "widgets/common/mavu_development_banner.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_official_avatar.h"
#include "widgets/common/mavu_row_mirror.h"

namespace {

// From this width on the cover uses its wide measures: bigger title, taller picture and a larger
// left inset.
constexpr qreal kWideFrom = 520;
// Shared by the card and the clip of the cover, so their top corners coincide.
constexpr qreal kCardRadius = 24;

// The tile's colours: the primary container pair, or primary when the theme
// has none.
QColor tileFill() {
  const MavuColorScheme& s = mavuTheme().scheme;
  return s.primaryContainer.isValid() ? s.primaryContainer : s.primary;
}
QColor tileInk() {
  const MavuColorScheme& s = mavuTheme().scheme;
  return s.onPrimaryContainer.isValid() ? s.onPrimaryContainer : s.onPrimary;
}

}  // namespace

// At width 360 and scale 1 the title is 28 and the picture box 144 by 129; at width 600 they are
// 36 and 234 by 162.
MavuSystemCoverLayout mavuSystemCoverLayout(qreal width, qreal textScale) {
  MavuSystemCoverLayout layout;
  layout.wide = width >= kWideFrom;
  layout.titleSize = layout.wide ? 36 : 28;
  // Large text needs the room more than the robot does. The test uses 28 for the wide layout too:
  // scale 1.5 gives 42 and keeps the picture, 1.6 gives 44.8 and drops it.
  layout.pictureShown = width >= 266 && 28 * textScale <= 43;
  layout.pictureBox = layout.wide ? QSizeF(width * 0.39, 162) : QSizeF(width * 0.4, 129);
  return layout;
}

// The band with the title and the robot on a diagonal gradient.
class MavuSystemProfileHeader::Cover : public QWidget {
 public:
  explicit Cover(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The cover is decoration, so mouse events pass through to the header.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  MavuSystemCoverLayout layout() const { return mavuSystemCoverLayout(width(), mavuTextScale()); }

  QSize sizeHint() const override { return {360, heightFor(360)}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return heightFor(w); }

 protected:
  // The height follows from the width, so it is set again on resize. It doesn't depend on the
  // current height, so the resize this causes computes the same value and the process settles.
  void resizeEvent(QResizeEvent*) override { setFixedHeight(heightFor(width())); }

  void paintEvent(QPaintEvent*) override {
    const MavuSystemCoverLayout l = layout();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The card's corners clip the band's top.
    QPainterPath clip;
    // The rounded shape reaches one radius below the widget, which puts its lower corners out of
    // sight and leaves the band's bottom edge square.
    clip.addRoundedRect(QRectF(0, 0, width(), height() + kCardRadius), kCardRadius, kCardRadius);
    p.setClipPath(clip);
    // Runs from the bottom left to the top right. It is painted before the mirror begins.
    QLinearGradient band(QPointF(0, height()), QPointF(width(), 0));
    band.setColorAt(0, QColor::fromRgba(0xFF1E1746));
    band.setColorAt(1, QColor::fromRgba(0xFF5734BC));
    p.fillRect(rect(), band);

    const MavuRowMirror mirror(*this);
    mirror.begin(p);
    const qreal left = l.wide ? 26 : 18;
    // These insets must match heightFor: left 26 or 18, right 10, and 16 above and below. At width
    // 360 and scale 1 the area runs from 18 to 350.
    const QRectF inner = QRectF(rect()).adjusted(left, 16, -10, -16);
    QRectF titleBox = inner;
    if (l.pictureShown) {
      const QRectF logicalBox(inner.right() - l.pictureBox.width(),
                              inner.center().y() - l.pictureBox.height() / 2, l.pictureBox.width(),
                              l.pictureBox.height());
      const QRectF box = mirror.place(logicalBox);
      // The radius is half the longer side, and the outer colour is the same blue at zero alpha,
      // so the glow fades out without a dark rim.
      QRadialGradient glow(box.center(), qMax(box.width(), box.height()) / 2);
      glow.setColorAt(0, QColor::fromRgba(0x704B91FF));
      glow.setColorAt(1, QColor::fromRgba(0x004B91FF));
      p.fillRect(box, glow);
      // The box is usually not square, so the robot takes the largest centred square: side 129 in
      // a box of 144 by 129.
      const qreal side = qMin(box.width(), box.height());
      const QRectF robot(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
      p.drawImage(robot, mavuRobotPicture());
      // A happy face: the smile at its widest.
      p.save();
      // The face is painted from the origin at the robot's size, so the origin moves to the
      // robot's corner and is restored before the title is drawn.
      p.translate(robot.topLeft());
      mavuPaintMechanicFace(p, side, {0, 0, 1});
      p.restore();
      // Taken from the unplaced box, because mirror.drawText is given unplaced boxes. At width 360
      // the picture starts at 206, so the title ends at 198 and is 180 wide.
      titleBox.setRight(logicalBox.left() - 8);
    }
    p.setPen(Qt::white);
    p.setFont(titleFont(l));
    mirror.drawText(p, titleBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                    QStringLiteral("Новости сервиса"));
  }

 private:
  // Used for measuring and for painting. A different font in either place would make the title
  // wrap differently from the reserved height.
  static QFont titleFont(const MavuSystemCoverLayout& l) {
    QFont font;
    font.setPixelSize(qRound(l.titleSize * mavuTextScale()));
    font.setWeight(QFont::ExtraBold);
    return font;
  }

  // Repeats the painter's geometry to find the title's width: 360 less 18, 10 and then 152 for
  // picture and gap leaves 180. If the title is no taller than the picture, the result is 129 plus
  // 32, or 161.
  int heightFor(int w) const {
    const MavuSystemCoverLayout l = mavuSystemCoverLayout(w, mavuTextScale());
    const qreal left = l.wide ? 26 : 18;
    qreal titleWidth = w - left - 10;
    if (l.pictureShown) titleWidth -= l.pictureBox.width() + 8;
    const QFontMetricsF metrics(titleFont(l));
    // The width is kept at 1 or more for very narrow covers, and the great height lets the title
    // wrap onto as many lines as it needs.
    const QRectF title = metrics.boundingRect(QRectF(0, 0, qMax<qreal>(1, titleWidth), 10000),
                                              Qt::TextWordWrap, QStringLiteral("Новости сервиса"));
    // The least height for the title, one line at 1.12 times the scaled size.
    const qreal lineHeight = l.titleSize * mavuTextScale() * 1.12;
    const qreal titleHeight = qMax(title.height(), lineHeight);
    const qreal content = qMax(titleHeight, l.pictureShown ? l.pictureBox.height() : 0);
    // The 32 is the 16 above and below; rounding up keeps a fraction of a pixel from being cut
    // off.
    return qCeil(content + 32);
  }
};

// "Уведомления Mavu": a bell, the title and subtitle, and a chevron or the
// unread count at the end.
class MavuSystemProfileHeader::ServiceTile : public QAbstractButton {
 public:
  explicit ServiceTile(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Уведомления Mavu"));
    setMinimumHeight(64);
  }

  // The accessible description carries the exact number, while the painted badge stops at "99+".
  void setCount(int count) {
    if (count == _count) return;
    _count = count;
    setAccessibleDescription(count > 0 ? QStringLiteral("Служебные сообщения: %1").arg(count)
                                       : QStringLiteral("Служебные сообщения"));
    update();
  }
  int count() const { return _count; }

  QSize sizeHint() const override { return {320, 64}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of 1 leaves room for the outer half of the 2 pixel focus outline.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(tileFill());
    p.drawRoundedRect(box, 16, 16);
    if (hasFocus()) {
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(mavuTheme().scheme.primary, 2));
      p.drawRoundedRect(box, 16, 16);
    }
    const QColor ink = tileInk();
    const qreal mid = box.center().y();
    const MavuRowMirror mirror(*this);
    mirror.begin(p);
    mavuPaintIcon(p, mirror.place(QRectF(box.left() + 14, mid - 12, 24, 24)),
                  QStringLiteral("notifications"), ink);
    const qreal textLeft = box.left() + 50;
    // The right limit for both text lines. It moves left past whatever is drawn at the end: in a
    // tile 320 wide it goes from 305 to 275 for the chevron, which is 24 for the icon and 6 for
    // the gap.
    qreal end = box.right() - 14;
    if (_count < 1) {
      mavuPaintIcon(p, mirror.place(QRectF(end - 24, mid - 12, 24, 24)),
                    QStringLiteral("chevron_right"), ink);
      end -= 30;
    } else {
      QFont badgeFont = font();
      badgeFont.setPixelSize(12);
      badgeFont.setBold(true);
      const QString text = _count > 99 ? QStringLiteral("99+") : QString::number(_count);
      // At least as wide as its height of 22, so a short number sits in a circle; longer text adds
      // 6 on each side and makes a pill.
      const qreal w = qMax<qreal>(22, QFontMetricsF(badgeFont).horizontalAdvance(text) + 12);
      const QRectF badge(end - w, mid - 11, w, 22);
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      p.drawRoundedRect(mirror.place(badge), 11, 11);
      // Fill and ink swap roles here, so the digits contrast with the badge.
      p.setPen(tileFill());
      p.setFont(badgeFont);
      mirror.drawText(p, badge, Qt::AlignCenter, text);
      end = badge.left() - 8;
    }
    QFont title = font();
    title.setPixelSize(15);
    title.setBold(true);
    QFont subtitle = font();
    subtitle.setPixelSize(13);
    p.setPen(ink);
    p.setFont(title);
    // Title and subtitle take the 20 pixels above and below the middle. Both are elided to the
    // remaining width, so they stop before the badge or chevron.
    const QRectF titleBox(textLeft, mid - 20, end - textLeft, 20);
    mirror.drawText(p, titleBox, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetricsF(title).elidedText(QStringLiteral("Уведомления Mavu"),
                                                    Qt::ElideRight, titleBox.width()));
    p.setFont(subtitle);
    const QRectF subtitleBox(textLeft, mid, end - textLeft, 20);
    mirror.drawText(p, subtitleBox, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetricsF(subtitle).elidedText(QStringLiteral("Служебные сообщения"),
                                                       Qt::ElideRight, subtitleBox.width()));
  }

 private:
  // Starts at a value that differs from a real count, so a first count of 0 still passes the
  // equality check and sets the accessible description.
  int _count = -1;
};

MavuSystemProfileHeader::MavuSystemProfileHeader(MavuNotifications& notifications,
                                                 std::function<void()> open, QWidget* parent)
    : QWidget(parent), _notifications(notifications) {
  setObjectName(QStringLiteral("systemProfileHeader"));
  auto* column = new QVBoxLayout(this);
  // No side margins here, so the cover reaches the card's edges; the rows below bring their own
  // insets.
  column->setContentsMargins(0, 0, 0, 16);
  column->setSpacing(12);
  _cover = new Cover(this);
  column->addWidget(_cover);

  auto* identity = new QHBoxLayout;
  identity->setContentsMargins(16, 0, 12, 0);
  identity->setSpacing(12);
  identity->addWidget(new MavuOfficialAvatar(52, this), 0, Qt::AlignVCenter);
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  MavuTextStyle nameStyle = mavuTheme().text.headlineSmall;
  nameStyle.weight = 800;
  auto* name = new MavuAccountName(QStringLiteral("Mavu"), {QStringLiteral("verified")}, nameStyle,
                                   19, this);
  name->setObjectName(QStringLiteral("systemName"));
  names->addWidget(name);
  auto* handle = new QLabel(QStringLiteral("@mavuff"), this);
  handle->setTextFormat(Qt::PlainText);
  names->addWidget(handle);
  identity->addLayout(names, 1);
  _help = new MavuIconButton(QStringLiteral("help_outline"), QStringLiteral("Помощь"), this);
  _help->setObjectName(QStringLiteral("systemHelp"));
  connect(_help, &QAbstractButton::clicked, this, [this] { showHelp(); });
  identity->addWidget(_help, 0, Qt::AlignVCenter);
  column->addLayout(identity);

  auto* official = new QLabel(QStringLiteral("Официальная страница Mavu"), this);
  official->setTextFormat(Qt::PlainText);
  official->setContentsMargins(16, 0, 16, 0);
  column->addWidget(official);

  _tile = new ServiceTile(this);
  _tile->setObjectName(QStringLiteral("systemNotificationsTile"));
  auto* tileRow = new QHBoxLayout;
  tileRow->setContentsMargins(16, 0, 16, 0);
  tileRow->addWidget(_tile);
  column->addLayout(tileRow);
  // An empty callback is allowed; the click then does nothing.
  connect(_tile, &QAbstractButton::clicked, this, [open = std::move(open)] {
    if (open) open();
  });

  // Called once for the count already known, then on each change. Without the first call the tile
  // would wait for the next change.
  const auto follow = [this] { _tile->setCount(_notifications.systemUnread()); };
  follow();
  connect(&_notifications, &MavuNotifications::changed, this, follow);

  // The style sheets hold a fixed colour name, so they are written again when the theme changes.
  // Both labels are children of the header, so the captured pointers last as long as it does.
  mavuOnThemeChange(this, [this, handle, official] {
    const QString muted = QStringLiteral("color: %1; background: transparent;")
                              .arg(mavuTheme().scheme.onSurfaceVariant.name());
    handle->setStyleSheet(muted);
    official->setStyleSheet(muted);
    update();
  });
}

QAbstractButton* MavuSystemProfileHeader::serviceTile() const { return _tile; }
// The same test the tile paints by, so the answer matches what is on screen.
bool MavuSystemProfileHeader::tileShowsChevron() const { return _tile->count() < 1; }
// Hides the tile's negative starting value from callers.
int MavuSystemProfileHeader::tileCount() const { return qMax(0, _tile->count()); }
MavuSystemCoverLayout MavuSystemProfileHeader::coverLayout() const { return _cover->layout(); }

// open() returns at once, so the dialog lives on the heap and deletes itself when closed. Its
// parent is the whole window, not this header.
void MavuSystemProfileHeader::showHelp() {
  auto* dialog = new MavuDialog(QStringLiteral("Уведомления Mavu"), window());
  dialog->setObjectName(QStringLiteral("systemHelpDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setMessage(
      QStringLiteral("В служебный диалог приходят сообщения Mavu и события вашего аккаунта. "
                     "Нажмите на действие под сообщением, чтобы открыть связанный раздел."));
  dialog->addButton(QStringLiteral("Закрыть"), MavuButton::Kind::Filled, QDialog::Accepted);
  dialog->open();
}

// Fills the full card behind the children; the cover then paints over its top part.
void MavuSystemProfileHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
  p.fillPath(card, MavuColors::card());
}
