/*
 * Lays out a back button, a stretching title label and appended action buttons in one row, and
 * paints the theme's bar background beneath them. Colours, font and the back button's translated
 * text are all set in restyle(), which runs once at construction and again on each theme change.
 * The label stays the store of the title text even when another widget is shown in its place.
 */
#include "widgets/common/mavu_app_bar.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_common_texts.h"
#include "widgets/common/mavu_icon_button.h"

MavuAppBar::MavuAppBar(QString title, QWidget* parent)
    : QWidget(parent),
      _back(new MavuIconButton(QStringLiteral("arrow_back"), QStringLiteral("Назад"), this)),
      _title(new QLabel(title, this)),
      _row(new QHBoxLayout(this)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumHeight(64);
  _row->setContentsMargins(8, 8, 8, 8);
  _row->setSpacing(4);
  _row->addWidget(_back);
  _row->addSpacing(8);
  _row->addWidget(_title, 1);
  // Plain text keeps markup characters in a title visible as typed instead of being read as rich
  // text.
  _title->setTextFormat(Qt::PlainText);
  _title->setAlignment(Qt::AlignVCenter | Qt::AlignLeading);
  _back->hide();
  connect(_back, &MavuIconButton::clicked, this, &MavuAppBar::back);
  setAccessibleName(title);
  mavuOnThemeChange(this, [this] { restyle(); });
  restyle();
}

void MavuAppBar::setTitle(const QString& title) {
  _title->setText(title);
  setAccessibleName(title);
}

QString MavuAppBar::title() const { return _title->text(); }

void MavuAppBar::setBackVisible(bool visible) { _back->setVisible(visible); }

MavuIconButton* MavuAppBar::addAction(const QString& iconName, const QString& tooltip) {
  auto* button = new MavuIconButton(iconName, tooltip, this);
  // The title before it has stretch 1 and takes the spare width, which pushes each added button to
  // the end edge in the order of the calls.
  _row->addWidget(button);
  return button;
}

void MavuAppBar::setTitleWidget(QWidget* title) {
  // The new widget takes the label's slot and its stretch. The label stays in the row, hidden, so
  // indexOf() still finds it and title() still has its text.
  _row->insertWidget(_row->indexOf(_title), title, 1);
  _row->setStretchFactor(_title, 0);
  _title->hide();
}

void MavuAppBar::restyle() {
  const MavuTheme::AppBar look = mavuTheme().appBar;
  _title->setFont(look.title.font());
  QPalette palette = _title->palette();
  palette.setColor(QPalette::WindowText, look.title.color);
  _title->setPalette(palette);
  _back->setColor(look.foreground);
  // The text given to the constructor is only the Russian key; this lookup replaces it and has to
  // be repeated here to follow later changes.
  const QString back = mavuCommonText(QStringLiteral("Назад"));
  _back->setToolTip(back);
  _back->setAccessibleName(back);
  update();
}

void MavuAppBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), mavuTheme().appBar.background);
}
