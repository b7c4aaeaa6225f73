/*
 * Carries out the voice assistant's commands on the home: pages, chats, calls, music and volume.
 * `initialize()` builds the brain and the assistant and gives the assistant an executor that ends
 * in `execute()`, which turns away stale commands and those that need the window in front, then
 * hands the rest to the method for their kind. Contact and music searches may ask the user through
 * `choose()`, whose sheet resolves a waiter the coroutine awaits. Anything can go away during a
 * wait, so the coroutines hold guarded pointers and look again afterwards. `dispose()` ends open
 * sheets before the assistant and its brain.
 */
#include "screens/assistant/mavu_home_assistant.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "screens/assistant/mavu_assistant_chooser.h"
#include "screens/assistant/mavu_assistant_panel.h"
#include "screens/assistant/mavu_local_assistant_brain.h"
#include "services/assistant_language/mavu_assistant_matching.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_music_session.h"
#include "services/notifications/mavu_app_lifecycle.h"
#include "services/people/mavu_people_operations.h"
#include "services/session/mavu_services.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_snack_bar.h"

using A = MavuAssistantAction;

QString mavuAssistantMissingText() {
  return QStringLiteral("Эта функция пока недоступна в приложении.");
}

namespace {

MavuAssistantReply said(QString text, std::optional<QString> key = std::nullopt) {
  return MavuAssistantReply{std::move(key), std::nullopt, {}, std::move(text)};
}
MavuAssistantReply keyed(const char* key, QString text) {
  return said(std::move(text), QString::fromLatin1(key));
}
MavuAssistantReply stopped() { return said(QStringLiteral("Команда остановлена.")); }
MavuAssistantReply missing() { return keyed("missing", mavuAssistantMissingText()); }
MavuAssistantReply notStarted() {
  return keyed("missing", QStringLiteral("Не удалось запустить трек."));
}

// Actions that need the window in front; `execute()` answers them with a hint when it is not. An
// action not listed falls to the default and also runs in the background, as pause and setVolume
// do.
bool foregroundOnly(A action) {
  switch (action) {
    case A::openTab:
    case A::tour:
    case A::notifications:
    case A::openSettings:
    case A::phoneSettings:
    case A::back:
    case A::playlists:
    case A::downloads:
    case A::openChat:
    case A::audioCall:
    case A::videoCall:
    case A::searchCinema:
    case A::searchMusic:
    case A::createPhoto:
    case A::analyzePhoto:
    case A::createMusic:
      return true;
    default:
      return false;
  }
}

// A whole number or a decimal number as the parser writes it; none otherwise.
std::optional<double> numberOf(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

// How long a started track may take to show as playing.
constexpr qint64 kStartLimitMs = 5000;

// Whether the player plays after a start: its flag follows the call a moment
// later, and a failed start shows only in its error text (an error other
// than `errorBefore`; none: any error). The flag may flip on for a moment
// while an open fails, so the error is read first.
QCoro::Task<bool> startedPlaying(QPointer<MavuMusicPlayer> music,
                                 std::optional<QString> errorBefore) {
  // One clock runs over the whole wait, so repeated change signals cannot stretch it: after 1200
  // ms the next wait lasts at most 3800 ms.
  QElapsedTimer waited;
  waited.start();
  const auto failed = [&music, &errorBefore] {
    return music->error() && (!errorBefore || music->error() != errorBefore);
  };
  // The player may be destroyed during a wait, so the guarded pointer is tested before anything is
  // read from it. A player that is gone ends the loop and gives false.
  while (music && (failed() || !music->playing())) {
    if (failed()) co_return false;
    const qint64 left = kStartLimitMs - waited.elapsed();
    if (left <= 0) co_return false;
    auto changing =
        mavuSignalWithin(music.data(), &MavuMusicPlayer::changed, std::chrono::milliseconds(left));
    co_await std::move(changing);
  }
  co_return music != nullptr;
}

}  // namespace

MavuHomeAssistant::MavuHomeAssistant(Setup setup, QObject* parent)
    : QObject(parent), _setup(std::move(setup)) {
  // The contact memory reads this clock without a null check, so one must be set from the start.
  if (!_setup.assistant.clock) _setup.assistant.clock = MavuAssistantClock::system();
}

MavuHomeAssistant::~MavuHomeAssistant() { dispose(); }

// A getter in the setup wins, even when it returns null; otherwise the player is that of the
// services' music session. Without either there is none. It is asked for again at each command
// rather than stored.
MavuMusicPlayer* MavuHomeAssistant::player() const {
  if (_setup.player) return _setup.player();
  return _setup.services ? MavuMusicSession::of(*_setup.services).player() : nullptr;
}

// Takes effect once, and not at all after `dispose()`. The brain is made first because the
// assistant receives a plain pointer to it.
void MavuHomeAssistant::initialize() {
  if (_initialized || _disposed) return;
  _initialized = true;
  _brain = _setup.brain ? _setup.brain() : std::make_unique<MavuLocalAssistantBrain>();
  // The assistant's callbacks can run late, so they hold a guarded pointer: once this object is
  // gone, a command is answered as stopped and a notice is dropped.
  QPointer<MavuHomeAssistant> self(this);
  MavuAssistant::Executor executor =
      [self](MavuAssistantCommand command,
             MavuAssistant::IsCurrent isCurrent) -> QCoro::Task<MavuAssistantReply> {
    if (!self) co_return stopped();
    auto running = self->execute(std::move(command), std::move(isCurrent));
    MavuAssistantReply reply = co_await std::move(running);
    co_return reply;
  };
  _assistant = std::make_unique<MavuAssistant>(
      _brain.get(), std::move(executor),
      [self](const QString& text) {
        if (self) self->feedback(text);
      },
      _setup.voice, _setup.assistant);
  // The window's state: before the home reports one, the window counts as
  // in front.
  if (_setup.lifecycle) {
    connect(_setup.lifecycle, &MavuAppLifecycle::changed, this, [this](MavuLifecycleState state) {
      if (_assistant) _assistant->setForeground(state == MavuLifecycleState::resumed);
    });
    const auto state = _setup.lifecycle->state();
    _assistant->setForeground(!state || *state == MavuLifecycleState::resumed);
  } else {
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
              if (_assistant) _assistant->setForeground(mavuAssistantForeground(state));
            });
    _assistant->setForeground(mavuAssistantForeground(QGuiApplication::applicationState()));
  }
  // Started only now, when the callbacks are in place and the assistant knows whether the window
  // is in front.
  mavuLaunch(_assistant.get(), _assistant->restore(), "Assistant restore");
}

// The flag goes up first, so a second call, such as the destructor's, returns at once. The
// assistant is destroyed before the brain, because it holds a plain pointer to it.
void MavuHomeAssistant::dispose() {
  if (_disposed) return;
  _disposed = true;
  if (_setup.lifecycle) disconnect(_setup.lifecycle, nullptr, this, nullptr);
  // Covers the application state connection that `initialize()` makes when the setup has no
  // lifecycle object.
  disconnect(qApp, nullptr, this, nullptr);
  // A chooser on show resolves to none; its request then stops.
  if (_choice) _choice->complete(-1);
  if (_chooserSheet) _chooserSheet->close();
  if (_panelSheet) _panelSheet->close();
  if (_assistant) _assistant->dispose();
  _assistant.reset();
  if (_brain) _brain->dispose();
  _brain.reset();
}

// An open panel suppresses the notice. With the panel closed it becomes a snack bar over the
// anchor, with a button for the panel if there are suggestions.
void MavuHomeAssistant::feedback(const QString& text) {
  if (!mounted() || _panelOpen || !_setup.anchor || !_assistant) return;
  if (_assistant->suggestions().isEmpty()) {
    MavuSnackBar::show(_setup.anchor, text);
    return;
  }
  // With suggestions the notice stays until it is dismissed or replaced.
  QPointer<MavuHomeAssistant> self(this);
  // The duration is one day, 86,400,000 ms, which still fits a 32-bit int.
  MavuSnackBar::show(_setup.anchor, text, 24 * 3600 * 1000, QStringLiteral("Подсказки"), [self] {
    if (self) self->showPanel();
  });
}

// Shows one panel at a time; a call while one is open changes nothing, not even the examples. The
// setup's own panel builder takes precedence over the standard one.
void MavuHomeAssistant::showPanel(bool examples) {
  if (_panelOpen || !mounted() || !_assistant || !_setup.anchor) return;
  MavuBottomSheet* sheet =
      _setup.panel ? _setup.panel(*this, examples)
                   : showMavuAssistantPanel(_setup.anchor, *_assistant, player(), examples, [this] {
                       goHome();
                       if (_setup.targets.startTour) _setup.targets.startTour();
                     });
  // Without a sheet `_panelOpen` stays false, so a later call can try again.
  if (!sheet) return;
  // Pointer and flag are set before `panelChanged` goes out, so a listener that calls back in
  // finds the panel open.
  _panelSheet = sheet;
  _panelOpen = true;
  // Both signals lead to `panelClosed()`, which acts on the first and ignores the second. A sheet
  // destroyed without closing therefore still clears the flag.
  connect(sheet, &MavuBottomSheet::closed, this, &MavuHomeAssistant::panelClosed);
  connect(sheet, &QObject::destroyed, this, &MavuHomeAssistant::panelClosed);
  Q_EMIT panelChanged(true);
}

// Reached from the sheet's signals and from `closePanel()`; the flag makes `panelChanged(false)`
// go out once for each opening.
void MavuHomeAssistant::panelClosed() {
  if (!_panelOpen) return;
  _panelOpen = false;
  _panelSheet = nullptr;
  Q_EMIT panelChanged(false);
}

// Returns true only when it closed the panel. The back command relies on this to choose between
// closing the panel and leaving a page; the other callers ignore it.
bool MavuHomeAssistant::closePanel() {
  if (!_panelOpen || !_panelSheet || !_panelSheet->isOpen()) return false;
  // Only when nothing lies above it (the voice picker, a chooser).
  for (MavuBottomSheet* other :
       _panelSheet->parentWidget()->findChildren<MavuBottomSheet*>(Qt::FindDirectChildrenOnly)) {
    if (other != _panelSheet && other->isOpen() && other->isVisible()) {
      // Qt draws sibling widgets in the order of the child list, and raising one moves it to the
      // end. A sheet at index 5 thus lies above a panel at 3 and keeps it open, while one at 2
      // does not.
      const auto siblings = _panelSheet->parentWidget()->children();
      if (siblings.indexOf(other) > siblings.indexOf(_panelSheet.data())) return false;
    }
  }
  _panelSheet->close();
  // Called directly so that the flag is down on return, whenever the sheet's own signal arrives;
  // if it already has, this does nothing.
  panelClosed();
  return true;
}

// Closes pages from the top down until the root page is on top or the stack reports no depth.
void MavuHomeAssistant::goHome() {
  if (!_setup.pages) return;
  while (_setup.pages->depth() > 0 && _setup.pages->top() != _setup.pages->root()) {
    const int before = _setup.pages->depth();
    _setup.pages->close(_setup.pages->top());
    // A page that does not go leaves the depth as it was; giving up here avoids an endless loop.
    if (_setup.pages->depth() >= before) break;
  }
}

QCoro::Task<MavuAssistantReply> MavuHomeAssistant::execute(MavuAssistantCommand command,
                                                           MavuAssistant::IsCurrent isCurrent) {
  // Asked before the first effect, so a command that was already overtaken opens and plays
  // nothing.
  if (!mounted() || !_assistant || !isCurrent()) co_return stopped();
  if (!_assistant->foreground() && foregroundOnly(command.action)) {
    co_return said(QStringLiteral("Для этой команды открой Mavu через уведомление. Я рядом."));
  }
  switch (command.action) {
    case A::greeting:
      co_return keyed("wake", QStringLiteral("Привет! Я Маву. Слушаю тебя."));
    case A::thanks:
      co_return keyed("thanks", QStringLiteral("Пожалуйста! Если что, я рядом."));
    case A::cancel:
      // Cancelling also forgets the last contact, so a pronoun in the next call or chat command
      // leads to a question instead of that person.
      _memory.reset();
      co_return keyed("cancel", QStringLiteral("Хорошо, отменяю."));
    case A::help:
      // Help is not in `foregroundOnly()`, so it looks for itself: in the background it gives only
      // the answer, without a panel.
      if (_assistant->foreground() && !_panelOpen) showPanel(true);
      co_return keyed("welcome", QStringLiteral("Попробуй «включи музыку», «позвони» с именем "
                                                "или «открой кино»."));
    case A::companion:
      co_return keyed("ready", QStringLiteral("Слушаю тебя."));
    case A::play:
    case A::searchMusic: {
      auto running = musicSearch(std::move(command), std::move(isCurrent));
      MavuAssistantReply reply = co_await std::move(running);
      co_return reply;
    }
    case A::playDownloads: {
      auto running = playDownloads(std::move(isCurrent));
      MavuAssistantReply reply = co_await std::move(running);
      co_return reply;
    }
    case A::openChat:
    case A::audioCall:
    case A::videoCall: {
      auto running = contact(std::move(command), std::move(isCurrent));
      MavuAssistantReply reply = co_await std::move(running);
      co_return reply;
    }
    case A::wave:
    case A::pause:
    case A::resume:
    case A::nextTrack:
    case A::previousTrack:
    case A::restartTrack:
    case A::nowPlaying: {
      auto running = playback(std::move(command), std::move(isCurrent));
      MavuAssistantReply reply = co_await std::move(running);
      co_return reply;
    }
    case A::volumeUp:
    case A::volumeDown:
    case A::setVolume:
    case A::mute: {
      auto running = volume(std::move(command));
      MavuAssistantReply reply = co_await std::move(running);
      co_return reply;
    }
    default:
      // What remains needs no waiting. Nothing suspends between the check of `isCurrent` above and
      // this call, so `navigate()` does not take it.
      co_return navigate(command);
  }
}

// Handles the actions that finish within the call. Each optional target is checked before the
// panel or pages are closed, so a command for a missing feature leaves the screen as it was.
MavuAssistantReply MavuHomeAssistant::navigate(const MavuAssistantCommand& command) {
  const MavuAssistantTargets& targets = _setup.targets;
  switch (command.action) {
    case A::openTab: {
      bool ok = false;
      const int tab = command.argument.trimmed().toInt(&ok);
      // Accepts tabs 0 to 5. An argument such as "6", "-1" or "abc" throws, and the exception
      // passes through `execute()` to whoever awaits it.
      if (!ok || tab < 0 || tab > 5) {
        throw std::invalid_argument("Не удалось понять номер раздела.");
      }
      goHome();
      if (_setup.selectTab) _setup.selectTab(tab);
      return keyed("done", QStringLiteral("Раздел открыт."));
    }
    case A::openSettings:
      if (!targets.openSettings) return missing();
      closePanel();
      targets.openSettings();
      return keyed("done", QStringLiteral("Открыла настройки."));
    case A::phoneSettings:
    case A::phoneTorch:
    case A::phoneVolume:
      return said(QStringLiteral("Эта команда доступна на телефоне Android."));
    case A::notifications:
      if (!targets.openInbox) return missing();
      closePanel();
      targets.openInbox();
      return keyed("done", QStringLiteral("Открыла уведомления."));
    case A::back: {
      // One step per command: an open panel is closed first, and only if none was closed does the
      // stack go back. At a depth of 1 or less no page is left, and the answer says this is the
      // main screen.
      bool closed = closePanel();
      if (!closed && _setup.pages && _setup.pages->depth() > 1) closed = _setup.pages->back();
      return said(closed ? QStringLiteral("Вернулась назад.")
                         : QStringLiteral("Мы уже на главном экране."));
    }
    case A::tour:
      if (!targets.startTour) return missing();
      goHome();
      targets.startTour();
      return said(QStringLiteral("Открыла обучение."));
    case A::playlists:
    case A::downloads:
      if (!targets.musicSection) return missing();
      goHome();
      // The music tab must be selected before its section is opened, as the target expects.
      if (_setup.selectTab) _setup.selectTab(4);
      targets.musicSection(command.action == A::playlists ? MavuMusicSection::playlists
                                                          : MavuMusicSection::offline);
      return keyed("done", QStringLiteral("Открыла музыку."));
    case A::searchCinema:
      if (!targets.searchCinema) return missing();
      closePanel();
      targets.searchCinema(command.argument);
      return keyed("done", QStringLiteral("Открыла поиск кино."));
    case A::createPhoto:
      if (!targets.createPhoto) return missing();
      closePanel();
      targets.createPhoto(command.argument);
      return said(command.argument.isEmpty()
                      ? QStringLiteral("Открыла фотостудию. Опишите картинку, которую хотите "
                                       "создать.")
                      : QStringLiteral("Открыла фотостудию и добавила описание. Проверьте его и "
                                       "нажмите «Создать фото»."));
    case A::analyzePhoto:
      if (!targets.analyzePhoto) return missing();
      closePanel();
      targets.analyzePhoto(command.argument);
      return said(QStringLiteral("Прикрепите фото, затем отправьте его для распознавания."));
    case A::createMusic:
      if (!targets.createMusic) return missing();
      closePanel();
      targets.createMusic(command.argument);
      return said(command.argument.isEmpty()
                      ? QStringLiteral("Открыла музыкальную студию. Опишите песню, которую хотите "
                                       "создать.")
                      : QStringLiteral("Открыла музыкальную студию с вашим описанием. Проверьте "
                                       "настройки и нажмите «Создать песню»."));
    default:
      return keyed("ready", QStringLiteral("Слушаю тебя."));
  }
}

// A missing player is no error here: each case has a spoken answer for it, whereas `volume()`
// throws.
QCoro::Task<MavuAssistantReply> MavuHomeAssistant::playback(MavuAssistantCommand command,
                                                            MavuAssistant::IsCurrent isCurrent) {
  QPointer<MavuHomeAssistant> self(this);
  QPointer<MavuMusicPlayer> music(player());
  const auto noTrack = [] { return said(QStringLiteral("Сначала выбери трек.")); };
  switch (command.action) {
    case A::wave: {
      // Only an empty list is refreshed, and only once; with tracks at hand the music starts
      // without that wait.
      if (music && music->tracks().isEmpty()) {
        auto refreshing = music->refresh();
        co_await std::move(refreshing);
        if (!self || !mounted()) co_return stopped();
      }
      if (!isCurrent()) co_return stopped();
      if (!music || music->tracks().isEmpty()) {
        co_return keyed("missing", QStringLiteral("В каталоге пока нет доступных треков."));
      }
      // A track's start clears the error first: any error after it is its own.
      auto starting = music->playWave();
      co_await std::move(starting);
      auto checking = startedPlaying(music, std::nullopt);
      const bool plays = co_await std::move(checking);
      // Tested before `plays`, because a player that went away also makes `startedPlaying()`
      // return false, and that should be answered as stopped rather than as a failed start.
      if (!self || !mounted() || !music) co_return stopped();
      if (!plays) co_return notStarted();
      co_return said(QStringLiteral("Включила музыку."));
    }
    case A::pause:
      // When nothing plays, or there is no player, the wanted state already holds and the answer
      // is the same.
      if (music && music->playing()) {
        auto pausing = music->mediaPlayer().pause();
        co_await std::move(pausing);
      }
      co_return keyed("done", QStringLiteral("Пауза."));
    case A::resume: {
      // Resuming needs a track that was chosen before: a negative index, or one past the end of
      // the list, counts as none.
      if (!music || music->index() < 0 || music->index() >= music->tracks().size()) {
        co_return noTrack();
      }
      if (music->playing()) co_return said(QStringLiteral("Музыка уже играет."));
      // Read before the toggle, so that an error left from an earlier attempt does not count
      // against this one: if its text is unchanged, `startedPlaying()` keeps waiting for the
      // playing flag.
      const std::optional<QString> before = music->error();
      auto toggling = music->toggle();
      co_await std::move(toggling);
      auto checking = startedPlaying(music, before);
      const bool plays = co_await std::move(checking);
      if (!self || !mounted() || !music) co_return stopped();
      if (!plays) co_return notStarted();
      co_return said(QStringLiteral("Продолжаю воспроизведение."));
    }
    case A::nextTrack:
    case A::previousTrack: {
      const bool forward = command.action == A::nextTrack;
      if (!music || !(forward ? music->hasNext() : music->hasPrevious())) {
        co_return said(forward ? QStringLiteral("Дальше в очереди ничего нет.")
                               : QStringLiteral("Это первый трек в очереди."));
      }
      auto moving = forward ? music->next() : music->previous();
      co_await std::move(moving);
      co_return said(forward ? QStringLiteral("Следующий трек.")
                             : QStringLiteral("Предыдущий трек."));
    }
    case A::restartTrack:
      if (!music || !music->current()) co_return noTrack();
      {
        // The inner block ends the life of `seeking` before the next case label, since a switch
        // may not jump past its initialization.
        auto seeking = music->seek(std::chrono::milliseconds(0));
        co_await std::move(seeking);
      }
      co_return said(QStringLiteral("Трек с начала."));
    case A::nowPlaying: {
      if (!music || !music->currentRecord()) co_return noTrack();
      const QString artist = music->currentRecord()->trimmedArtist();
      const QString title = music->currentTitle();
      // The two-argument `arg()` fills both places in one pass, so a title that itself contains
      // "%2" is left intact.
      co_return said(
          artist.isEmpty()
              ? QStringLiteral("Текущий трек — %1.").arg(title)
              : QStringLiteral("Текущий трек — %1. Исполнитель — %2.").arg(title, artist));
    }
    default:
      co_return stopped();
  }
}

// Throws when there is no player or a volume to set cannot be read as a number. After each wait
// only the guard is consulted, not the plain pointer.
QCoro::Task<MavuAssistantReply> MavuHomeAssistant::volume(MavuAssistantCommand command) {
  MavuMusicPlayer* music = player();
  if (!music) throw std::runtime_error("Музыкальный плеер ещё не готов.");
  QPointer<MavuMusicPlayer> guard(music);
  const double now = music->mediaPlayer().volume();
  if (command.action == A::mute) {
    // Muted means a volume of 0. The argument names the wanted sound, not the wanted mute: "off"
    // at volume 40 mutes, "off" at 0 changes nothing, "on" at 0 brings the sound back. An empty
    // argument toggles either way.
    bool muted = now == 0;
    const QString& wanted = command.argument;
    if (wanted.isEmpty() || (wanted == QLatin1String("off") && !muted) ||
        (wanted == QLatin1String("on") && muted)) {
      auto toggling = music->toggleMute();
      co_await std::move(toggling);
      // The backend reports the new volume a moment later: the toggle
      // decides the answer.
      muted = !muted;
    }
    if (!guard) co_return stopped();
    co_return said(muted ? QStringLiteral("Звук выключен.") : QStringLiteral("Звук включён."));
  }
  double next = now;
  if (command.action == A::setVolume) {
    const std::optional<double> given = numberOf(command.argument);
    if (!given) throw std::invalid_argument("Не удалось понять громкость.");
    next = *given;
  } else {
    // Without a readable number the step is 10. From 95, volumeUp gives 105, which the clamp below
    // brings to 100; from 5, volumeDown by 20 gives -15 and ends at 0.
    const double step = numberOf(command.argument).value_or(10);
    next = command.action == A::volumeUp ? now + step : now - step;
  }
  next = std::clamp(next, 0.0, 100.0);
  auto setting = music->setVolume(next);
  co_await std::move(setting);
  // Reports the requested value, not one read back from the player. Only the text is rounded: 33.5
  // is set as it is and spoken as 34.
  co_return said(QStringLiteral("Громкость %1%.").arg(qRound(next)));
}

// Shows the rows in a sheet and returns the index of the chosen one, or -1 for no choice. The
// panel is closed first, and a new chooser replaces the one before it.
QCoro::Task<int> MavuHomeAssistant::choose(QString heading, QList<MavuAssistantChoice> choices,
                                           MavuAssistant::IsCurrent isCurrent) {
  if (!_setup.anchor || !mounted()) co_return -1;
  QPointer<MavuHomeAssistant> self(this);
  closePanel();
  // Resolves the earlier chooser with -1, so that the coroutine waiting on it ends instead of
  // hanging on a sheet that is being replaced.
  if (_choice) _choice->complete(-1);
  if (_chooserSheet) _chooserSheet->close();
  // Shared by the sheet, the check below and this coroutine, so it lasts until the last of them
  // lets go.
  auto choice = std::make_shared<MavuWaiter<int>>();
  _choice = choice;
  _chooserSheet = openMavuAssistantChooser(_setup.anchor, heading, choices, choice);
  Q_EMIT chooserOpened(_chooserSheet);
  // A request overtaken by a newer one, or past its time, takes its chooser
  // away rather than leaving rows that would do nothing.
  QPointer<MavuBottomSheet> sheet = _chooserSheet;
  // `isCurrent` is a plain function that announces nothing, so it is polled four times a second;
  // the assistant's `changed` signal merely brings the check forward. The timer is the sheet's
  // child and goes with it.
  auto* watch = new QTimer(sheet);
  watch->setInterval(250);
  const auto check = [choice, sheet, isCurrent] {
    // A choice that was already made is left alone, even if its request has been overtaken since;
    // the caller checks that itself.
    if (!choice->pending() || isCurrent()) return;
    choice->complete(-1);
    if (sheet) sheet->close();
  };
  connect(watch, &QTimer::timeout, sheet, check);
  if (_assistant) connect(_assistant.get(), &MavuAssistant::changed, sheet, check);
  watch->start();
  auto waiting = mavuAwait(choice, std::chrono::milliseconds(-1));
  const std::optional<int> chosen = co_await std::move(waiting);
  // A newer `choose()` may have stored its own waiter during the wait; only this call's waiter is
  // cleared.
  if (self && self->_choice == choice) self->_choice.reset();
  co_return chosen.value_or(-1);
}

// Finds the person and passes them to `openContact()`. A pronoun takes the remembered contact; a
// name is searched for, and the user decides when the result is not clear.
QCoro::Task<MavuAssistantReply> MavuHomeAssistant::contact(MavuAssistantCommand command,
                                                           MavuAssistant::IsCurrent isCurrent) {
  const QString spoken = command.argument.trimmed();
  static const QStringList pronouns = {QStringLiteral("ему"), QStringLiteral("ей"),
                                       QStringLiteral("этому человеку")};
  if (pronouns.contains(spoken)) {
    // The memory holds for `kContactMemoryMs` after a contact was last opened. After that the
    // assistant asks for the name rather than reach a person from long ago.
    if (_memory && _memoryExpiresMs > _setup.assistant.clock->nowMs()) {
      co_return openContact(command, *_memory);
    }
    co_return mavuAssistantClarification(command.action);
  }
  if (!_setup.services) co_return mavuAssistantClarification(command.action);
  QPointer<MavuHomeAssistant> self(this);
  MavuServices* services = _setup.services;
  // `people` and `search` live in the coroutine's frame, so they last through both waits.
  MavuPeopleOperations people(services->api());
  MavuAssistantContactSearch search(people, mavuChatOperations(*services));
  auto looking = search.lookUp(spoken);
  co_await std::move(looking);
  if (!self || !mounted() || !isCurrent()) co_return stopped();
  QList<MavuAssistantContact> matches = search.matches(spoken);
  bool approximate = false;
  // The search widens in steps: the looked-up contacts, then everyone with the same matching, and
  // last the approximate matching. Each step runs only if the one before found nothing.
  if (matches.isEmpty()) {
    auto adding = search.addEveryone();
    co_await std::move(adding);
    if (!self || !mounted() || !isCurrent()) co_return stopped();
    matches = search.matches(spoken);
    if (matches.isEmpty()) {
      matches = search.matches(spoken, true);
      approximate = true;
    }
  }
  if (matches.isEmpty()) {
    co_return mavuAssistantClarification(
        command.action,
        QStringLiteral("Контакт «%1» не найден. Назови полное имя или логин.").arg(spoken));
  }
  std::optional<MavuAssistantContact> chosen;
  // Only a single, non-approximate match is opened without asking. One approximate match still
  // goes to the chooser, so a misheard name does not call the wrong person.
  if (matches.size() == 1 && !approximate) {
    chosen = matches.first();
  } else {
    QList<MavuAssistantChoice> rows;
    for (const MavuAssistantContact& match : matches) {
      rows << MavuAssistantChoice{QStringLiteral("person"), match.name, match.userName};
    }
    auto choosing = choose(QStringLiteral("Выбери контакт"), rows, isCurrent);
    const int index = co_await std::move(choosing);
    // `matches` is a local list that the wait cannot change, so the index still fits the rows. A
    // -1 leaves `chosen` empty, which ends in the answer below.
    if (index >= 0 && index < matches.size()) chosen = matches.at(index);
  }
  if (!self || !mounted() || !chosen || !isCurrent()) {
    co_return said(QStringLiteral("Контакт не выбран."));
  }
  co_return openContact(command, *chosen);
}

// The common end of the chat and call commands, for remembered and newly found contacts. A missing
// target is answered first, before the panel closes or the memory changes.
MavuAssistantReply MavuHomeAssistant::openContact(const MavuAssistantCommand& command,
                                                  const MavuAssistantContact& contact) {
  const bool chat = command.action == A::openChat;
  if (chat ? !_setup.targets.openChat : !_setup.targets.call) return missing();
  closePanel();
  // For a pronoun, `contact` refers to `*_memory` itself, so the value is assigned to itself and
  // the reference stays valid. The new expiry means that each use extends the memory.
  _memory = contact;
  _memoryExpiresMs = _setup.assistant.clock->nowMs() + kContactMemoryMs;
  const QString& userId = contact.userId;
  const QString& name = contact.name;
  if (chat) {
    _setup.targets.openChat(name, userId);
    return keyed("done", QStringLiteral("Открыла переписку с контактом «%1».").arg(name));
  }
  const bool video = command.action == A::videoCall;
  _setup.targets.call(name, userId, video);
  return said((video ? QStringLiteral("Видеозвонок контакту «%1».")
                     : QStringLiteral("Звонок контакту «%1»."))
                  .arg(name));
}

// Serves both play and searchMusic. Play starts a clear match at once, while a search shows the
// list even for a single hit.
QCoro::Task<MavuAssistantReply> MavuHomeAssistant::musicSearch(MavuAssistantCommand command,
                                                               MavuAssistant::IsCurrent isCurrent) {
  QPointer<MavuHomeAssistant> self(this);
  QPointer<MavuMusicPlayer> music(player());
  const QString spoken = command.argument;
  if (!music) {
    co_return mavuAssistantClarification(
        command.action, QStringLiteral("Каталог загружается. Назови трек ещё раз."));
  }
  // Matches are indices into the player's track list, and `records()` is read with the same index.
  // The catalogue is refreshed only when the list at hand has no match.
  QList<int> found = mavuAssistantTrackMatches(music->tracks(), spoken);
  if (found.isEmpty()) {
    auto refreshing = music->refresh();
    co_await std::move(refreshing);
    if (!self || !mounted() || !music || !isCurrent()) {
      co_return said(QStringLiteral("Поиск остановлен."));
    }
    found = mavuAssistantTrackMatches(music->tracks(), spoken);
  }
  if (found.isEmpty()) {
    co_return mavuAssistantClarification(
        command.action,
        music->loading()
            ? QStringLiteral("Каталог загружается. Назови трек ещё раз.")
            : QStringLiteral("В каталоге нет «%1». Какую ещё песню поискать?").arg(spoken));
  }
  // An index can point to another track once the list changes, so the choice is kept as a record
  // id across the wait.
  const auto idAt = [&music](int index) { return music->records().at(index).id(); };
  QString chosen = idAt(found.first());
  const bool needsChoice = mavuAssistantTrackNeedsChoice(music->tracks(), found, spoken);
  if (command.action == A::searchMusic || needsChoice) {
    // Play may run in the background, but a chooser needs the window in front; an unclear title is
    // then answered with a hint and nothing starts.
    if (!_assistant || !_assistant->foreground()) {
      co_return said(QStringLiteral(
          "Нашлось несколько песен. Назови ещё исполнителя или открой Mavu, чтобы выбрать."));
    }
    QList<MavuAssistantChoice> rows;
    QStringList ids;
    // `rows` and `ids` grow together, so a tapped row's index finds its id. Of 35 matches the
    // first 20 are offered, yet all 35 still go into the queue below.
    for (int i = 0; i < found.size() && i < 20; ++i) {
      const int index = found.at(i);
      rows << MavuAssistantChoice{QStringLiteral("play_arrow"),
                                  MavuMusicPlayer::titleOf(&music->tracks().at(index)),
                                  music->records().at(index).trimmedArtist()};
      ids << idAt(index);
    }
    auto choosing = choose(
        needsChoice ? QStringLiteral("Какой трек включить?") : QStringLiteral("Найденные треки"),
        rows, isCurrent);
    const int index = co_await std::move(choosing);
    if (!self || !mounted() || !music || index < 0 || index >= ids.size() || !isCurrent()) {
      co_return said(QStringLiteral("Поиск закрыт."));
    }
    chosen = ids.at(index);
    // The list may have changed while the chooser was open.
    found = mavuAssistantTrackMatches(music->tracks(), spoken);
  }
  // Turns the id back into a current index: if the track moved from 4 to 5 while the chooser was
  // open, `start` is 5. If it left the list or no longer matches, `start` stays -1.
  int start = -1;
  for (int index : found) {
    if (idAt(index) == chosen) {
      start = index;
      break;
    }
  }
  if (start < 0) co_return keyed("missing", QStringLiteral("Трек сейчас недоступен."));
  auto playing = music->playCollection(found, start);
  co_await std::move(playing);
  // The start is judged by the current record's id, so another track that took over during the
  // wait is not announced as the chosen one.
  if (!self || !mounted() || !music || !music->currentRecord() ||
      music->currentRecord()->id() != chosen) {
    co_return notStarted();
  }
  co_return said(QStringLiteral("Играет %1.").arg(music->currentTitle()));
}

// Plays the tracks that are stored offline, in list order. The offline state is refreshed first,
// because the loop below asks for it track by track.
QCoro::Task<MavuAssistantReply> MavuHomeAssistant::playDownloads(
    MavuAssistant::IsCurrent isCurrent) {
  QPointer<MavuHomeAssistant> self(this);
  QPointer<MavuMusicPlayer> music(player());
  if (!music) co_return said(QStringLiteral("На телефоне пока нет скачанных песен."));
  auto refreshing = music->refreshOffline();
  co_await std::move(refreshing);
  if (!self || !mounted() || !music || !isCurrent()) co_return stopped();
  QList<int> saved;
  for (int i = 0; i < music->tracks().size(); ++i) {
    if (music->isTrackOffline(music->records().at(i).id())) saved << i;
  }
  if (saved.isEmpty()) co_return said(QStringLiteral("На телефоне пока нет скачанных песен."));
  // The id is noted before the start, so the check afterwards holds even if the list changes. With
  // saved indices 2, 5 and 9 the queue is those three and begins at 2.
  const QString first = music->records().at(saved.first()).id();
  auto playing = music->playCollection(saved, saved.first());
  co_await std::move(playing);
  // Success needs the first saved track to be current and no error to stand; otherwise, also when
  // the home or the player went away, the answer is that it could not start.
  if (self && mounted() && music && music->currentRecord() &&
      music->currentRecord()->id() == first && !music->error()) {
    co_return said(QStringLiteral("Включила скачанную музыку."));
  }
  co_return said(QStringLiteral("Не удалось включить скачанную музыку."));
}
