/*
 * Gives a settings page its frame: an app bar with a back button above a scroll area whose centred
 * column the page fills with its own rows. Leaving goes through the shared navigation object, from
 * the bar or with Escape, and does nothing while no pop function is bound. Titles are kept in
 * their source form and looked up again at each theme change.
 */
#include "screens/settings/mavu_settings_scaffold.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "screens/settings/mavu_settings_rows.h"
#include "screens/settings/mavu_settings_texts.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_app_bar.h"

MavuSettingsScaffold::MavuSettingsScaffold(QString title, MavuSettingsNavigationRef navigation,
                                           int maxWidth, QWidget* parent)
    : QWidget(parent), _title(std::move(title)), _navigation(std::move(navigation)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  _bar = new MavuAppBar;
  _bar->setBackVisible(true);
  outer->addWidget(_bar);
  connect(_bar, &MavuAppBar::back, this, [this] {
    // The function is looked up at the click, so it may be bound after the page was built.
    if (_navigation && _navigation->pop) _navigation->pop();
  });
  _scroll = new QScrollArea;
  _scroll->setFrameShape(QFrame::NoFrame);
  // Not a Tab stop of its own: the controls inside take the focus and the
  // area follows them.
  _scroll->setFocusPolicy(Qt::NoFocus);
  _scroll->setWidgetResizable(true);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* viewport = new QWidget;
  viewport->setObjectName(QStringLiteral("settingsViewport"));
  auto* centre = new QHBoxLayout(viewport);
  centre->setContentsMargins(12, 12, 12, 30);
  auto* body = new QWidget;
  body->setMaximumWidth(maxWidth);
  // The column takes the width up to its limit and stands centred beyond it;
  // an aligned item would shrink to its size hint, and rows that wrap (chips)
  // would then need more height than the page gave them.
  centre->addStretch(0);
  // With 776 pixels to share and a limit of 600, the body takes 600 and each side gets 88; with
  // 500 the body takes them all.
  centre->addWidget(body, 1);
  centre->addStretch(0);
  _column = new QVBoxLayout(body);
  _column->setContentsMargins(0, 0, 0, 0);
  _column->setSpacing(0);
  _column->setAlignment(Qt::AlignTop);
  _scroll->setWidget(viewport);
  // A filter installed later runs earlier, so this page sees the viewport's events before the
  // scroll area handles them.
  _scroll->viewport()->installEventFilter(this);
  outer->addWidget(_scroll, 1);
  mavuSettingsOnTheme(this, [this, viewport] {
    _bar->setTitle(mavuSettingsText(_title));
    viewport->setStyleSheet(
        QStringLiteral("#settingsViewport{background:%1;}").arg(MavuColors::background().name()));
    _scroll->setStyleSheet(
        QStringLiteral("QScrollArea{background:%1;}").arg(MavuColors::background().name()));
    update();
  });
}

// Disabling the bar stops dragging it; the wheel is stopped separately in eventFilter(), which
// reads this flag.
void MavuSettingsScaffold::setScrollingEnabled(bool enabled) {
  _scrolling = enabled;
  _scroll->verticalScrollBar()->setEnabled(enabled);
}

bool MavuSettingsScaffold::eventFilter(QObject* watched, QEvent* event) {
  if (!_scrolling && watched == _scroll->viewport() && event->type() == QEvent::Wheel) {
    // Returning true ends the wheel event here; other events pass through even while scrolling is
    // off.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void MavuSettingsScaffold::keyPressEvent(QKeyEvent* event) {
  // Only a plain Escape leaves the page; with a modifier, or without a bound pop, the key goes on
  // to the base class.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && _navigation &&
      _navigation->pop) {
    _navigation->pop();
    // Popping may dispose of this page, so nothing after it uses a member.
    return;
  }
  QWidget::keyPressEvent(event);
}

void MavuSettingsScaffold::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), MavuColors::background());
}

// Font and colour are set from the theme function, so they are applied again after a theme change.
MavuSectionCaption::MavuSectionCaption(const QString& text, QWidget* parent)
    : QLabel(text, parent) {
  setContentsMargins(15, 10, 12, 9);
  mavuSettingsOnTheme(this, [this] {
    QFont font = this->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, MavuColors::secondary());
    setPalette(palette);
  });
}

// The placeholder gets the real navigation, so its back button and Escape work as on a finished
// page. It is returned without a parent.
QWidget* mavuPendingSettingsPage(const QString& title,
                                 const MavuSettingsNavigationRef& navigation) {
  auto* page = new MavuSettingsScaffold(title, navigation);
  auto* line = new QLabel(QStringLiteral("Этот раздел появится в следующей сборке."));
  line->setObjectName(QStringLiteral("pendingLine"));
  line->setWordWrap(true);
  line->setTextFormat(Qt::PlainText);
  page->column()->addWidget(line);
  return page;
}
