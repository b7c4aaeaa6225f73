// The save-track sheet's content: "Моя музыка" and one box per playlist of
// the library (the built-in one left out), changed at once through the
// library. It follows the library's changes.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

class MavuMusicLibrary;
class MavuMusicPlayer;
class QCheckBox;
class QVBoxLayout;

class MavuMusicSaveTrackSheet : public QWidget {
  Q_OBJECT
 public:
  MavuMusicSaveTrackSheet(MavuMusicLibrary& library, QString trackId, QWidget* parent = nullptr);

  QCheckBox* myMusicBox() const { return _myMusic; }
  QList<QCheckBox*> playlistBoxes() const { return _boxes; }

 private:
  void rebuild();

  QPointer<MavuMusicLibrary> _library;
  QString _trackId;
  QCheckBox* _myMusic = nullptr;
  QVBoxLayout* _rows = nullptr;
  QList<QCheckBox*> _boxes;
};

QCoro::Task<> mavuShowPlayerPlaylists(QWidget* context, MavuMusicPlayer& player, QString trackId);
// The volume sheet: a title over the player's volume control.
QCoro::Task<> mavuShowPlayerVolume(QWidget* context, MavuMusicPlayer& player);
