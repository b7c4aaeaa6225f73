// A place of a known size in a scrolling list or row whose item is made only
// when the place comes into view: on its first paint (which a scroll area
// gives only to what it shows) or when the place takes the focus.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class CinemaLazySlot : public QWidget {
  Q_OBJECT

 public:
  // `make` gets the slot as the item's parent; the item fills the slot.
  CinemaLazySlot(QSize size, std::function<QWidget*(QWidget* parent)> make,
                 QWidget* parent = nullptr);

  // The item, none until it came into view.
  QWidget* item() const { return _item; }
  // Makes the item now, if it is not there yet.
  void build();

  QSize sizeHint() const override { return _size; }
  QSize minimumSizeHint() const override { return _size; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QSize _size;
  std::function<QWidget*(QWidget*)> _make;
  QWidget* _item = nullptr;
  bool _queued = false;
};
