// A flat rounded card of the studios: surface-container fill, a thin outline,
// the child inside its padding.
#pragma once

#include <QtWidgets/QFrame>

class MavuStudioPanel : public QFrame {
  Q_OBJECT

 public:
  explicit MavuStudioPanel(QWidget* child = nullptr, QMargins padding = QMargins(16, 16, 16, 16),
                           QWidget* parent = nullptr);

  void setChild(QWidget* child);
  QWidget* child() const { return _child; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* _child = nullptr;
};
