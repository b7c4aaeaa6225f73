// Everything the in-app keyboard does to its host's text, without widgets:
// panels, shift and automatic capitals, popups, erasing with its repeat,
// caret moves and the space-bar drag, Enter, the editing tools with the
// clipboard, emojis and stickers. The keyboard widget shows this state and
// forwards key presses; suites drive it directly.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stdexcept>

#include "services/messenger/mavu_chat_types.h"

#include "widgets/composer/mavu_text_clusters.h"

class MavuKeyboardPreferences;
class MavuTextController;

using MavuStickerList = QList<MavuChatSticker>;

// What the host gives the keyboard; all of it may change at any time.
struct MavuChatKeyboardInputs {
  QPointer<MavuTextController> controller;
  // Called once, the first time the stickers panel is shown; its future is
  // shared by every later build.
  std::function<QFuture<MavuStickerList>()> loadStickers;
  std::function<QFuture<MavuStickerList>()> reloadStickers;
  std::function<QCoro::Task<>(QString code)> onSticker;
  bool enabled = true;
  std::function<void()> onChanged;
  std::function<void()> onSend;
  std::function<void()> onHide;
  // None: the toolbar has no settings button.
  std::function<void()> onSettings;
};

// The platform's clipboard could not be used.
class MavuClipboardUnavailable : public std::runtime_error {
 public:
  MavuClipboardUnavailable() : std::runtime_error("clipboard unavailable") {}
};

// The platform facilities the keyboard waits on, replaceable in suites.
struct MavuChatKeyboardSeams {
  // Fail with MavuClipboardUnavailable when the platform refuses.
  std::function<QCoro::Task<QString>()> readClipboard;
  std::function<QCoro::Task<>(QString)> writeClipboard;
  // The emoji search page: the picked emoji, or none when left without one.
  std::function<QCoro::Task<std::optional<QString>>()> searchEmoji;
  // A short notice (snack bar) for `durationMs`.
  std::function<void(QString text, int durationMs)> notice;
  // The selection-click haptic. Desktops have none, so the default does
  // nothing; the seam keeps the call sites where a platform could add one.
  std::function<void()> haptic;

  // The system clipboard, no search page, no notices, no haptic.
  static MavuChatKeyboardSeams platform();
};

class MavuChatKeyboardState : public QObject {
  Q_OBJECT

 public:
  enum class Panel { Letters, Numbers, Symbols, Emoji, Stickers };
  enum class Shift { Automatic, UpperOnce, LowerOnce, Locked };
  enum class StickerStatus { None, Pending, Failed, Loaded };

  static constexpr int kEraseRepeatMs = 75;
  static constexpr int kDragStep = 16;
  static constexpr int kNoticeMs = 4000;
  static inline const QString kClipboardUnavailable = QStringLiteral("Буфер обмена недоступен");
  static inline const QString kStickerSendFailed = QStringLiteral("Не удалось отправить стикер");
  static const QStringList& punctuation();

  MavuChatKeyboardState(MavuKeyboardPreferences& preferences, MavuChatKeyboardInputs inputs,
                        MavuChatKeyboardSeams seams = MavuChatKeyboardSeams::platform(),
                        QObject* parent = nullptr);
  ~MavuChatKeyboardState() override;

  // New inputs: a different controller or a disabled keyboard resets the
  // transient state (repeat, drag, popup); panel, shift, tools and the
  // sticker request stay.
  void setInputs(MavuChatKeyboardInputs inputs);
  const MavuChatKeyboardInputs& inputs() const { return _inputs; }
  MavuKeyboardPreferences& preferences() const { return _preferences; }
  bool enabled() const { return _inputs.enabled && _inputs.controller; }

  Panel panel() const { return _panel; }
  Shift shift() const { return _shift; }
  bool editingToolsOpen() const { return _editingTools; }
  const QStringList& popupKeys() const { return _popup; }
  bool punctuationShown() const { return _popup == punctuation(); }
  bool searching() const { return _searching; }
  bool spaceDrag() const { return _spaceDrag; }
  qreal dragRemainder() const { return _dragRemainder; }
  bool erasing() const { return _eraseTimer.isActive(); }
  bool sendingSticker() const { return _sendingSticker; }

  QString text() const;
  // The controller's selection when valid, else a caret at the end.
  MavuTextRange selection() const;
  bool uppercase() const;
  bool enterSends() const;
  // Enter works: enabled and, when it sends, the trimmed text not empty.
  bool enterWorks() const;

  void openPanel(Panel panel);
  void insert(const QString& text, bool letter = false);
  void setShift(Shift shift);
  // Tap on shift, given whether the keyboard is in upper case now.
  void toggleShift(bool currentlyUpper);
  // Long press on shift.
  void toggleCapsLock();
  // Long presses on the period key and on a character key.
  void longPressPeriod();
  void longPressCharacter(const QString& alternate, const QString& hint);
  // A popup key types its text; a letter when its cases differ.
  void tapPopupKey(const QString& text);
  void closePopup();

  bool erase();
  void eraseOnce();
  void startErasing();
  void stopErasing();
  // One tick of the erase repeat, as its timer runs it.
  void eraseTick();

  void moveCaret(bool forward, int steps = 1);
  void startSpaceDrag();
  void updateSpaceDrag(qreal dx);
  void endSpaceDrag();
  void enter();

  void toggleEditingTools();
  void selectAll();
  QCoro::Task<> copySelection(bool cut);
  QCoro::Task<> paste();

  void insertEmoji(const QString& emoji);
  QCoro::Task<> searchEmoji();

  // The sticker list, requested on first use.
  QFuture<MavuStickerList> stickerRequest();
  StickerStatus stickerStatus() const;
  void retryStickers();
  QCoro::Task<> sendSticker(QString code);

 Q_SIGNALS:
  // Anything the keyboard shows changed; the widget rebuilds.
  void changed();
  // The controller's text or selection changed.
  void textChanged();

 private:
  void feedback();
  void replace(int start, int end, const QString& text);
  void clipboardError();
  void watchSticker();

  struct Value {
    QString text;
    int base = -1;
    int extent = -1;
    bool operator==(const Value&) const = default;
  };
  Value value() const;

  MavuKeyboardPreferences& _preferences;
  MavuChatKeyboardInputs _inputs;
  MavuChatKeyboardSeams _seams;
  QMetaObject::Connection _controllerLink;
  Panel _panel = Panel::Letters;
  Shift _shift = Shift::Automatic;
  bool _editingTools = false;
  QStringList _popup;
  bool _searching = false;
  bool _spaceDrag = false;
  qreal _dragRemainder = 0;
  QTimer _eraseTimer;
  bool _sendingSticker = false;
  std::optional<QFuture<MavuStickerList>> _stickers;
  int _stickerGeneration = 0;
};
