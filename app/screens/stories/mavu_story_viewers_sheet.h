// Who viewed an own story: the sheet over MavuStoryViewersState, with the
// count in the header, one row per viewer with the reaction, "Показать ещё"
// and the error row with "Повторить".
#pragma once

#include <QtWidgets/QWidget>

#include <memory>

#include "services/stories/mavu_story_viewers_state.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

class MavuStoryViewersSheet : public QWidget {
  Q_OBJECT

 public:
  explicit MavuStoryViewersSheet(std::unique_ptr<MavuStoryViewersState> state,
                                 QWidget* parent = nullptr);
  ~MavuStoryViewersSheet() override;

  MavuStoryViewersState& state() const { return *_state; }
  QLabel* countLabel() const { return _count; }
  QPushButton* moreButton() const { return _more; }
  QPushButton* retryButton() const { return _retry; }

  // "1 просмотр", "3 просмотра", "11 просмотров".
  static QString countLabelText(qint64 n);

 private:
  void rebuild();

  std::unique_ptr<MavuStoryViewersState> _state;
  QLabel* _count;
  QWidget* _rows;
  QVBoxLayout* _rowLayout;
  QLabel* _emptyLine;
  QLabel* _error;
  QPushButton* _retry;
  QPushButton* _more;
};

// Opens the sheet as a bottom sheet over `anchor`'s window; the returned
// sheet is destroyed when it closes.
QWidget* mavuShowStoryViewersSheet(QWidget* anchor, std::unique_ptr<MavuStoryViewersState> state);
