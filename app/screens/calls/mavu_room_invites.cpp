/*
 * Offers a waiting room invitation in a dialog and opens the matching room page when it is
 * accepted. showNext() is the gate: it lets one presentation run at a time in the whole process
 * and swallows errors. present() then fetches the list, picks the first invitation that can be
 * shown, asks the user, and either declines it at the service or pauses the music and pushes the
 * page. The film and track pages come from two replaceable factories; without a factory,
 * invitations of that kind are passed over.
 */
#include "screens/calls/mavu_room_invites.h"

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroSignal>

#include "base/mavu_signal_wait.h"
#include "screens/calls/mavu_call_texts.h"
#include "services/cinema/mavu_cinema_operations.h"
#include "services/cinema/mavu_watch_party.h"
#include "services/session/mavu_session_operations.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_page_stack.h"

namespace {

// Shared by all callers in the process, whichever page they pass as context.
bool gPresenting = false;

// The caller's page is shown, in front, no dialog lies over it and no room
// is open.
bool available(const QPointer<QWidget>& context, const std::function<bool()>& canPresent) {
  // The null test must come first, since the later calls use the widget. An empty canPresent
  // counts as permission.
  return context && MavuPageStack::onTop(context) && !QApplication::activeModalWidget() &&
         MavuRoomInvites::openRooms().isEmpty() && MavuPageStack::resumed(context) &&
         (!canPresent || canPresent());
}

// An invitation without a track id is a film invitation; this picks the title and the verb of the
// message.
QCoro::Task<bool> ask(QWidget* parent, const MavuRoomInvite& invite) {
  const bool film = !invite.trackId;
  auto* dialog = new MavuDialog(
      callText(film ? QStringLiteral("Посмотрим вместе?") : QStringLiteral("Послушаем вместе?")),
      parent ? parent->window() : nullptr);
  dialog->setObjectName(QStringLiteral("roomInviteDialog"));
  dialog->setMessage(invite.inviter + callText(QStringLiteral(" приглашает вас ")) +
                     callText(film ? QStringLiteral("посмотреть") : QStringLiteral("послушать")) +
                     QStringLiteral(" «") + invite.title + QStringLiteral("»."));
  dialog
      ->addButton(callText(QStringLiteral("Не сейчас")), MavuButton::Kind::Outlined,
                  QDialog::Rejected)
      ->setObjectName(QStringLiteral("roomInviteLater"));
  dialog
      ->addButton(callText(QStringLiteral("Присоединиться")), MavuButton::Kind::Filled,
                  QDialog::Accepted)
      ->setObjectName(QStringLiteral("roomInviteJoin"));
  dialog->setModal(true);
  QPointer<MavuDialog> guard(dialog);
  dialog->open();
  // A dialog that goes with its page counts as refused.
  auto finishing = mavuSignalOrGone(dialog, &QDialog::finished);
  const std::optional<int> answer = co_await std::move(finishing);
  const int result = answer.value_or(QDialog::Rejected);
  if (guard) guard->deleteLater();
  co_return result == QDialog::Accepted;
}

QCoro::Task<void> present(QPointer<QWidget> context, MavuRoomInviteSource source,
                          std::function<bool()> canPresent,
                          std::function<QCoro::Task<void>()> pauseMusic,
                          std::optional<QString> roomId) {
  auto listing = source.pending();
  const QList<MavuRoomInvite> pending = co_await std::move(listing);
  // Tested again because a dialog, a room or another page may have appeared while the list was
  // loading.
  if (!available(context, canPresent)) co_return;
  std::optional<MavuRoomInvite> chosen;
  for (const MavuRoomInvite& invite : pending) {
    // With a room id, only that room qualifies. Without one the first showable invitation wins:
    // for a film followed by a track, with only the track page set, the track is chosen.
    if (roomId && invite.roomId != *roomId) continue;
    const auto& page = invite.trackId ? MavuRoomInvites::trackPage() : MavuRoomInvites::filmPage();
    if (!page) continue;
    chosen = invite;
    break;
  }
  if (!chosen) co_return;
  auto asking = ask(context, *chosen);
  const bool accepted = co_await std::move(asking);
  if (!context) co_return;
  // Closing the dialog or losing it with its page also arrives here as false, so the service is
  // told of a decline, provided the context still exists.
  if (!accepted) {
    auto declining = source.decline(chosen->roomId);
    co_await std::move(declining);
    co_return;
  }
  // Music is paused before the page is built; the context is tested again because that wait may
  // outlive it.
  if (pauseMusic) {
    auto pausing = pauseMusic();
    co_await std::move(pausing);
    if (!context) co_return;
  }
  MavuPageStack* stack = MavuPageStack::of(context);
  const auto& page = chosen->trackId ? MavuRoomInvites::trackPage() : MavuRoomInvites::filmPage();
  if (!stack || !page) co_return;
  QWidget* shown = page(*chosen);
  // A factory may return null, and then nothing is pushed.
  if (!shown) co_return;
  // The wait also holds gPresenting, so no further invitation is offered until it ends.
  auto waiting = stack->pushAndWait(shown);
  co_await std::move(waiting);
}

// The operations are a by-value parameter, so the coroutine owns its copy and doesn't depend on
// the lambda that called it.
QCoro::Task<QList<MavuRoomInvite>> pendingInvites(MavuCinemaOperations operations) {
  auto listing = operations.watchInvites();
  co_return co_await std::move(listing);
}

QCoro::Task<void> declineInvite(MavuCinemaOperations operations, QString roomId) {
  auto declining = operations.watchDecline(roomId);
  co_await std::move(declining);
}

}  // namespace

MavuRoomInviteSource MavuRoomInviteSource::over(const MavuCinemaOperations& cinema,
                                                const MavuSessionOperations& session) {
  return {[session] { return session.signedIn(); }, [cinema] { return pendingInvites(cinema); },
          [cinema](QString roomId) { return declineInvite(cinema, std::move(roomId)); }};
}

// Returns a reference to a function-local static, empty at first, so the application installs its
// factory by assigning to the result.
MavuRoomInvites::RoomPage& MavuRoomInvites::filmPage() {
  static RoomPage page;
  return page;
}

MavuRoomInvites::RoomPage& MavuRoomInvites::trackPage() {
  static RoomPage page;
  return page;
}

// One set for the whole application: the rooms the watch party opened.
QSet<QString>& MavuRoomInvites::openRooms() { return MavuWatchParty::openRooms(); }

bool MavuRoomInvites::presenting() { return gPresenting; }

QCoro::Task<void> MavuRoomInvites::showNext(QWidget* context, MavuRoomInviteSource source,
                                            std::function<bool()> canPresent,
                                            std::function<QCoro::Task<void>()> pauseMusic,
                                            std::optional<QString> roomId) {
  QPointer<QWidget> guard(context);
  // These tests run without waiting, and the flag is set right after them, so an overlapping call
  // finds it set and returns.
  if (gPresenting || !source.signedIn() || !available(guard, canPresent)) co_return;
  gPresenting = true;
  try {
    auto presenting = present(guard, std::move(source), canPresent, pauseMusic, roomId);
    co_await std::move(presenting);
  } catch (...) {
    // Silent: the invitation stays with the service for the next check.
  }
  // Placed after the catch so a failed listing or decline also frees the flag; otherwise no
  // invitation would appear again in this process.
  gPresenting = false;
}

// The page on top at the moment of the call becomes the context; if it is covered or goes while
// the list loads, nothing is offered.
QCoro::Task<void> MavuRoomInvites::showNextOver(MavuPageStack& stack, MavuRoomInviteSource source,
                                                std::function<bool()> canPresent,
                                                std::function<QCoro::Task<void>()> pauseMusic,
                                                std::optional<QString> roomId) {
  auto showing = showNext(stack.top(), std::move(source), std::move(canPresent),
                          std::move(pauseMusic), std::move(roomId));
  co_await std::move(showing);
}
