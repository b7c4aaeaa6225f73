/*
 * Shows one notice at a time over a window and removes it after a delay, on its action or on
 * Escape. show() dismisses the window's earlier bars, then builds the new one, whose constructor
 * starts the timer and watches the window so that place() follows its resizes. The timeout, the
 * button and the key all end in dismiss(), and the bar deletes itself there, so a caller must not
 * keep the returned pointer past the dismissed signal.
 */
#include "widgets/common/mavu_snack_bar.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"

MavuSnackBar* MavuSnackBar::show(QWidget* anchor, const QString& text, int durationMs,
                                 const QString& actionLabel, std::function<void()> action) {
  QWidget* window = anchor->window();
  for (auto* previous :
       window->findChildren<MavuSnackBar*>(QString(), Qt::FindDirectChildrenOnly)) {
    previous->dismiss();
  }
  auto* bar = new MavuSnackBar(window, text, durationMs, actionLabel, std::move(action));
  // The static show() hides QWidget's method of that name, hence the qualified call.
  bar->QWidget::show();
  bar->raise();
  return bar;
}

MavuSnackBar::MavuSnackBar(QWidget* window, const QString& text, int durationMs,
                           const QString& actionLabel, std::function<void()> action)
    : QWidget(window), _label(new QLabel(text, this)) {
  const MavuTheme theme = mavuTheme();
  setAttribute(Qt::WA_DeleteOnClose);
  setAccessibleName(text);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 8, 8);
  row->setSpacing(8);
  _label->setWordWrap(true);
  // Plain text keeps markup in the message from being interpreted.
  _label->setTextFormat(Qt::PlainText);
  _label->setMinimumHeight(32);
  QPalette palette = _label->palette();
  palette.setColor(QPalette::WindowText, theme.snackBar.text);
  _label->setPalette(palette);
  _label->setFont(theme.text.bodyMedium.font());
  row->addWidget(_label, 1);
  if (!actionLabel.isEmpty()) {
    _action = new QPushButton(actionLabel, this);
    _action->setAccessibleName(actionLabel);
    _action->setStyleSheet(
        QStringLiteral("QPushButton { border: none; color: %1; padding: 8px 12px; }")
            .arg(MavuColors::secondary().name()));
    // An empty action only closes the bar; calling an empty std::function would throw.
    connect(_action, &QPushButton::clicked, this, [this, action = std::move(action)] {
      if (action) action();
      dismiss();
    });
    row->addWidget(_action);
  }
  _timer.setSingleShot(true);
  // A zero or negative duration becomes 1 ms.
  _timer.setInterval(qMax(1, durationMs));
  connect(&_timer, &QTimer::timeout, this, &MavuSnackBar::dismiss);
  _timer.start();
  window->installEventFilter(this);
  place();
}

QString MavuSnackBar::text() const { return _label->text(); }

void MavuSnackBar::dismiss() {
  _timer.stop();
  if (parentWidget()) parentWidget()->removeEventFilter(this);
  Q_EMIT dismissed();
  hide();
  // Deletion is deferred because dismiss() can run inside a signal of the bar's own button or
  // timer, which must outlive that call.
  deleteLater();
}

void MavuSnackBar::place() {
  QWidget* window = parentWidget();
  if (!window) return;
  // A window 1000 wide gets a bar of 560 starting at 220; one 400 wide gets 368, with 16 free on
  // each side.
  const int width = qMin(560, window->width() - 32);
  // The wrapping label makes the height depend on the width; the size hint serves when the layout
  // reports no such height.
  const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
  setGeometry((window->width() - width) / 2, window->height() - height - 16, width, height);
}

bool MavuSnackBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

void MavuSnackBar::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    dismiss();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MavuSnackBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const MavuTheme::SnackBar look = mavuTheme().snackBar;
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), look.radius, look.radius);
  painter.fillPath(path, look.background);
  painter.setPen(QPen(MavuColors::outline(), 1));
  painter.drawPath(path);
}
