// The feed's story strip: the "Ваша история" tile, "Повторить загрузку" after a
// failed load, then one tile per author group with its ring (the story
// gradient while any story is unseen, a faint ring otherwise) and its count
// badge, in one horizontally scrolling row. Rings blend over 230 ms when a
// group turns seen; the row grows with the desktop's text size.
#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include "services/feed/mavu_feed_rules.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;

class MavuStoryStrip : public QWidget {
  Q_OBJECT

 public:
  explicit MavuStoryStrip(QWidget* parent = nullptr);

  void setGroups(QList<mavu::feed::StoryGroup> groups, bool failed);
  const QList<mavu::feed::StoryGroup>& groups() const { return _groups; }
  // The group tiles in order (the own tile and the retry button not counted).
  QList<QWidget*> groupTiles() const { return _tiles; }
  QPushButton* retryButton() const { return _retry; }
  QWidget* ownTile() const { return _own; }
  // A group tile's ring: 1 for the story gradient, 0 for the faint ring,
  // between the two while it changes.
  qreal ringMix(int index) const;
  // The extra height the desktop's text scaling gave the strip.
  int growth() const { return _growth; }
  // Reads the text scaling again (also done on every setGroups).
  void applyTextScale();

 Q_SIGNALS:
  void createStory();
  void retry();
  void groupOpened(const mavu::feed::StoryGroup& group);

 private:
  QLabel* _heading;
  QScrollArea* _scroll;
  QWidget* _row;
  QHBoxLayout* _rowLayout;
  QWidget* _own;
  QPushButton* _retry;
  QList<mavu::feed::StoryGroup> _groups;
  QList<QWidget*> _tiles;
  int _growth = 0;
};
