// The strip over the input row while a voice message records: a red dot, the
// elapsed time, 17 level bars and the hint; locked, the delete and send
// buttons.
#pragma once

#include <QWidget>

class ChatVoiceRecording;
class QLabel;
class QToolButton;

class ChatVoiceBar : public QWidget {
  Q_OBJECT

 public:
  explicit ChatVoiceBar(ChatVoiceRecording& voice, QWidget* parent = nullptr);
  void sync();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ChatVoiceRecording& _voice;
  QLabel* _time;
  QLabel* _hint;
  QWidget* _bars;
  QToolButton* _delete;
  QToolButton* _send;
};
