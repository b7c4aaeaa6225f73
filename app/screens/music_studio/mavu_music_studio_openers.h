// How the application opens the music studio: inside the menu's "ИИ-музыка"
// page, pushed with a request to draft the song from (the voice assistant),
// or pushed and awaited for the job it created (the AI chat).
#pragma once

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "services/music/mavu_song_job.h"

class MavuMusicPlayer;
class MavuPageStack;
class MavuMusicChatDraft;
class QWidget;

// The studio of the menu page (no app bar of its own), with its own draft.
QWidget* mavuEmbeddedMusicStudio(MavuMusicPlayer& player);
// Pushes the studio prefilled from a spoken or typed request.
void mavuOpenMusicStudio(MavuPageStack& stack, MavuMusicPlayer& player, const QString& request);
// Pushes the studio prefilled from a draft or a previous job and waits: the
// created song job when an order succeeded (the studio then closes itself),
// none when the user left without ordering.
QCoro::Task<std::optional<MavuSongJob>> mavuComposeInMusicStudio(
    MavuPageStack& stack, MavuMusicPlayer& player, std::optional<MavuMusicChatDraft> draft,
    std::optional<MavuSongJob> job);
