// A short notice floating above the bottom of a window for a while, with an
// optional action. One per window: a new one replaces the one shown.
#pragma once

#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QPushButton;

class MavuSnackBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDefaultDurationMs = 4000;

  // Shows `text` over the window of `anchor` for `durationMs`.
  static MavuSnackBar* show(QWidget* anchor, const QString& text,
                            int durationMs = kDefaultDurationMs, const QString& actionLabel = {},
                            std::function<void()> action = {});

  QString text() const;
  int duration() const { return _timer.interval(); }
  QPushButton* actionButton() const { return _action; }

 Q_SIGNALS:
  void dismissed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  MavuSnackBar(QWidget* window, const QString& text, int durationMs, const QString& actionLabel,
               std::function<void()> action);
  void place();
  void dismiss();

  QLabel* _label;
  QPushButton* _action = nullptr;
  QTimer _timer;
};
