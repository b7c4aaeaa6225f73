/*
 * Builds a centred placeholder card once, in the constructor, from an icon, a title, a message and
 * perhaps a button. Whatever depends on the theme is left to restyle(), which ends the
 * construction and runs again when the theme changes. For that the message text and the button's
 * icon name are kept as members.
 */
#include "screens/profile/profile_content_card.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "screens/profile/mavu_profile_widgets.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"

namespace {

// The 27 px icon in the accent colour on a 58 px circle of the primary
// colour at 16 %.
class ContentIcon : public QWidget {
 public:
  explicit ContentIcon(QString icon) : _icon(std::move(icon)) {
    setFixedSize(58, 58);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    mavuRepaintOnThemeChange(this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mavuWithOpacity(MavuColors::primary(), 0.16));
    painter.drawEllipse(QRectF(rect()));
    // The centre is (29, 29), so with half of 27 being 13.5 the icon spans 15.5 to 42.5 both ways.
    const QPointF centre = QRectF(rect()).center();
    mavuPaintIcon(painter, QRectF(centre.x() - 13.5, centre.y() - 13.5, 27, 27), _icon,
                  MavuColors::secondary());
  }

 private:
  QString _icon;
};

}  // namespace

ProfileContentCard::ProfileContentCard(QString icon, const QString& title, const QString& message,
                                       std::optional<Action> action, const QString& names,
                                       QWidget* parent)
    : QWidget(parent), _icon(std::move(icon)), _messageText(message) {
  // The card itself takes the prefix too: the default "empty" gives "emptyState".
  setObjectName(names + QStringLiteral("State"));
  auto* outer = new QVBoxLayout(this);
  // A generous margin above and below.
  outer->setContentsMargins(16, 28, 16, 28);
  auto* card = new QWidget;
  card->setMaximumWidth(360);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new ContentIcon(_icon), 0, Qt::AlignHCenter);
  column->addSpacing(14);
  _title = mavuPlainLabel(title, names + QStringLiteral("Title"));
  _title->setAlignment(Qt::AlignHCenter);
  column->addWidget(_title);
  column->addSpacing(6);
  // Our own text: rich only for its line height.
  _message = new QLabel;
  _message->setObjectName(names + QStringLiteral("Message"));
  _message->setWordWrap(true);
  _message->setAlignment(Qt::AlignHCenter);
  _message->setTextFormat(Qt::RichText);
  // The label holds rich text, so assistive tools get the plain message here.
  _message->setAccessibleName(message);
  column->addWidget(_message);
  if (action) {
    column->addSpacing(12);
    _actionIcon = action->icon;
    _action = mavuTextButton(action->text);
    _action->setObjectName(action->objectName);
    // The lambda owns a copy of `run`, because `action` is gone once the constructor returns. An
    // empty function makes the click do nothing.
    connect(_action, &QPushButton::clicked, this, [run = action->run] {
      if (run) run();
    });
    column->addWidget(_action, 0, Qt::AlignHCenter);
  }
  // Centred between stretches rather than by alignment, so the wrapped
  // texts get their heights for the width they are given.
  card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* centred = new QHBoxLayout;
  centred->setContentsMargins(0, 0, 0, 0);
  centred->addStretch(1);
  // The weight of 100 against 1 and 1 gives the card nearly the whole width until its maximum
  // stops it. At 800 px the margins leave 768, the card takes 360 and each side gets about 204.
  centred->addWidget(card, 100);
  centred->addStretch(1);
  outer->addLayout(centred);
  mavuOnThemeChange(this, [this] { restyle(); });
  restyle();
}

// The message is set anew from `_messageText`, since its line height and colour are passed along
// with the text. `_action` stays null when the card has no action.
void ProfileContentCard::restyle() {
  mavuSetPixelFont(_title, 16, QFont::Black);
  mavuSetTextColor(_title, MavuColors::text());
  mavuSetPixelFont(_message, 13);
  mavuSetSpacedText(_message, _messageText, 1.45, MavuColors::muted());
  if (_action) {
    mavuStyleTextButton(_action);
    if (!_actionIcon.isEmpty()) _action->setIcon(mavuIcon(_actionIcon, MavuColors::secondary()));
  }
}
