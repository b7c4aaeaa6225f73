// Whether a request asks the application to create a song or a picture, to
// look at an attached photo, or to answer with found pictures. Each takes the
// text as typed or recognised.
#pragma once

#include <QString>

#include <optional>

// The song description; "" opens the music studio without one; none when the
// text asks for no song.
std::optional<QString> mavuMusicCreationPrompt(const QString& text);
// The picture description; "" opens the photo studio without one; none when
// the text asks for no picture.
std::optional<QString> mavuPhotoCreationPrompt(const QString& text);
// The request is about a photo the user has to attach.
bool mavuPhotoNeedsAttachment(const QString& text);
// The request wants an answer illustrated with found pictures.
bool mavuPhotoWantsIllustrations(const QString& text);
