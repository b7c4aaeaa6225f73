// The story composer's screen over MavuStoryComposerState: the canvas
// (background, filtered media, drawing, caption, layer previews that drag,
// the publishing overlay), the tool rail, the options, the media row, the
// error line and the action bar, with its sheets and dialogs.
#pragma once

#include <QtCore/QHash>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

#include <QCoro/QCoroTask>

#include "services/stories/mavu_story_composer_state.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class StoryComposerCanvas;

class StoryComposer : public QWidget {
  Q_OBJECT

 public:
  explicit StoryComposer(std::unique_ptr<MavuStoryComposerState> state, QWidget* parent = nullptr);
  ~StoryComposer() override;

  MavuStoryComposerState& state() const { return *_state; }
  QPushButton* publishButton() const { return _publish; }
  QPushButton* galleryButton() const { return _gallery; }
  QList<QPushButton*> tools() const { return _tools; }
  QPlainTextEdit* captionField() const { return _caption; }
  QLabel* errorLine() const { return _error; }
  QWidget* canvas() const;

  // The on-screen keyboard's height; while above 0 only the canvas shows and
  // the bar offers "Скрыть клавиатуру".
  void setKeyboardInset(int inset);

  // Tools of the rail that need no input of their own.
  void chooseFilterSheet();
  void chooseAudienceSheet();

 Q_SIGNALS:
  void closed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void rebuild();
  void close();
  QCoro::Task<void> publish();
  QCoro::Task<void> pickMedia();
  QCoro::Task<void> addText();
  QCoro::Task<void> addLink();
  QCoro::Task<void> addPoll();
  QCoro::Task<void> addMusic();
  QCoro::Task<void> addMention();
  QCoro::Task<void> draw();
  QCoro::Task<void> confirmClear();
  void addEmoji();
  // A sheet of `count` rows; a tap closes it with that row's index.
  void recordSheet(const char* title, const char* name, qreal fraction, const QString& iconName,
                   int count, const std::function<QString(int)>& line,
                   const std::function<void(int)>& chosen,
                   const std::function<QWidget*(int)>& leading = {});

  std::unique_ptr<MavuStoryComposerState> _state;
  QPushButton* _back;
  QPushButton* _undo;
  QPushButton* _clear;
  QPushButton* _hideKeyboard;
  StoryComposerCanvas* _canvas;
  QPlainTextEdit* _caption;
  QWidget* _rail;
  QList<QPushButton*> _tools;
  QWidget* _options;
  QPushButton* _audience;
  QPushButton* _hours24;
  QPushButton* _hours48;
  QWidget* _mediaRow;
  QLabel* _mediaName;
  QPushButton* _removeMedia;
  QLabel* _error;
  QWidget* _actions;
  QPushButton* _gallery;
  QPushButton* _publish;
  int _keyboardInset = 0;
  bool _closing = false;
};

// Shows the composer as a page over `from`'s page stack; it goes after a
// publication (once `onPublished` completed) or on back.
StoryComposer* mavuOpenStoryComposer(QWidget* from, std::unique_ptr<MavuStoryComposerState> state);
