// One message of the AI chat: the user's at the right, answers and errors at
// the left, with the photo, the text (code blocks included), the answer's
// notes and sources and its actions. Updated in place when the message
// changes; the list keys bubbles by the message's turn and time.
#pragma once

#include <QtWidgets/QWidget>

#include "services/ai_chat/mavu_assistant_chat_message.h"

class MavuAssistantChatScreenState;
class MavuAssistantCodeText;
class QLabel;
class QVBoxLayout;
class QHBoxLayout;
class QPushButton;

class MavuAssistantChatBubble : public QWidget {
  Q_OBJECT

 public:
  MavuAssistantChatBubble(MavuAssistantChatScreenState* state, MavuAssistantChatMessage message,
                          QWidget* parent = nullptr);

  void setMessage(const MavuAssistantChatMessage& message);
  const MavuAssistantChatMessage& message() const { return _message; }
  // Enables the actions as the state allows.
  void refreshActions();

 Q_SIGNALS:
  void rememberRequested(const QString& text);

 public:
  // As wide as the text wants up to the maximum width; the height follows
  // the width the list really gives.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  int preferredWidth() const;
  QPushButton* textButton(const QString& text, const QString& name);

  MavuAssistantChatScreenState* _state;
  MavuAssistantChatMessage _message;
  QWidget* _inner;
  QVBoxLayout* _column;
  QLabel* _photo;
  QLabel* _header;
  MavuAssistantCodeText* _body;
  QWidget* _extras;
  QVBoxLayout* _extrasColumn;
  QList<QPushButton*> _actions;
};
