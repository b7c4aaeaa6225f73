// "MavuShare": the one file-sharing screen, from the home's menu or, before
// any sign-in, from the sign-in screen. It shows its state and forwards
// the user's choices; the dialogs and the save dialog are its seams.
#pragma once

#include <QtWidgets/QWidget>

#include <memory>

#include "screens/share/mavu_share_screen_state.h"

class MavuButton;
class MavuQrCode;
class MavuServices;
class QLabel;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

class MavuShareScreen : public QWidget {
  Q_OBJECT

 public:
  // `foreground` tells whether the application is in the foreground (the
  // inbox refresh runs only then); none counts as always.
  explicit MavuShareScreen(std::shared_ptr<MavuServices> services,
                           std::function<bool()> foreground = {}, QWidget* parent = nullptr);
  // For suites: a state over scripted seams.
  MavuShareScreen(std::shared_ptr<MavuServices> services, MavuShareScreenSeams seams,
                  QWidget* parent = nullptr);

  MavuShareScreenState& state() const { return *_state; }
  // The real dialogs over this screen: the question, the save dialog
  // (QFileDialog, the bytes committed by QSaveFile on a worker) and the
  // system's launcher.
  static MavuShareScreenSeams systemSeams(QWidget* screen);

  MavuQrCode* qrCode() const { return _qr; }

 private:
  void build(MavuShareScreenSeams seams);
  void rebuild();
  void rebuildLists();

  std::shared_ptr<MavuServices> _services;
  MavuShareScreenState* _state;
  QLabel* _subtitle;
  QList<MavuButton*> _modes;
  QScrollArea* _scroll;
  QWidget* _qrSection;
  MavuQrCode* _qr;
  QLabel* _countdown;
  QLabel* _qrHint;
  MavuButton* _quickQr;
  MavuButton* _withoutRouter;
  MavuButton* _renew;
  QWidget* _card;
  QLabel* _cardStage;
  QLabel* _cardName;
  QLabel* _cardSize;
  QLabel* _cardMessage;
  MavuButton* _accept;
  MavuButton* _decline;
  MavuButton* _openFile;
  QProgressBar* _cardProgress;
  QWidget* _inboxSection;
  QLabel* _inboxHeading;
  MavuButton* _refresh;
  QLabel* _inboxLine;
  MavuButton* _cancelReceive;
  QVBoxLayout* _inboxList;
  QStringList _listedIds;
  QLabel* _status;
  QProgressBar* _progress;
};
