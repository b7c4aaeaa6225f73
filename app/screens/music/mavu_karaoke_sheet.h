// The karaoke sheet over the music player: header with the language choice,
// the singing cue, the lyric list or the recognition status, the stems mix
// control with the practice panel, and the track controls. Built from its
// state objects; Esc closes it, Tab goes in reading order.
#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "services/karaoke/mavu_karaoke_sheet_state.h"
#include "services/karaoke_engine/mavu_microphone_capture.h"

class MavuKaraokeLyricList;
class MavuKaraokePractice;
class MavuKaraokePracticePanel;
class MavuMusicPlayer;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QStackedWidget;
class QToolButton;

struct MavuKaraokeSheetOptions {
  MavuKaraokeTimings timings;
  // The microphone; the product's when empty.
  MavuMicrophoneCaptureFactory recorders;
};

class MavuKaraokeSheet : public QWidget {
  Q_OBJECT
 public:
  MavuKaraokeSheet(MavuMusicPlayer& player, MavuKaraokeSheetOptions options = {},
                   QWidget* parent = nullptr);
  ~MavuKaraokeSheet() override;

  MavuKaraokeSheetState& state() { return *_state; }
  MavuKaraokePractice& practice() { return *_practice; }
  MavuKaraokeLyricList* lyricList() const { return _list; }
  // The language dialog; none when the choice was cancelled.
  QCoro::Task<> chooseLanguage();

 Q_SIGNALS:
  void closeRequested();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void restyle();

  QPointer<MavuMusicPlayer> _player;
  MavuKaraokeSheetState* _state;
  MavuKaraokePractice* _practice;
  QLabel* _title;
  QLabel* _subtitle;
  QToolButton* _language;
  QToolButton* _close;
  QLabel* _languageNote;
  QWidget* _cue;
  QStackedWidget* _body;
  MavuKaraokeLyricList* _list;
  QLabel* _statusTitle;
  QLabel* _statusText;
  QProgressBar* _statusProgress;
  QPushButton* _recogniseAgain;
  QWidget* _refining;
  QProgressBar* _refiningProgress;
  QPushButton* _retryRecognition;
  QWidget* _vocalRow;
  QSlider* _vocal;
  QLabel* _vocalValue;
  QProgressBar* _mixProgress;
  QLabel* _mixMessage;
  MavuKaraokePracticePanel* _panel;
  QPushButton* _followButton;
  QLabel* _note;
  QWidget* _controls;
  QToolButton* _previous;
  QToolButton* _play;
  QToolButton* _next;
  QPointer<QWidget> _watchedWindow;
};

// Opens the karaoke sheet for `player` over the window of `context`;
// completes when it is closed.
QCoro::Task<> showMavuMusicKaraoke(QWidget* context, MavuMusicPlayer& player,
                                   MavuKaraokeSheetOptions options = {});
