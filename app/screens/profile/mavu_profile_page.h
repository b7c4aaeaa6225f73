// A full page of the profile's own: the bar with the back button and a title
// over a body. Back and Escape go through the page stack, so a page's
// `MavuBackGuard` may refuse them.
#pragma once

#include <QtWidgets/QWidget>

class MavuAppBar;
class QVBoxLayout;

class MavuProfilePage : public QWidget {
  Q_OBJECT

 public:
  explicit MavuProfilePage(QString title, QWidget* parent = nullptr);

  MavuAppBar* bar() const { return _bar; }
  // The column under the bar.
  QVBoxLayout* body() const { return _body; }
  // A back request to this page's stack (refused while a guard says no).
  void leave();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  MavuAppBar* _bar;
  QVBoxLayout* _body;
};
