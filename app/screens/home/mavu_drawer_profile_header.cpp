/*
 * Builds the profile card once and refreshes its child widgets whenever the state reports a
 * change. The constructor first shows the profile already held, then asks for a load, whose
 * changed() signal leads back to restate(). Painting covers only the background and the focus
 * ring; the texts and avatar are child widgets on top.
 */
#include "screens/home/mavu_drawer_profile_header.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "l10n/mavu_text.h"
#include "screens/home/mavu_drawer_profile_state.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_icon_button.h"

// The state is only referenced, so its owner must keep it alive as long as this card.
MavuDrawerProfileHeader::MavuDrawerProfileHeader(MavuDrawerProfileState& state, QWidget* parent)
    : QAbstractButton(parent), _state(state) {
  setObjectName(QStringLiteral("drawerProfile"));
  setFixedHeight(150);
  setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 10, 10, 14);
  auto* top = new QHBoxLayout;
  auto* title = new QLabel(QStringLiteral("Mavu"));
  QFont heavy = title->font();
  heavy.setWeight(QFont::Black);
  heavy.setPointSizeF(13);
  title->setFont(heavy);
  title->setStyleSheet(QStringLiteral("color: white"));
  top->addWidget(title, 1);
  _close = new MavuIconButton(QStringLiteral("close"),
                              mavuNavigationText(QStringLiteral("Закрыть меню")));
  _close->setObjectName(QStringLiteral("profileClose"));
  _close->setColor(Qt::white);
  top->addWidget(_close);
  column->addLayout(top);
  column->addStretch(1);
  auto* bottom = new QHBoxLayout;
  _avatar = new MavuAvatar(QString(), QString(), 26);
  bottom->addWidget(_avatar);
  _name = new QLabel;
  _name->setObjectName(QStringLiteral("drawerName"));
  _name->setWordWrap(true);
  QFont bold = _name->font();
  bold.setWeight(QFont::ExtraBold);
  _name->setFont(bold);
  _name->setStyleSheet(QStringLiteral("color: white"));
  bottom->addWidget(_name, 1);
  _verified = new QLabel(QStringLiteral("✔"));
  _verified->setToolTip(mavuNavigationText(QStringLiteral("Подтверждённый аккаунт")));
  _verified->setStyleSheet(QStringLiteral("color: #9554F6"));
  bottom->addWidget(_verified);
  column->addLayout(bottom);
  // The close button takes its own mouse presses, so using it emits closeRequested() without also
  // clicking the card.
  connect(_close, &QAbstractButton::clicked, this, &MavuDrawerProfileHeader::closeRequested);
  connect(&_state, &MavuDrawerProfileState::changed, this, &MavuDrawerProfileHeader::restate);
  // Activation events are delivered to the application object, not to this widget. The filter sees
  // the application's other events too, so eventFilter() has to stay cheap.
  qApp->installEventFilter(this);
  restate();
  reload();
}

bool MavuDrawerProfileHeader::eventFilter(QObject* watched, QEvent* event) {
  // Back in the foreground: load the profile again.
  if (event->type() == QEvent::ApplicationActivate && watched == qApp) reload();
  return QAbstractButton::eventFilter(watched, event);
}

void MavuDrawerProfileHeader::reload() { _state.reload(); }

void MavuDrawerProfileHeader::restate() {
  const MavuDrawerProfile& profile = _state.profile();
  // An empty name shows "Профиль" on the label, while the avatar still receives the empty name.
  _name->setText(profile.name.isEmpty() ? mavuNavigationText(QStringLiteral("Профиль"))
                                        : profile.name);
  _avatar->setName(profile.name);
  _avatar->setPictureLink(profile.avatarUrl);
  _verified->setVisible(profile.verified);
  setAccessibleName(_name->text());
  update();
}

QString MavuDrawerProfileHeader::shownName() const { return _name->text(); }

// isHidden() reads the mark's own flag, so the answer holds even while the drawer is not on
// screen, where isVisible() would be false.
bool MavuDrawerProfileHeader::verifiedShown() const { return !_verified->isHidden(); }

void MavuDrawerProfileHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), 18, 18);
  painter.fillPath(card, QColor(0xFF241A36));
  // The shade grows denser downwards, from alpha 0x54 through 0x80 at 35% to 0xF2 at the bottom,
  // where the white name stands.
  QLinearGradient shade(0, 0, 0, height());
  shade.setColorAt(0, QColor::fromRgba(0x5410091E));
  shade.setColorAt(0.35, QColor::fromRgba(0x80150D26));
  shade.setColorAt(1, QColor::fromRgba(0xF2150E25));
  painter.fillPath(card, shade);
  if (hasFocus()) {
    // A 2 px pen is centred on its path, so the 1 px inset keeps the ring inside the card, and the
    // radius drops from 18 to 17 to follow its corners.
    painter.setPen(QPen(QColor(0xFFD2B1FF), 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 17, 17);
  }
}
