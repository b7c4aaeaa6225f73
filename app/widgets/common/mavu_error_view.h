// A failure shown in place of content: an error icon, the message unchanged
// and an outlined "Повторить" button.
#pragma once

#include <QtWidgets/QWidget>

class QLabel;
class QPushButton;

class ErrorView : public QWidget {
  Q_OBJECT

 public:
  explicit ErrorView(QString message = {}, QWidget* parent = nullptr);

  void setMessage(const QString& message);
  QString message() const;
  QPushButton* retryButton() const { return _retry; }

 Q_SIGNALS:
  void retry();

 private:
  void restyle();

  QLabel* _icon;
  QLabel* _message;
  QPushButton* _retry;
};
