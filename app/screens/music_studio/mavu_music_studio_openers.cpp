/*
 * Builds the studio screen with the arguments for each way in: embedded, prefilled from a request,
 * or awaited for the job it creates. Both pushed kinds go through one helper that ties the
 * screen's close request to its page stack, and the awaited kind reads a holder shared with the
 * screen once the wait is over.
 */
#include "screens/music_studio/mavu_music_studio_openers.h"

#include <QtCore/QPointer>

#include "screens/music_studio/mavu_music_studio_screen.h"
#include "widgets/common/mavu_page_stack.h"

namespace {

MavuMusicStudioScreen* pushed(MavuPageStack& stack, MavuMusicPlayer& player,
                              MavuMusicStudioArgs args) {
  auto* screen = new MavuMusicStudioScreen(player, std::move(args));
  QPointer<MavuPageStack> guard(&stack);
  // The screen is also the connection's context, so the captured pointer cannot outlive it; the
  // stack may be gone or have dropped the page already, hence both tests.
  QObject::connect(screen, &MavuMusicStudioScreen::closeRequested, screen, [guard, screen] {
    if (guard && guard->contains(screen)) guard->close(screen);
  });
  return screen;
}

}  // namespace

QWidget* mavuEmbeddedMusicStudio(MavuMusicPlayer& player) {
  MavuMusicStudioArgs args;
  args.embedded = true;
  return new MavuMusicStudioScreen(player, std::move(args));
}

void mavuOpenMusicStudio(MavuPageStack& stack, MavuMusicPlayer& player, const QString& request) {
  MavuMusicStudioArgs args;
  args.draft = MavuMusicChatDraft(request);
  stack.push(pushed(stack, player, std::move(args)));
}

QCoro::Task<std::optional<MavuSongJob>> mavuComposeInMusicStudio(
    MavuPageStack& stack, MavuMusicPlayer& player, std::optional<MavuMusicChatDraft> draft,
    std::optional<MavuSongJob> job) {
  MavuMusicStudioArgs args;
  args.draft = std::move(draft);
  args.job = std::move(job);
  args.returnCreatedJob = true;
  // The page stack gives no result: the studio fills this holder, also when
  // it was left while the order was on its way.
  args.createdJob = std::make_shared<std::optional<MavuSongJob>>();
  // Copied before args is moved away; this second owner keeps the holder alive after the screen is
  // gone.
  const MavuCreatedSongJob created = args.createdJob;
  auto waiting = stack.pushAndWait(pushed(stack, player, std::move(args)));
  co_await std::move(waiting);
  co_return *created;
}
