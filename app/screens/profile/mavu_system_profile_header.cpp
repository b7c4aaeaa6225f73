/*
 * Builds the whole header once and then changes it in place along two paths. The notifications'
 * changed signal leads to updateUnread(), which swaps the tile's badge and chevron, and a theme
 * change leads to restyle(), which renews the colours and the icons drawn in them. The cover band
 * works on its own and sets its height from its width. A click on the tile is passed to the
 * caller's function, while the help button opens a dialog here.
 */
#include "screens/profile/mavu_system_profile_header.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "services/notifications/mavu_notifications.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_account_name.h"
#include "widgets/common/mavu_badge.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_official_avatar.h"

namespace {

// The band's width in pixels from which the title grows from 28 to 36 px and its left inset from
// 18 to 26.
constexpr int kWideCover = 520;

// The band over the header: a diagonal gradient with the title, larger once
// the band is wide.
class SystemCover : public QWidget {
 public:
  SystemCover() {
    setObjectName(QStringLiteral("systemCover"));
    _title = new QLabel(QStringLiteral("Новости сервиса"), this);
    _title->setObjectName(QStringLiteral("coverTitle"));
    _title->setWordWrap(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Gives the band a height before its first resize, so the column has a real size to lay out.
    place();
  }

 protected:
  // place() fixes the height, which can cause another resize. The width is the same then, so the
  // second pass finds the same height and the chain ends.
  void resizeEvent(QResizeEvent*) override { place(); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Runs from the bottom left corner to the top right. Both colours are fixed, as is the title's
    // white, so the band looks the same in every theme.
    QLinearGradient gradient(rect().bottomLeft(), rect().topRight());
    gradient.setColorAt(0, QColor::fromRgba(0xFF1E1746));
    gradient.setColorAt(1, QColor::fromRgba(0xFF5734BC));
    painter.fillRect(rect(), gradient);
  }

 private:
  void place() {
    const bool wide = width() >= kWideCover;
    QFont font = _title->font();
    font.setPixelSize(wide ? 36 : 28);
    font.setWeight(QFont::ExtraBold);
    _title->setFont(font);
    QPalette palette = _title->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    _title->setPalette(palette);
    const int left = wide ? 26 : 18;
    // At a width of 600 the inset is 26 and the text gets 564; at 360 the inset is 18 and it gets
    // 332. The floor of 40 keeps the width positive on a very narrow band.
    const int textWidth = qMax(40, width() - left - 10);
    // Has to follow setFont, because the wrapped height depends on the size just chosen. Word wrap
    // must be on for the label to give a height for a width.
    const int textHeight = _title->heightForWidth(textWidth);
    _title->setGeometry(left, 16, textWidth, textHeight);
    // The 16 px above the title and as much below it.
    setFixedHeight(textHeight + 32);
  }

  QLabel* _title;
};

// Sets no colour itself: restyle() gives it to the labels kept in _handle and _line, so another
// label made here has to be added there.
QLabel* mutedLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// The notifications are held by reference and are not owned, so they must outlive the header's use
// of them.
MavuSystemProfileHeader::MavuSystemProfileHeader(MavuNotifications& notifications,
                                                 std::function<void()> open, QWidget* parent)
    : QFrame(parent), _notifications(notifications), _open(std::move(open)) {
  setObjectName(QStringLiteral("systemProfileHeader"));
  auto* column = new QVBoxLayout(this);
  // No side margins here, so the cover runs from edge to edge; the rows below it bring their own
  // 16 px.
  column->setContentsMargins(0, 0, 0, 16);
  column->setSpacing(12);
  column->addWidget(new SystemCover);

  auto* identity = new QHBoxLayout;
  identity->setContentsMargins(16, 0, 16, 0);
  identity->setSpacing(12);
  identity->addWidget(new MavuOfficialAvatar(52));
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  MavuTextStyle nameStyle = mavuTheme().text.headlineSmall;
  nameStyle.weight = 800;
  names->addWidget(
      new MavuAccountName(QStringLiteral("Mavu"), {QStringLiteral("verified")}, nameStyle, 19));
  _handle = mutedLabel(QStringLiteral("@mavuff"));
  names->addWidget(_handle);
  identity->addLayout(names, 1);
  auto* help = new MavuIconButton(QStringLiteral("help_outline"), QStringLiteral("Помощь"));
  help->setObjectName(QStringLiteral("systemHelp"));
  connect(help, &QAbstractButton::clicked, this, &MavuSystemProfileHeader::showHelp);
  _help = help;
  identity->addWidget(help, 0, Qt::AlignTop);
  column->addLayout(identity);

  _line = mutedLabel(QStringLiteral("Официальная страница Mavu"));
  _line->setContentsMargins(16, 0, 16, 0);
  column->addWidget(_line);

  _tile = new QPushButton;
  _tile->setObjectName(QStringLiteral("systemNotificationsTile"));
  // The button has no text of its own, just labels laid out inside it, so a screen reader needs
  // the name from here.
  _tile->setAccessibleName(QStringLiteral("Уведомления Mavu"));
  _tile->setCursor(Qt::PointingHandCursor);
  auto* tileRow = new QHBoxLayout(_tile);
  tileRow->setContentsMargins(14, 12, 14, 12);
  tileRow->setSpacing(12);
  auto* bell = new QLabel;
  bell->setObjectName(QStringLiteral("tileIcon"));
  tileRow->addWidget(bell);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new QLabel(QStringLiteral("Уведомления Mavu"));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  texts->addWidget(title);
  auto* subtitle = new QLabel(QStringLiteral("Служебные сообщения"));
  texts->addWidget(subtitle);
  tileRow->addLayout(texts, 1);
  _badge = new MavuBadge;
  tileRow->addWidget(_badge, 0, Qt::AlignVCenter);
  _chevron = new QLabel;
  _chevron->setObjectName(QStringLiteral("tileChevron"));
  tileRow->addWidget(_chevron, 0, Qt::AlignVCenter);
  // The bell has to stay first, because restyle() sets its icon through first().
  _tileTexts = {bell, title, subtitle, _chevron};
  for (QLabel* label : std::as_const(_tileTexts)) {
    // Lets the mouse through to the button, so pressing or hovering over a text counts as the
    // tile.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  connect(_tile, &QPushButton::clicked, this, [this] {
    if (_open) _open();
  });
  auto* tileBox = new QHBoxLayout;
  tileBox->setContentsMargins(16, 0, 16, 0);
  tileBox->addWidget(_tile);
  column->addLayout(tileBox);

  connect(&_notifications, &MavuNotifications::changed, this,
          &MavuSystemProfileHeader::updateUnread);
  mavuOnThemeChange(this, [this] { restyle(); });
  // The signal reports later changes; this reads the count that exists already.
  updateUnread();
}

void MavuSystemProfileHeader::updateUnread() {
  const int unread = _notifications.systemUnread();
  _badge->setCount(unread);
  // Badge and chevron share the end of the row and one of them is shown: a count of 0 leaves the
  // chevron, a count of 3 shows the badge.
  _badge->setVisible(unread >= 1);
  _chevron->setVisible(unread < 1);
}

void MavuSystemProfileHeader::restyle() {
  const MavuColorScheme& scheme = mavuTheme().scheme;
  // A scheme may lack the container colours. Fill and ink each fall back to the plain primary pair
  // by a check of their own.
  const QColor fill = scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary;
  const QColor ink =
      scheme.onPrimaryContainer.isValid() ? scheme.onPrimaryContainer : scheme.onPrimary;
  // The rules name the tile by its object name, so the nested labels take the ink while other
  // buttons are left alone. HexArgb keeps the colours' alpha.
  _tile->setStyleSheet(
      QStringLiteral("QPushButton#systemNotificationsTile { background: %1; border: none; "
                     "border-radius: 16px; text-align: left; }"
                     "QPushButton#systemNotificationsTile:focus { border: 2px solid %2; }"
                     "QPushButton#systemNotificationsTile QLabel { color: %2; }")
          .arg(fill.name(QColor::HexArgb), ink.name(QColor::HexArgb)));
  const qreal ratio = devicePixelRatioF();
  // The icons are pixmaps with the ink painted in, so they do not follow a style sheet and must be
  // drawn again for each theme, at the screen's pixel ratio.
  _tileTexts.first()->setPixmap(
      mavuIcon(QStringLiteral("notifications"), ink).pixmap(QSize(24, 24), ratio));
  _chevron->setPixmap(mavuIcon(QStringLiteral("chevron_right"), ink).pixmap(QSize(24, 24), ratio));
  // These two stand outside the tile, where its style sheet does not reach, so their colour goes
  // through the palette.
  for (QLabel* label : {_handle, _line}) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, scheme.onSurfaceVariant);
    label->setPalette(palette);
  }
  // paintEvent reads the card colour as it paints, so a repaint is all the background needs.
  update();
}

void MavuSystemProfileHeader::showHelp() {
  auto* dialog = new MavuDialog(QStringLiteral("Уведомления Mavu"), this);
  dialog->setObjectName(QStringLiteral("systemHelpDialog"));
  // open() returns at once, so the dialog has to live on the heap and delete itself when closed.
  // As a child of the header it also goes if the header goes first.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setMessage(
      QStringLiteral("В служебный диалог приходят сообщения Mavu и события вашего аккаунта. "
                     "Нажмите на действие под сообщением, чтобы открыть связанный раздел."));
  dialog->addButton(QStringLiteral("Закрыть"), MavuButton::Kind::Filled, QDialog::Accepted);
  dialog->open();
}

void MavuSystemProfileHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 24, 24);
  painter.fillPath(path, MavuColors::card());
}
