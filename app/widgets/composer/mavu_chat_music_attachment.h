// A music attachment as a widget (the attachments browser, the gallery):
// the leading control, title and artist, and the seek bar once playing. It
// draws a MavuChatMusicAttachmentState that a conversation or its owner keeps.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "widgets/composer/mavu_chat_music_attachment_state.h"

class QLabel;
class MavuCircularProgress;
class MavuIconButton;
class MavuSlider;

class MavuChatMusicAttachment : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 264;

  // Over a state someone else keeps (a conversation's, the browser's).
  explicit MavuChatMusicAttachment(MavuChatMusicAttachmentState& state, QWidget* parent = nullptr);

  MavuChatMusicAttachmentState& state() const { return *_state; }
  MavuIconButton* playButton() const { return _play; }
  MavuIconButton* retryButton() const { return _retry; }
  MavuSlider* seekBar() const { return _seek; }
  QString titleText() const;
  QString subtitleText() const;
  QString timeText() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void sync();

  QPointer<MavuChatMusicAttachmentState> _state;
  MavuIconButton* _retry = nullptr;
  MavuCircularProgress* _loading = nullptr;
  MavuIconButton* _play = nullptr;
  MavuCircularProgress* _busy = nullptr;
  QLabel* _title = nullptr;
  QLabel* _subtitle = nullptr;
  QWidget* _seekRow = nullptr;
  MavuSlider* _seek = nullptr;
  QLabel* _time = nullptr;
};
