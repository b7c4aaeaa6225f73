// "Чат с Mavu": the full-screen text chat with the AI. The conversation lives
// in the brain and survives the screen; typed text goes through the voice
// assistant, whose brain runs the answer jobs. The screen rebuilds from its
// state object and keeps each bubble, keyed by turn and time, in place.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class MavuAppBar;
class MavuAssistantActivity;
class MavuAssistantChatBubble;
class MavuAssistantChatScreenState;
class MavuIconButton;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

class MavuAssistantChatScreen : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QString initialText;
    bool pickPhotoOnOpen = false;
    // Picks a photo file; empty: the system's file dialog. Answers with the
    // path, or an empty text when cancelled.
    std::function<void(QWidget* screen, std::function<void(QString)> picked)> pickFile;
    // The music studio for a song request; empty: the absent-feature notice.
    std::function<void(QString prompt, QString description)> composeSong;
    // The photo studio; empty: the absent-feature notice.
    std::function<void(QString description)> photoStudio;
  };

  // Takes the state; `previousPanelOpen` is restored when it closes.
  MavuAssistantChatScreen(MavuAssistantChatScreenState* state, Options options,
                          QWidget* parent = nullptr);
  ~MavuAssistantChatScreen() override;

  MavuAssistantChatScreenState* state() const { return _state; }
  QPlainTextEdit* input() const { return _input; }
  QToolButton* sendButton() const { return _send; }
  MavuAssistantActivity* activity() const { return _activity; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void rebuildList();
  int bubbleWidth() const;
  void fitInput();
  void rebuildPhoto();
  void pickPhoto();
  void openMenu();
  void notice(const QString& text);
  void remember(const QString& text);
  void fillPrompt(const QString& text);
  QWidget* welcome();
  QWidget* programmingEmpty();

  MavuAssistantChatScreenState* _state;
  Options _options;
  bool _previousPanelOpen = false;
  MavuAppBar* _bar;
  MavuIconButton* _menu;
  QWidget* _body;
  QVBoxLayout* _bodyColumn;
  QWidget* _empty = nullptr;
  bool _emptyProgramming = false;
  QScrollArea* _scroll;
  QWidget* _list;
  QVBoxLayout* _listColumn;
  QHash<QString, MavuAssistantChatBubble*> _bubbles;
  MavuAssistantActivity* _activity = nullptr;
  QLabel* _storage;
  QWidget* _replies;
  QHBoxLayout* _repliesRow;
  QStringList _shownReplies;
  QToolButton* _webMode;
  QWidget* _photoRow;
  QLabel* _photoThumb;
  QLabel* _photoTitle;
  QLabel* _photoDetail;
  QProgressBar* _photoProgress;
  QToolButton* _photoRetry;
  QWidget* _photoPrompts;
  MavuIconButton* _add;
  QPlainTextEdit* _input;
  QToolButton* _send;
};
