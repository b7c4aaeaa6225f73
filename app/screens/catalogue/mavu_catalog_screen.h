// The catalogue screen of public pages (communities off) or of groups and
// communities (on): header, search, chips and the card list, with the entry
// page, the photo viewer and the video page stacked over it.
#pragma once

#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

#include "services/catalogue/mavu_catalog_list_state.h"

class MavuServices;
class MavuCatalogListModel;
class MavuChip;
class MavuIconButton;
class MavuTextField;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

// Makes the page that plays a catalogue video; `close` pops it.
using MavuCatalogVideoPageFactory =
    std::function<QWidget*(const QUrl& video, std::function<void()> close, QWidget* parent)>;

class MavuCatalogScreen : public QWidget {
  Q_OBJECT

 public:
  MavuCatalogScreen(std::shared_ptr<MavuServices> services, bool communities,
                    MavuCatalogTimings timings = {}, QWidget* parent = nullptr);
  ~MavuCatalogScreen() override;

  // The page that plays a video: the player page unless replaced (suites).
  void setVideoPageFactory(MavuCatalogVideoPageFactory factory);
  static QWidget* videoViewer(const QUrl& video, std::function<void()> close, QWidget* parent);

  MavuCatalogListState& state() const { return *_state; }
  QListView* list() const { return _list; }
  MavuTextField* searchField() const { return _search; }
  MavuIconButton* clearButton() const { return _clear; }
  MavuIconButton* refreshButton() const { return _refresh; }
  QList<MavuChip*> chips() const { return _chips; }
  QPushButton* moreButton() const { return _more; }
  QPushButton* stateButton() const { return _stateButton; }
  QLabel* stateTitle() const { return _stateTitle; }
  QLabel* resultsLine() const { return _results; }
  // The page on top: the list page, an entry page or a viewer.
  QWidget* topPage() const;

  void openEntry(const MavuCatalogEntry& entry);
  void openPhoto(const QString& link);
  void openVideo(const QUrl& video);
  // Closes the page on top (not the list page).
  void closeTop();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildListPage();
  void push(QWidget* page);
  void rebuild();
  void relayoutCards();
  void checkPaging();

  std::shared_ptr<MavuServices> _services;
  std::unique_ptr<MavuCatalogListState> _state;
  MavuCatalogVideoPageFactory _videoPage;
  QStackedWidget* _pages = nullptr;
  MavuCatalogListModel* _model = nullptr;
  QListView* _list = nullptr;
  MavuTextField* _search = nullptr;
  MavuIconButton* _clear = nullptr;
  MavuIconButton* _refresh = nullptr;
  QList<MavuChip*> _chips;
  QWidget* _progress = nullptr;
  QWidget* _stateCard = nullptr;
  QLabel* _stateTitle = nullptr;
  QLabel* _stateMessage = nullptr;
  QPushButton* _stateButton = nullptr;
  std::function<void()> _stateAction;
  QLabel* _results = nullptr;
  QWidget* _moreProgress = nullptr;
  QLabel* _moreError = nullptr;
  QPushButton* _more = nullptr;
  QLabel* _saveError = nullptr;
};
