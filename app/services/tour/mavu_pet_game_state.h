// The "Мой Mavu" screen without widgets: the loaded progress, care and play,
// the robot's reaction (message, expression, burst) and the save-failed line.
// Works offline; the progress lives only in MavuPetStore.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <QCoro/QCoroTask>

#include <optional>

#include "services/tour/mavu_companion_expression.h"
#include "services/tour/mavu_pet_store.h"

class MavuPetGameState : public QObject {
  Q_OBJECT

 public:
  static constexpr int kReactionMs = 2900;
  static constexpr int kRefreshMs = 60000;
  static constexpr unsigned kGold = 0xFFFFD991;
  static constexpr unsigned kMint = 0xFF8FFFE2;
  static constexpr unsigned kPink = 0xFFFFA9C9;

  explicit MavuPetGameState(MavuPetStore::Clock clock = &QDateTime::currentDateTime,
                            QObject* parent = nullptr);
  ~MavuPetGameState() override;

  const std::optional<MavuPetProgress>& progress() const { return _progress; }
  const std::optional<QString>& message() const { return _message; }
  // What the robot says: the reaction's message, else a line by the meters.
  QString speech() const;
  QString reactionIcon() const { return _reactionIcon; }
  unsigned reactionColor() const { return _reactionColor; }
  MavuCompanionExpression expression() const { return _expression; }
  bool charging() const { return _charging; }
  bool playing() const { return _playing; }
  bool saveFailed() const { return _saveFailed; }
  QTimer& refreshTimer() { return _refresh; }
  QTimer& reactionTimer() { return _reaction; }

  QCoro::Task<void> load();
  void care(MavuPetCare kind, std::optional<QString> touchText = std::nullopt);
  // The spark sheet opens only when none is open; false otherwise.
  bool beginPlay();
  // The sheet closed: the caught count, none when dismissed otherwise.
  void endPlay(std::optional<int> caught);
  // The reaction timer's end.
  void endReaction();
  // The 60 s refresh: decay to now, shown when an hour passed; not saved.
  void refresh();

 Q_SIGNALS:
  void changed();
  // A reaction burst starts (the screen runs it unless motion is reduced).
  void burst();

 private:
  void react(MavuPetProgress progress, QString text, QString icon, unsigned color,
             bool charging = false);
  void save(MavuPetProgress progress);

  MavuPetStore::Clock _clock;
  MavuPetStore _store;
  std::optional<MavuPetProgress> _progress;
  std::optional<QString> _message;
  QString _reactionIcon = QStringLiteral("auto_awesome");
  unsigned _reactionColor = kGold;
  MavuCompanionExpression _expression = MavuCompanionExpression::neutral;
  bool _charging = false;
  bool _playing = false;
  bool _saveFailed = false;
  QTimer _refresh;
  QTimer _reaction;
};
