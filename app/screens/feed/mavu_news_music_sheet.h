// The composer's "Добавить музыку" sheet over a MavuNewsMusicPickerState:
// the playlist's title (kept even when the sheet is dismissed), the note,
// "Мои"/"Все", the search, one row per track with its preview button and
// tick, the empty texts with "Показать все", and "Добавить · N/30".
#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <optional>

#include "services/music/mavu_track_record.h"

class FeedNewsComposerState;
class MavuChip;
class MavuIconButton;
class MavuMusicPlayer;
class MavuNewsMusicPickerState;
class MavuTextField;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class MavuNewsMusicSheet : public QWidget {
  Q_OBJECT

 public:
  MavuNewsMusicSheet(FeedNewsComposerState& composer, MavuNewsMusicPickerState& picker,
                     MavuMusicPlayer* player, QWidget* parent = nullptr);
  ~MavuNewsMusicSheet() override;
  // Tells `ended` once: the sheet closed, or went with its window.
  void end();

  QLineEdit* titleField() const { return _titleField; }
  MavuChip* mineChip() const { return _mine; }
  MavuChip* allChip() const { return _all; }
  MavuTextField* searchField() const { return _search; }
  const QList<QCheckBox*>& ticks() const { return _ticks; }
  const QList<MavuIconButton*>& previews() const { return _previews; }
  QLabel* emptyLine() const { return _empty; }
  QPushButton* showAllButton() const { return _showAll; }
  QPushButton* addButton() const { return _add; }

 Q_SIGNALS:
  void chosen(const QList<MavuTrackRecord>& tracks);
  void ended();

 private:
  void rebuild();
  void refreshPreviews();

  FeedNewsComposerState& _composer;
  MavuNewsMusicPickerState& _picker;
  MavuMusicPlayer* _player;
  QLineEdit* _titleField;
  MavuChip* _mine;
  MavuChip* _all;
  MavuTextField* _search;
  QWidget* _rows;
  QVBoxLayout* _rowsLayout;
  QList<QCheckBox*> _ticks;
  QList<MavuIconButton*> _previews;
  QList<MavuTrackRecord> _shown;
  QLabel* _empty;
  QPushButton* _showAll;
  QPushButton* _add;
  bool _ended = false;
};

// Opens the sheet at 78 % of the window over `anchor` and completes with the
// chosen tracks, or none when it was dismissed.
QCoro::Task<std::optional<QList<MavuTrackRecord>>> mavuChooseNewsMusic(
    QWidget* anchor, FeedNewsComposerState& composer, MavuNewsMusicPickerState& picker,
    MavuMusicPlayer* player);
