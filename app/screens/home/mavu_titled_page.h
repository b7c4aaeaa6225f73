// A page pushed over the home: a bar with a back button and a title over its
// content. Back and Escape ask the page stack to leave it.
#pragma once

#include <QtWidgets/QWidget>

class MavuAppBar;

class MavuTitledPage : public QWidget {
  Q_OBJECT

 public:
  MavuTitledPage(QString title, QWidget* content, QWidget* parent = nullptr);
  MavuAppBar* bar() const { return _bar; }
  QWidget* content() const { return _content; }
  void setContent(QWidget* content);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void leave();

  MavuAppBar* _bar;
  QWidget* _content;
};
