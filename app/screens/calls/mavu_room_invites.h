// Invitations into a watch-together or listening room: the first valid one
// the service lists is offered in a dialog, then the room opens or the
// invitation is declined. At most one dialog across the application, and
// never while a room, a call, a dialog or another page is in front.
#pragma once

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "services/people/mavu_room_invite.h"

class MavuCinemaOperations;
class MavuPageStack;
class MavuSessionOperations;
class QWidget;

// The service's side of the invitations, so the flow and its dialog never
// see the client: whether someone is signed in, the listed invitations read
// (invalid ones left out, in the service's order), and declining one.
struct MavuRoomInviteSource {
  std::function<bool()> signedIn;
  std::function<QCoro::Task<QList<MavuRoomInvite>>()> pending;
  std::function<QCoro::Task<void>(QString)> decline;

  // Over the cinema operations (mavu/watch/pending and decline), asked only
  // while the session says someone is signed in.
  static MavuRoomInviteSource over(const MavuCinemaOperations& cinema,
                                   const MavuSessionOperations& session);
};

class MavuRoomInvites {
 public:
  // The page registrant keeps what its page needs.
  using RoomPage = std::function<QWidget*(const MavuRoomInvite&)>;

  // The room pages the cinema and music areas register; an invitation whose
  // page is missing is neither offered nor declined.
  static RoomPage& filmPage();
  static RoomPage& trackPage();
  // The rooms open in this application (MavuWatchParty.openRooms).
  static QSet<QString>& openRooms();
  static bool presenting();

  // Never fails. `context` is the caller's page.
  static QCoro::Task<void> showNext(QWidget* context, MavuRoomInviteSource source,
                                    std::function<bool()> canPresent = {},
                                    std::function<QCoro::Task<void>()> pauseMusic = {},
                                    std::optional<QString> roomId = std::nullopt);
  // The same over whichever page of `stack` is in front: the home's check,
  // which reaches the user on any page.
  static QCoro::Task<void> showNextOver(MavuPageStack& stack, MavuRoomInviteSource source,
                                        std::function<bool()> canPresent = {},
                                        std::function<QCoro::Task<void>()> pauseMusic = {},
                                        std::optional<QString> roomId = std::nullopt);
};
