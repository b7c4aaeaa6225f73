// The in-app keyboard: toolbar and the letters, numbers, symbols, emoji and
// stickers panels over the host's text controller. It shows and forwards to
// MavuChatKeyboardState; sizing follows the window's height and is re-run
// whenever the window is resized.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

#include "widgets/composer/mavu_chat_keyboard_state.h"
#include "widgets/composer/mavu_keyboard_layout.h"
#include "widgets/composer/mavu_text_controller.h"

class QLabel;
class QVBoxLayout;
class MavuKeyboardKey;
struct MavuKeyboardKeySpec;

class MavuChatKeyboard : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 680;
  static constexpr int kFadeMs = 140;

  explicit MavuChatKeyboard(MavuChatKeyboardInputs inputs,
                            MavuChatKeyboardSeams seams = MavuChatKeyboardSeams::platform(),
                            QWidget* parent = nullptr);
  ~MavuChatKeyboard() override;

  // The keyboard over a text of its own in memory, for the settings pages'
  // live preview of the chosen look, size and language.
  static MavuChatKeyboard* preview(QWidget* parent = nullptr);

  void setInputs(MavuChatKeyboardInputs inputs);
  MavuChatKeyboardState& state() const { return *_state; }
  const MavuKeyboardSizing& sizing() const { return _sizing; }
  void openPanel(MavuChatKeyboardState::Panel panel);

  // Every key on show, toolbar first, in reading order.
  QList<MavuKeyboardKey*> keys() const;
  // The key whose label (or tooltip, for icon keys) is `name`.
  MavuKeyboardKey* key(const QString& name) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct Entry;
  struct Layout;
  Layout describe() const;
  void refresh();
  void rebuild(const Layout& layout);
  void fadeOut(QPixmap picture);
  void watchWindow();

  std::unique_ptr<MavuChatKeyboardState> _state;
  MavuKeyboardSizing _sizing;
  QWidget* _surface = nullptr;
  QWidget* _content = nullptr;
  QList<MavuKeyboardKey*> _keys;
  QLabel* _title = nullptr;
  QString _shape;
  MavuChatKeyboardState::Panel _shownPanel = MavuChatKeyboardState::Panel::Letters;
  QPointer<QWidget> _window;
  bool _refreshQueued = false;
};
