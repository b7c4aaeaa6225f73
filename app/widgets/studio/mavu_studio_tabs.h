// A single-choice segmented switch of the studios: one segment is always
// selected; choosing another reports its value, choosing the selected one
// reports nothing. No check mark on the selected segment.
#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>

class QAbstractButton;

struct MavuStudioSegment {
  int value = 0;
  QString label;
  QString tooltip;
  QString icon;
};

class MavuStudioTabs : public QWidget {
  Q_OBJECT

 public:
  MavuStudioTabs(QList<MavuStudioSegment> segments, int selected, QWidget* parent = nullptr);

  int selected() const { return _selected; }
  // Shows `value` as selected without reporting it.
  void setSelected(int value);
  // A small dot on a segment's icon (something is running there).
  void setMarked(int value, bool marked);
  QAbstractButton* segmentButton(int value) const;

 Q_SIGNALS:
  void changed(int value);

 private:
  class Segment;
  QList<Segment*> _segments;
  int _selected;
};
