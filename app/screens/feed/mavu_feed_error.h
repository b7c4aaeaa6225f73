// The feed's error card: an offline icon, "Не удалось загрузить публикации",
// the failure's text and "Повторить". The feed and a profile's posts show it.
#pragma once

#include <QtWidgets/QFrame>

class QLabel;
class QPushButton;

class MavuFeedError : public QFrame {
  Q_OBJECT

 public:
  explicit MavuFeedError(QWidget* parent = nullptr);

  void setMessage(const QString& message);
  QLabel* title() const { return _title; }
  QLabel* message() const { return _message; }
  QPushButton* retryButton() const { return _retry; }

 Q_SIGNALS:
  void retry();

 private:
  void restyle();

  QLabel* _icon;
  QLabel* _title;
  QLabel* _message;
  QPushButton* _retry;
};
