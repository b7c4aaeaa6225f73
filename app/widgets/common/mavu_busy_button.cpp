/*
 * Swaps the text for a hand-centred progress circle while busy; the label is stored apart from the
 * shown text, so one set during that time appears when busy ends.
 */
#include "widgets/common/mavu_busy_button.h"

#include "widgets/common/mavu_circular_progress.h"

MavuBusyButton::MavuBusyButton(QWidget* parent)
    : MavuButton({}, Kind::Filled, parent), _progress(new MavuCircularProgress(18, this)) {
  // White on the button, also while it is disabled.
  _progress->setColour(QColor(Qt::white));
  _progress->hide();
  setMinimumHeight(48);
}

void MavuBusyButton::setLabel(const QString& label) {
  _label = label;
  setAccessibleName(label);
  if (!_busy) setText(label);
}

void MavuBusyButton::setBusy(bool busy) {
  _busy = busy;
  setText(busy ? QString() : _label);
  setEnabled(!busy);
  _progress->setVisible(busy);
}

// The circle is in no layout, so each resize centres it again: 18 wide in 200 starts at 91.
void MavuBusyButton::resizeEvent(QResizeEvent* event) {
  MavuButton::resizeEvent(event);
  const QSize size = _progress->sizeHint();
  _progress->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                         size.height());
}
