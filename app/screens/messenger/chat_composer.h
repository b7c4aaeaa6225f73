// The conversation's composer row: the text field, the emoji and sticker
// buttons and "Отправить". Enter sends or breaks the line by the Enter-sends
// setting; emojis go into the text at the caret; a picked sticker goes out
// as its code through the host. The row holds no I/O: the sticker list and
// the sending come from the host.
#pragma once

#include <QFutureWatcher>
#include <QPointer>
#include <QWidget>

#include "services/messenger/mavu_chat_types.h"
#include "widgets/common/mavu_bottom_sheet.h"

class QPlainTextEdit;
class QPushButton;
class MavuIconButton;
class ChatComposerHost;
class ChatMediaButton;

class ChatComposer : public QWidget {
  Q_OBJECT

 public:
  static inline const QString kStickerTitle = QStringLiteral("Стикеры Mavu");
  static inline const QString kStickerFailed =
      QStringLiteral("Не удалось загрузить стикеры из Mavu API");
  static inline const QString kRetry = QStringLiteral("Повторить");
  static constexpr int kStickerTile = 105;

  explicit ChatComposer(ChatComposerHost& host, QWidget* parent = nullptr);
  ~ChatComposer() override;

  QPlainTextEdit* editor() const { return _editor; }
  QPushButton* sendButton() const { return _send; }
  MavuIconButton* emojiButton() const { return _emoji; }
  MavuIconButton* attachButton() const { return _attach; }
  ChatMediaButton* mediaButton() const { return _media; }
  // The attach button is usable (no upload, pick or recording running).
  void setAttachEnabled(bool enabled);
  // While a voice message records the text field and its buttons step aside.
  void setRecording(bool recording);
  MavuIconButton* stickerButton() const { return _stickers; }
  // With the in-app keyboard switched on, the sticker button goes (the
  // keyboard has its own panel) and the platform's input method stays off.
  void setCustomKeyboard(bool on);
  // The field grows with its text from one line to `lines`.
  void setMaxLines(int lines);
  int maxLines() const { return _maxLines; }
  // The field's font size in logical pixels.
  void setInputFontSize(qreal size);
  // The emoji or sticker sheet while one is open.
  MavuBottomSheet* sheet() const { return _sheet; }

  // The text the conversation holds (after a send, from a draft); quiet.
  void setText(const QString& text);
  QString text() const;
  // Types `emoji` at the caret and records it among the recent ones.
  void insertEmoji(const QString& emoji);

  void openEmojiSheet();
  void openStickerSheet();

 Q_SIGNALS:
  void textEdited(const QString& text);
  void sendRequested();
  void attachRequested();
  // The text field was pressed with the mouse or a finger.
  void fieldTapped();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showStickers(QWidget* body, const QFuture<QList<MavuChatSticker>>& request);
  void openSheet(MavuBottomSheet* sheet);
  void fitHeight();
  void enableSend(const QString& text);
  void showParts();

  ChatComposerHost& _host;
  MavuIconButton* _attach;
  QPlainTextEdit* _editor;
  MavuIconButton* _emoji;
  MavuIconButton* _stickers;
  ChatMediaButton* _media;
  QPushButton* _send;
  QPointer<MavuBottomSheet> _sheet;
  bool _recording = false;
  bool _customKeyboard = false;
  int _maxLines = 10;
};
