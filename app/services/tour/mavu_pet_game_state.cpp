/*
 * Runs the pet game between its screen, the rules in MavuPetProgress and the store. Until load()
 * has set the progress, care, play and refresh change nothing. Care and a finished game decay the
 * meters to the present, apply their rule, show the result through react() and save it when the
 * action counted. A single-shot timer ends the reaction, while a repeating one keeps the shown
 * meters decaying.
 */
#include "services/tour/mavu_pet_game_state.h"

#include <QtCore/QPointer>

#include "base/mavu_launch.h"

MavuPetGameState::MavuPetGameState(MavuPetStore::Clock clock, QObject* parent)
    : QObject(parent), _clock(clock), _store(clock) {
  _refresh.setInterval(kRefreshMs);
  connect(&_refresh, &QTimer::timeout, this, &MavuPetGameState::refresh);
  _reaction.setSingleShot(true);
  _reaction.setInterval(kReactionMs);
  connect(&_reaction, &QTimer::timeout, this, &MavuPetGameState::endReaction);
}

MavuPetGameState::~MavuPetGameState() {
  _refresh.stop();
  _reaction.stop();
}

QString MavuPetGameState::speech() const {
  if (_message) return *_message;
  if (!_progress) return QString();
  // The first low meter wins: with energy 20 and food 10 the robot asks for charging, not for a
  // snack.
  if (_progress->energy < 30) return QStringLiteral("Пора зарядить батарею.");
  if (_progress->food < 30) return QStringLiteral("Угостишь меня снеком?");
  if (_progress->mood < 35) return QStringLiteral("Давай поиграем вместе.");
  return QStringLiteral("Привет! Поиграем?");
}

QCoro::Task<void> MavuPetGameState::load() {
  QPointer<MavuPetGameState> self(this);
  auto loading = _store.load();
  const MavuPetProgress progress = co_await std::move(loading);
  if (!self) co_return;
  _progress = progress;
  _refresh.start();
  Q_EMIT changed();
}

void MavuPetGameState::refresh() {
  if (!_progress) return;
  const MavuPetProgress decayed = _progress->at(_clock());
  // Within the same hour at() returns an equal value, so the tick ends here without a signal.
  if (decayed == *_progress) return;
  _progress = decayed;
  Q_EMIT changed();
}

void MavuPetGameState::care(MavuPetCare kind, std::optional<QString> touchText) {
  if (!_progress) return;
  // Decay comes first, so the comparison below sees only what the care did and not the hours that
  // passed.
  const MavuPetProgress before = _progress->at(_clock());
  const MavuPetProgress after = before.care(kind);
  const bool changedMeter = !(after == before);
  switch (kind) {
    case MavuPetCare::feed:
      react(
          after,
          changedMeter ? QStringLiteral("Хрум! Люблю эти снеки.") : QStringLiteral("Я уже наелся!"),
          QStringLiteral("cookie"), kPink);
      break;
    case MavuPetCare::charge:
      react(after,
            changedMeter ? QStringLiteral("Зарядился! Теперь я бодрый.")
                         : QStringLiteral("Батарея полная!"),
            QStringLiteral("bolt"), kMint, changedMeter);
      break;
    case MavuPetCare::pet:
      react(after, touchText.value_or(QStringLiteral("Мне нравится, когда ты рядом.")),
            QStringLiteral("favorite"), kPink);
      break;
  }
  // Without a changed meter nothing is written; the older stored time lets the next load work out
  // the same decay again.
  if (changedMeter) save(after);
}

bool MavuPetGameState::beginPlay() {
  if (_playing || !_progress) return false;
  _playing = true;
  return true;
}

void MavuPetGameState::endPlay(std::optional<int> caught) {
  // Cleared before the early return, so a dismissed sheet can be opened again.
  _playing = false;
  if (!caught || !_progress) return;
  const MavuPetProgress played = _progress->at(_clock()).play(*caught);
  react(played,
        *caught != 0 ? QStringLiteral("Мы поймали искры! Здорово!")
                     : QStringLiteral("Ещё попробуем?"),
        QStringLiteral("auto_awesome"), kGold);
  // A count of 0 gets its line above but changes nothing worth storing.
  if (*caught > 0) save(played);
}

void MavuPetGameState::react(MavuPetProgress progress, QString text, QString icon, unsigned color,
                             bool charging) {
  // Compared before _progress is replaced below. Feeding at experience 56 gives 64, which moves
  // level 1 to 2, and the level message then takes the place of the given text, icon and colour.
  const bool levelUp = _progress && progress.level() > _progress->level();
  _reaction.stop();
  _progress = progress;
  if (levelUp) {
    _message = QStringLiteral("Ура! Теперь у нас уровень %1.").arg(progress.level());
    _reactionIcon = QStringLiteral("auto_awesome");
    _reactionColor = kGold;
  } else {
    _message = std::move(text);
    _reactionIcon = std::move(icon);
    _reactionColor = color;
  }
  _expression = MavuCompanionExpression::happy;
  _charging = charging;
  Q_EMIT burst();
  _reaction.start();
  Q_EMIT changed();
}

void MavuPetGameState::endReaction() {
  _message.reset();
  _expression = MavuCompanionExpression::neutral;
  _charging = false;
  Q_EMIT changed();
}

void MavuPetGameState::save(MavuPetProgress progress) {
  // The pointer is a parameter and not a capture: parameters are kept in the coroutine's frame,
  // while captures would go with the lambda when save() returns.
  auto run = [](QPointer<MavuPetGameState> self, QCoro::Task<void> saving) -> QCoro::Task<void> {
    bool ok = true;
    try {
      co_await std::move(saving);
    } catch (...) {
      ok = false;
    }
    // Signals only when the outcome flips the flag: a second failure in a row is silent, a later
    // success clears it.
    if (!self || self->_saveFailed == !ok) co_return;
    self->_saveFailed = !ok;
    Q_EMIT self->changed();
  };
  mavuLaunch(this, run(QPointer<MavuPetGameState>(this), _store.save(progress)), "Pet save");
}
