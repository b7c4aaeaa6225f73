// The own story archive: a grid of tiles over MavuStoryArchiveState, the
// summary line, paging near the end or by "Показать ещё", the error row and
// the viewer opened on a tile (deletion only, polls show their results).
#pragma once

#include <QtWidgets/QWidget>

#include <memory>

#include "services/stories/mavu_story_archive_state.h"

class MavuIconButton;
class MavuPullToRefresh;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;

class StoryArchiveScreen : public QWidget {
  Q_OBJECT

 public:
  explicit StoryArchiveScreen(std::unique_ptr<MavuStoryArchiveState> state,
                              QWidget* parent = nullptr);
  ~StoryArchiveScreen() override;

  MavuStoryArchiveState& state() const { return *_state; }
  QList<QPushButton*> tiles() const { return _tiles; }
  QPushButton* moreButton() const { return _more; }
  QPushButton* retryButton() const { return _retry; }
  QLabel* summary() const { return _summary; }
  QScrollArea* body() const { return _scroll; }

  // "1 история", "2 истории", "5 историй".
  static QString countText(qint64 n);
  // Opens the viewer on the archive from `index`.
  void openStory(int index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void rebuild();
  void loadNearEnd();

  std::unique_ptr<MavuStoryArchiveState> _state;
  MavuIconButton* _refresh;
  QScrollArea* _scroll;
  MavuPullToRefresh* _pullToRefresh;
  QWidget* _empty;
  QLabel* _summary;
  QWidget* _grid;
  QGridLayout* _gridLayout;
  QWidget* _spinner;
  QPushButton* _more;
  QLabel* _error;
  QPushButton* _retry;
  QList<QPushButton*> _tiles;
  int _builtWidth = -1;  // the viewport width the tiles were laid out for
};
