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

class MavuKaraokeMixState;
class MavuKaraokePractice;
class MavuMusicPlayer;
class QLabel;
class QToolButton;

// What the card says, from the practice and the mix control (no widgets).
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
MavuPracticeCardView mavuPracticeCardView(const MavuKaraokePractice& practice, bool mixOn,
                                          bool preparing);
// "Микрофон включён", "Голос выше ноты", "В ноту" or "Голос ниже ноты" with its colour.
std::pair<QString, QColor> mavuPitchHint(std::optional<double> deviation);

class MavuKaraokePracticePanel : public QWidget {
  Q_OBJECT
 public:
  MavuKaraokePracticePanel(MavuMusicPlayer& player, MavuKaraokePractice& practice,
                           QWidget* parent = nullptr);
  // The track's mix control (none without a track).
  void setMix(MavuKaraokeMixState* mix);
  QAbstractButton* card() const;
  QToolButton* replay() const { return _replay; }

 private:
  class Card;
  void rebuild();
  void activate();
  void finishAndShow();
  void showResult();

  QPointer<MavuMusicPlayer> _player;
  QPointer<MavuKaraokePractice> _practice;
  QPointer<MavuKaraokeMixState> _mix;
  Card* _card;
  QToolButton* _replay;
  QLabel* _message;
};
