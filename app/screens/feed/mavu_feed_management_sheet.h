// The content of the feed's management sheet: the source, the order, the
// type of posts, the story strip and explanation switches, the refresh row and
// "Сбросить настройки". Every choice acts on the page at once; the sheet
// follows the state's changes.
#pragma once

#include <QtWidgets/QWidget>

class MavuChip;
class MavuFeedMenuRow;
class MavuFeedScreenState;
class MavuIconButton;
class MavuSwitch;
class QPushButton;

class MavuFeedManagementSheet : public QWidget {
  Q_OBJECT

 public:
  explicit MavuFeedManagementSheet(MavuFeedScreenState& state, QWidget* parent = nullptr);

  // The icon of each filter chip, in the filters' order; the page's chips too.
  static QString filterIcon(qsizetype index);

  const QList<MavuChip*>& sourceChips() const { return _sources; }
  const QList<MavuChip*>& orderChips() const { return _order; }
  const QList<MavuChip*>& filterChips() const { return _filters; }
  MavuSwitch* storiesSwitch() const { return _stories; }
  MavuSwitch* explanationSwitch() const { return _explanation; }
  MavuFeedMenuRow* refreshRow() const { return _refresh; }
  QPushButton* resetButton() const { return _reset; }
  MavuIconButton* closeButton() const { return _close; }

 Q_SIGNALS:
  void closeRequested();
  // The refresh row: the sheet closes first, then the page refreshes.
  void refreshRequested();
  // "Сбросить настройки": the search field is to be emptied as well.
  void resetRequested();

 private:
  void sync();

  MavuFeedScreenState& _state;
  QList<MavuChip*> _sources;
  QList<MavuChip*> _order;
  QList<MavuChip*> _filters;
  MavuSwitch* _stories = nullptr;
  MavuSwitch* _explanation = nullptr;
  MavuFeedMenuRow* _refresh = nullptr;
  QPushButton* _reset = nullptr;
  MavuIconButton* _close = nullptr;
};
