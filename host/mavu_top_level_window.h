// A top-level window with one content widget filling it: opens hidden at a
// logical origin and size, follows the desktop's light/dark preference in its
// title bar and can end the program when it closes.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class MavuSystemTheme;

class MavuTopLevelWindow : public QWidget {
  Q_OBJECT

 public:
  MavuTopLevelWindow();
  ~MavuTopLevelWindow() override;

  // Sets the title, origin and size (logical pixels; Qt scales them for the
  // screen's DPI), keeps the window hidden and runs onCreate().
  bool open(const QString& title, const QPoint& origin, const QSize& size);
  // Shows the window.
  bool reveal();
  // Makes the widget the window's only content, filling it, with the focus.
  void embedContent(QWidget* content);
  QRect clientArea() const { return rect(); }
  // When set, closing this window ends the event loop with exit code 0.
  void setQuitWhenClosed(bool quit) { _quitWhenClosed = quit; }

  QWidget* content() const { return _content; }
  bool darkTitleBar() const { return _dark; }

 protected:
  virtual bool onCreate() { return true; }
  // Runs once from the event loop after the window closed; derived classes
  // release their parts there and again in their destructor.
  virtual void onWindowDestroyed() {}

  void closeEvent(QCloseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void applySystemTheme();

  bool _quitWhenClosed = false;
  bool _destroyed = false;
  bool _dark = false;
  QPointer<QWidget> _content;
  MavuSystemTheme* _theme = nullptr;
};
