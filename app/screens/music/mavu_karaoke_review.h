// The review of a scored take: the score ring, the two metrics, the phrase
// chips, the pitch chart over the whole take or one phrase, the advice of
// the selected phrase and its retry.
#pragma once

#include <QColor>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "services/karaoke/mavu_karaoke_result.h"

class QVBoxLayout;
class QPushButton;
class MavuKaraokePractice;
class MavuMusicPlayer;

// m:ss (95,000 ms is 1:35).
QString karaokeTimestamp(qint64 ms);
// The lowest-scoring phrase below 85 (the first of equals), none when all reach 85.
std::optional<MavuKaraokePhrase> mavuDifficultPhrase(const MavuKaraokeResult& result);
// Warm below 85, mint from 85.
QColor mavuKaraokeScoreColor(int score);
QString mavuKaraokeAdvice(MavuKaraokeHint hint);

// The chart card: "Мелодия" draws both curves, "Отклонение" the voice's
// deviation in columns.
class MavuKaraokePitchChart : public QWidget {
  Q_OBJECT
 public:
  MavuKaraokePitchChart(std::shared_ptr<const MavuKaraokeResult> result, QWidget* parent = nullptr);
  void setRange(int startMs, int endMs);
  bool deviationMode() const { return _deviation; }
  void setDeviationMode(bool deviation);
  // The plot's drawing on a plot of `size` (the grid and the mode's plot).
  void paintPlot(QPainter& painter, QSizeF size) const;

 private:
  class Plot;
  void rebuild();
  void replay();

  std::shared_ptr<const MavuKaraokeResult> _result;
  int _startMs = 0;
  int _endMs = 0;
  bool _deviation = false;
  qreal _reveal = 1;
  QVariantAnimation _revealMotion;
  QWidget* _plot = nullptr;
  QPushButton* _melodyChip = nullptr;
  QPushButton* _deviationChip = nullptr;
  QWidget* _legend = nullptr;
  QWidget* _axis = nullptr;
  class QLabel* _from = nullptr;
  class QLabel* _to = nullptr;
};

class MavuKaraokeReview : public QWidget {
  Q_OBJECT
 public:
  using Retry = std::function<void(const MavuKaraokePhrase&)>;
  MavuKaraokeReview(std::shared_ptr<const MavuKaraokeResult> result, QString title, Retry retry,
                    QWidget* parent = nullptr);

  const std::optional<MavuKaraokePhrase>& selected() const { return _selected; }
  void select(std::optional<MavuKaraokePhrase> phrase);
  void setRetry(Retry retry);
  MavuKaraokePitchChart* chart() const { return _chart; }

 Q_SIGNALS:
  void closeRequested();

 private:
  void rebuildDetail();

  std::shared_ptr<const MavuKaraokeResult> _result;
  Retry _retry;
  std::optional<MavuKaraokePhrase> _selected;
  MavuKaraokePitchChart* _chart;
  QList<QPushButton*> _chips;
  QVBoxLayout* _detailHolder;
  QWidget* _detail = nullptr;
};

// Opens the review of the practice's result; completes with the phrase to
// sing again, or none.
QCoro::Task<std::optional<MavuKaraokePhrase>> showMavuKaraokeReview(QWidget* context,
                                                                    MavuMusicPlayer& player,
                                                                    MavuKaraokePractice& practice);
