// Above the composer while a reply is being written: a reply icon, "Ответ"
// over the quoted text on one line, and the button that cancels the reply.
#pragma once

#include <QtWidgets/QWidget>

class QLabel;
class MavuIconButton;

class ChatReplyBanner : public QWidget {
  Q_OBJECT

 public:
  explicit ChatReplyBanner(QWidget* parent = nullptr);

  void setQuote(const QString& quote);
  const QString& quote() const { return _quote; }
  MavuIconButton* cancelButton() const { return _cancel; }

 Q_SIGNALS:
  void cancelled();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();

  QString _quote;
  QLabel* _icon;
  QLabel* _label;
  QLabel* _text;
  MavuIconButton* _cancel;
};
