// The music studio screen: the wide layout (from 980 × 540) with the form on
// the left and settings or works on the right, or the narrow one with three
// tabs and a bottom area; the connection line, the status notice, the
// creation bar and the preview. Rebuilds from its state's `changed`.
#pragma once

#include <QtWidgets/QWidget>

#include "screens/music_studio/mavu_music_studio_screen_state.h"

class MavuMusicStudioPlayback;
class MavuStudioCreationPanel;
class MavuStudioParameters;
class MavuStudioPreviewPlayer;
class MavuStudioTabs;
class MavuStudioWorksLibrary;
class MavuStudioBadge;
class MavuAppBar;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

class MavuMusicStudioScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWideWidth = 980;
  static constexpr int kWideHeight = 540;

  MavuMusicStudioScreen(MavuMusicPlayer& player, MavuMusicStudioArgs args,
                        MavuMusicStudioTiming timing = {}, QWidget* parent = nullptr);
  ~MavuMusicStudioScreen() override;

  MavuMusicStudioScreenState& state() const { return *_state; }
  MavuMusicStudioPlayback& playback() const { return *_playback; }
  bool wide() const { return _wide; }
  QWidget* wideLayout() const { return _wideBox; }
  QWidget* narrowLayout() const { return _narrowBox; }
  MavuStudioCreationPanel* creationPanel() const;
  MavuStudioWorksLibrary* library() const;
  QPushButton* createButton() const;
  MavuStudioTabs* desktopTabs() const { return _desktopTabs; }
  MavuStudioTabs* mobileTabs() const { return _mobileTabs; }
  QLabel* noticeLabel() const;
  QLabel* connectionLabel() const;

 Q_SIGNALS:
  // The studio asks its opener to close it (an order whose job goes back).
  void closeRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct Chrome;
  QWidget* buildWide();
  QWidget* buildNarrow();
  QWidget* connectionTile(Chrome& chrome, QWidget* parent);
  QWidget* creationBar(Chrome& chrome, bool desktop, QWidget* parent);
  void sync();
  void syncChrome(Chrome& chrome);
  void chooseLayout();
  void pickSource();
  void openDetails(const MavuSongJob& job);

  std::unique_ptr<MavuMusicStudioScreenState> _state;
  MavuMusicStudioPlayback* _playback;
  bool _wide = false;
  MavuAppBar* _appBar = nullptr;
  QWidget* _wideBox = nullptr;
  QWidget* _narrowBox = nullptr;
  std::unique_ptr<Chrome> _wideChrome;
  std::unique_ptr<Chrome> _narrowChrome;
  MavuStudioCreationPanel* _wideForm = nullptr;
  MavuStudioCreationPanel* _narrowForm = nullptr;
  MavuStudioParameters* _wideParameters = nullptr;
  MavuStudioWorksLibrary* _wideLibrary = nullptr;
  MavuStudioWorksLibrary* _worksLibrary = nullptr;
  MavuStudioWorksLibrary* _tracksLibrary = nullptr;
  MavuStudioTabs* _desktopTabs = nullptr;
  MavuStudioTabs* _mobileTabs = nullptr;
  QPushButton* _pendingCard = nullptr;
  QPushButton* _mobilePendingCard = nullptr;
  QScrollArea* _createScroll = nullptr;
  QScrollArea* _panelScroll = nullptr;
  QStackedWidget* _panelStack = nullptr;
  QStackedWidget* _mobileStack = nullptr;
  QList<QScrollArea*> _mobileScrolls;
  MavuStudioPreviewPlayer* _widePreview = nullptr;
  MavuStudioPreviewPlayer* _narrowPreview = nullptr;
  QWidget* _narrowBottom = nullptr;
  QWidget* _narrowBar = nullptr;
  bool _pickerOpen = false;
};
