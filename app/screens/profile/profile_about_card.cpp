/*
 * Builds a card from a fixed set of inputs and paints its rounded background itself. The
 * constructor chooses between two layouts and creates only the widgets that layout needs, leaving
 * the other pointers null. Fonts, colours, icons and the biography text are then applied by
 * restyle(), which runs once at construction and again on a theme change, so it has to cope with
 * the widgets that were left out.
 */
#include "screens/profile/profile_about_card.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "screens/profile/mavu_profile_texts.h"
#include "screens/profile/mavu_profile_widgets.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"

namespace {

// The colour is looked up at paint time, so a repaint is enough to follow the theme.
class AboutDivider : public QWidget {
 public:
  AboutDivider() { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), mavuTheme().divider); }
};

}  // namespace

// The argument has been moved from by the time the body runs, so everything below, callbacks
// included, reads _inputs.
ProfileAboutCard::ProfileAboutCard(Inputs inputs, QWidget* parent)
    : QWidget(parent), _inputs(std::move(inputs)) {
  setObjectName(QStringLiteral("aboutCard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 12, 16);
  column->setSpacing(10);
  if (_inputs.social) {
    if (!_inputs.userName.isEmpty()) {
      auto* row = new QHBoxLayout;
      row->setSpacing(12);
      _atIcon = new QLabel;
      _atIcon->setFixedSize(22, 22);
      row->addWidget(_atIcon, 0, Qt::AlignVCenter);
      auto* texts = new QVBoxLayout;
      texts->setSpacing(2);
      _nameTitle = mavuPlainLabel(mavuProfileText("Имя пользователя"));
      texts->addWidget(_nameTitle);
      _nameLine =
          mavuPlainLabel(QStringLiteral("@") + _inputs.userName, QStringLiteral("aboutUserName"));
      texts->addWidget(_nameLine);
      row->addLayout(texts, 1);
      _copy = new MavuIconButton(QStringLiteral("content_copy"),
                                 mavuProfileText("Скопировать имя пользователя"));
      _copy->setObjectName(QStringLiteral("copyUserName"));
      connect(_copy, &QAbstractButton::clicked, this, &ProfileAboutCard::copyUserName);
      row->addWidget(_copy, 0, Qt::AlignVCenter);
      column->addLayout(row);
      _divider = new AboutDivider;
      column->addWidget(_divider);
    }
    auto* headingRow = new QHBoxLayout;
    _heading = mavuPlainLabel(mavuProfileText("Биография"));
    headingRow->addWidget(_heading, 1, Qt::AlignVCenter);
    _edit = new MavuIconButton(QStringLiteral("edit"), mavuProfileText("Редактировать биографию"));
    _edit->setObjectName(QStringLiteral("editBiography"));
    // The button exists even when no callback was given; calling an empty std::function would
    // throw, hence the test.
    connect(_edit, &QAbstractButton::clicked, this, [this] {
      if (_inputs.editBiography) _inputs.editBiography();
    });
    headingRow->addWidget(_edit, 0, Qt::AlignVCenter);
    column->addLayout(headingRow);
  } else {
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(10);
    _personIcon = new QLabel;
    _personIcon->setFixedSize(22, 22);
    headingRow->addWidget(_personIcon, 0, Qt::AlignVCenter);
    _heading = mavuPlainLabel(mavuProfileText("Обо мне"));
    headingRow->addWidget(_heading, 1, Qt::AlignVCenter);
    column->addLayout(headingRow);
  }
  _biography = new QLabel;
  _biography->setObjectName(QStringLiteral("biography"));
  _biography->setWordWrap(true);
  // Only a real biography can be selected; the placeholder that restyle() puts in for an empty one
  // cannot.
  if (_inputs.social && !_inputs.biography.isEmpty()) {
    _biography->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  }
  column->addWidget(_biography);
  mavuOnThemeChange(this, [this] { restyle(); });
  // This comes last because restyle() uses _heading and _biography without a null check, and it is
  // what first gives the biography label its text.
  restyle();
}

// The "@" is added here because the stored name lacks it: "user" is copied as "@user".
void ProfileAboutCard::copyUserName() {
  QGuiApplication::clipboard()->setText(QStringLiteral("@") + _inputs.userName);
  if (_inputs.copied) _inputs.copied();
}

void ProfileAboutCard::restyle() {
  const auto iconPixmap = [](const QString& name, const QColor& color) {
    return mavuIcon(name, color).pixmap(22, 22);
  };
  // Pixmaps have their colour baked in, so a theme change needs new ones.
  if (_atIcon)
    _atIcon->setPixmap(iconPixmap(QStringLiteral("alternate_email"), MavuColors::secondary()));
  if (_personIcon)
    _personIcon->setPixmap(iconPixmap(QStringLiteral("person"), MavuColors::secondary()));
  if (_nameTitle) {
    mavuSetPixelFont(_nameTitle, 14, QFont::Bold);
    mavuSetTextColor(_nameTitle, MavuColors::text());
  }
  if (_nameLine) {
    mavuSetPixelFont(_nameLine, 13);
    mavuSetTextColor(_nameLine, MavuColors::muted());
  }
  mavuSetPixelFont(_heading, _inputs.social ? 15 : 16, _inputs.social ? QFont::Bold : QFont::Black);
  mavuSetTextColor(_heading, MavuColors::text());
  mavuSetPixelFont(_biography, 14);
  const bool empty = _inputs.biography.isEmpty();
  mavuSetSpacedText(
      _biography,
      empty ? mavuProfileText("Информация о себе пока не добавлена") : _inputs.biography, 1.5,
      empty ? MavuColors::muted() : MavuColors::text());
  update();
}

void ProfileAboutCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  const qreal radius = 14;
  // The half-pixel inset centres the 1 px outline on the outermost pixels: on a 300 px wide card
  // the path runs from 0.5 to 299.5, so the stroke covers 0 to 300 and is not cut off at the edge.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  painter.fillPath(path, MavuColors::card());
  // The social card has an outline; the plain one stands on its colour alone.
  if (_inputs.social) {
    painter.setPen(QPen(MavuColors::outline(), 1));
    painter.drawPath(path);
  }
}
