// The layers of a story drawn on a page: text, emoji, mention and link pills,
// the music sticker and the poll card, each placed by the placement rule. The
// composer's previews and the viewer's layers share these pieces; every text
// is plain (a caption may hold markup that Qt would render or fetch).
#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>

#include "services/stories/mavu_story_records.h"

class QLabel;

struct MavuStoryLayerStyle {
  qreal textSize = 27;        // viewer 27, composer 22
  qreal emojiSize = 54;       // viewer 54, composer 42
  int pillWidth = 290;        // viewer 290, composer 250
  int stickerWidth = 290;     // viewer 290, composer 260
  int pollWidth = 280;        // viewer 280, composer 240
  bool honourColours = true;  // the viewer reads `color` and `background`
  bool pollCounts = true;     // the viewer's results; the composer shows the options alone

  // The composer's previews: smaller, and white whatever the colours.
  static MavuStoryLayerStyle composer();
};

struct MavuStoryLayerActions {
  bool canVote = false;
  bool voting = false;
  std::function<void(int option)> vote;
  std::function<void()> toggleMusic;
};

// A plain-text label of the story screens.
QLabel* mavuStoryLabel(const QString& text, QWidget* parent);

// The widget for one layer record, or null for a type that is not drawn.
// Taps on it stay with it.
QWidget* mavuStoryLayerWidget(const mavu::stories::StoryRecord& story,
                              const mavu::stories::StoryLayer& layer,
                              const MavuStoryLayerStyle& style,
                              const MavuStoryLayerActions& actions, QWidget* parent);

// Places a layer widget on its page by the layer's position.
void mavuPlaceStoryLayer(QWidget* widget, QPointF position, QSize page);
