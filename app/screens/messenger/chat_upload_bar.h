// The progress line above the input row while an attachment uploads: the
// label, a thin bar (indeterminate without a fraction) and the cancel button
// while the upload can still be cancelled.
#pragma once

#include <QWidget>

#include <optional>

#include "screens/messenger/chat_upload.h"

class QLabel;
class QProgressBar;
class QToolButton;

class ChatUploadBar : public QWidget {
  Q_OBJECT

 public:
  explicit ChatUploadBar(QWidget* parent = nullptr);
  void show(const std::optional<ChatUploadProgress>& progress);
  QToolButton* cancelButton() const { return _cancel; }
  QLabel* label() const { return _label; }

 Q_SIGNALS:
  void cancelRequested();

 private:
  QLabel* _label;
  QProgressBar* _bar;
  QToolButton* _cancel;
};
