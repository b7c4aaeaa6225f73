// The practice card under the stems mix control: separate the vocal, start
// a take, the count-in, the voice against the note while singing, the score,
// and the review. Rebuilt from the practice and the mix control on every
// change; it keeps nothing of its own.
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

#include "services/karaoke/mavu_karaoke_practice.h"

class MavuCircularProgress;
class MavuKaraokeMixState;
class MavuMusicPlayer;
class QLabel;
class QToolButton;

// What the card is given, read from the practice and the mix control.
struct MavuPracticeCardInputs {
  KaraokePracticeStatus status = KaraokePracticeStatus::idle;
  std::optional<int> resultScore;  // the practice's result, if any
  int countdown = 0;
  std::optional<double> deviation;
  qint64 elapsedMs = 0;
  QList<double> levels;
  bool mixOn = false;
  bool preparing = false;  // the mix control prepares the stems
};
MavuPracticeCardInputs mavuPracticeCardInputs(const MavuKaraokePractice& practice, bool mixOn,
                                              bool preparing);

// What the card says (no widgets).
struct MavuPracticeCardView {
  bool singing = false;
  bool busy = false;
  std::optional<int> lastScore;
  QString title;
  QString status;
  QColor panelColor;
  QColor statusColor;
  QString hint;  // while singing
  QColor hintColor;
};
MavuPracticeCardView mavuPracticeCardView(const MavuPracticeCardInputs& inputs);
MavuPracticeCardView mavuPracticeCardView(const MavuKaraokePractice& practice, bool mixOn,
                                          bool preparing);
// "Микрофон включён", "Голос выше ноты", "В ноту" or "Голос ниже ноты" with its colour.
std::pair<QString, QColor> mavuPitchHint(std::optional<double> deviation);

// The card itself: one button painted as badge, texts and trailing element,
// with the voice meter and the pitch rail as children while singing.
class MavuKaraokePracticeCard : public QAbstractButton {
  Q_OBJECT
 public:
  explicit MavuKaraokePracticeCard(QWidget* parent = nullptr);

  void present(const MavuPracticeCardInputs& inputs);
  const MavuPracticeCardView& view() const { return _view; }
  // The badge's entrance (0..1; 1 when still) and the busy spinner.
  qreal badgeProgress() const;
  bool spinning() const;
  QColor shownStatusColor() const;
  // Where the rail's marker stands (−2..2); none when the rail is hidden or
  // no voice is heard.
  std::optional<double> railMarker() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class VoiceMeter;
  class PitchRail;
  QString badgeContent() const;
  void placeRow();

  MavuPracticeCardView _view;
  int _countdown = 0;
  bool _hasLevels = false;
  QString _badgeShown;
  QVariantAnimation _badge;
  QVariantAnimation _statusColor;
  VoiceMeter* _meter;
  PitchRail* _rail;
  MavuCircularProgress* _spinner;
};

class MavuKaraokePracticePanel : public QWidget {
  Q_OBJECT
 public:
  MavuKaraokePracticePanel(MavuMusicPlayer& player, MavuKaraokePractice& practice,
                           QWidget* parent = nullptr);
  // The track's mix control (none without a track).
  void setMix(MavuKaraokeMixState* mix);
  MavuKaraokePracticeCard* card() const { return _card; }
  QToolButton* replay() const { return _replay; }

 private:
  void rebuild();
  void activate();
  void finishAndShow();
  void showResult();

  QPointer<MavuMusicPlayer> _player;
  QPointer<MavuKaraokePractice> _practice;
  QPointer<MavuKaraokeMixState> _mix;
  MavuKaraokePracticeCard* _card;
  QToolButton* _replay;
  QLabel* _message;
};
