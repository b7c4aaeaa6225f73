#include "screens/cinema/cinema_lazy_slot.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QFocusEvent>

CinemaLazySlot::CinemaLazySlot(QSize size, std::function<QWidget*(QWidget* parent)> make,
                               QWidget* parent)
    : QWidget(parent), _size(size), _make(std::move(make)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Until its item is made the place stands in for it in the Tab chain.
  setFocusPolicy(Qt::StrongFocus);
}

void CinemaLazySlot::build() {
  if (_item || !_make) return;
  _item = _make(this);
  _make = nullptr;
  if (!_item) return;
  _item->setGeometry(rect());
  _item->show();
  // The item and what it holds take the place's turn in the Tab chain.
  QWidget* previous = this;
  QList<QWidget*> stops{_item};
  stops += _item->findChildren<QWidget*>();
  for (QWidget* stop : stops) {
    if ((stop->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) continue;
    QWidget::setTabOrder(previous, stop);
    previous = stop;
  }
  setFocusPolicy(Qt::NoFocus);
}

void CinemaLazySlot::paintEvent(QPaintEvent*) {
  // Made after this paint, not within it; the next frame shows it.
  if (_item || _queued) return;
  _queued = true;
  QTimer::singleShot(0, this, [this] { build(); });
}

void CinemaLazySlot::focusInEvent(QFocusEvent* event) {
  build();
  QWidget::focusInEvent(event);
  if (_item) _item->setFocus(event->reason());
}

void CinemaLazySlot::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (_item) _item->setGeometry(rect());
}
