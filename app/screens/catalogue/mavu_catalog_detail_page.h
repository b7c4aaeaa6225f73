// The page of one public page or community: cover bar, header card, the
// section tabs and the selected content section or the information card.
#pragma once

#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

#include "services/catalogue/mavu_catalog_detail_state.h"

class MavuCatalogContentView;
class MavuCatalogSectionTabs;
class QScrollArea;
class QVBoxLayout;

class MavuCatalogDetailPage : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> close;
    std::function<void(const QString& photo)> openPhoto;
    std::function<void(const QUrl& video)> openVideo;
  };

  MavuCatalogDetailPage(std::unique_ptr<MavuCatalogDetailState> state, Actions actions,
                        QWidget* parent = nullptr);
  ~MavuCatalogDetailPage() override;

  MavuCatalogDetailState& state() const { return *_state; }
  MavuCatalogContentView* contentView() const { return _content; }
  MavuCatalogSectionTabs* tabs() const { return _tabs; }

  // Copies the entry's address, when it has one, and says so.
  void copyLink();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void rebuild();
  QWidget* buildCover(const MavuCatalogEntry& entry);
  QWidget* buildHeader(const MavuCatalogEntry& entry);
  QWidget* buildInfo(const MavuCatalogEntry& entry);

  std::unique_ptr<MavuCatalogDetailState> _state;
  Actions _actions;
  QScrollArea* _scroll;
  QVBoxLayout* _column;
  QWidget* _top = nullptr;
  MavuCatalogSectionTabs* _tabs = nullptr;
  QWidget* _notice = nullptr;
  QWidget* _section = nullptr;
  MavuCatalogContentView* _content = nullptr;
  QString _sectionIdentity;
};
