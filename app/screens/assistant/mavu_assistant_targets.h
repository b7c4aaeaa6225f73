// What the assistant's commands open outside the home's own tabs: each is
// filled by the root when its feature is in the build. An empty one means the
// feature is missing: the command says so and opens nothing.
#pragma once

#include <QtCore/QString>

#include <functional>

#include "screens/music/mavu_music_section.h"

class QWidget;

struct MavuAssistantTargets {
  // The conversation with a person: its title and the person's user id.
  std::function<void(QString name, QString userId)> openChat;
  // An outgoing call to a person.
  std::function<void(QString name, QString userId, bool video)> call;
  // The cinema search with its first query.
  std::function<void(QString query)> searchCinema;
  // The menu's settings page.
  std::function<void()> openSettings;
  // The notification centre.
  std::function<void()> openInbox;
  // The guided tour's welcome step.
  std::function<void()> startTour;
  // A section of the music tab (the tab is selected first).
  std::function<void(MavuMusicSection section)> musicSection;
  // The photo studio with a first description.
  std::function<void(QString description)> createPhoto;
  // The AI chat asking for a photo first.
  std::function<void(QString text)> analyzePhoto;
  // The music studio with a request to draft the song from.
  std::function<void(QString request)> createMusic;
  // The AI chat and the knowledge screen of the panel's rows.
  std::function<void()> openAssistantChat;
  std::function<void()> openKnowledge;
};

// The notice of a feature that is not in this build.
QString mavuAssistantMissingText();
