// One content section of an entry page: posts as cards, photos as a grid of
// tiles, videos as tiles, with paging and the section's notices.
#pragma once

#include <QtCore/QUrl>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "services/catalogue/mavu_catalog_content_state.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

struct MavuCatalogMediaActions {
  std::function<void(const QString& photo)> openPhoto;
  std::function<void(const QUrl& video)> openVideo;
};

// A photo tile: the site photo scaled to fill, or a broken-image icon; a
// link off the site host is never loaded and the tile stays inactive.
class MavuCatalogPhotoTile : public QAbstractButton {
  Q_OBJECT

 public:
  MavuCatalogPhotoTile(const QString& link, const QString& siteHost, int height = 0,
                       QWidget* parent = nullptr);
  bool accepted() const { return _url.has_value(); }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return _height == 0; }
  int heightForWidth(int width) const override { return width; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QUrl> _url;
  QImage _picture;
  bool _failed = false;
  int _height;
};

// A video tile 180 high with the thumbnail (or the drawn cover) and a play mark.
class MavuCatalogVideoTile : public QAbstractButton {
  Q_OBJECT

 public:
  MavuCatalogVideoTile(const QUrl& video, const QString& thumbnail, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {320, 180}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage _thumbnail;
};

class MavuCatalogContentView : public QWidget {
  Q_OBJECT

 public:
  MavuCatalogContentView(std::unique_ptr<MavuCatalogContentState> state,
                         MavuCatalogMediaActions actions, QWidget* parent = nullptr);
  ~MavuCatalogContentView() override;

  MavuCatalogContentState& state() const { return *_state; }
  QPushButton* moreButton() const { return _more; }

  // A video item's or post's tile: a tile for an https link, else the notice.
  static QWidget* videoTile(const QString& video, const QString& thumbnail,
                            const MavuCatalogMediaActions& actions, QWidget* parent);

 private:
  void rebuild();
  QWidget* buildPost(const MavuCatalogItem& post);
  QWidget* buildPhotos(const QStringList& links);
  void clearItems();

  std::unique_ptr<MavuCatalogContentState> _state;
  MavuCatalogMediaActions _actions;
  QString _siteHost;
  QVBoxLayout* _column;
  QWidget* _items;
  QVBoxLayout* _itemColumn = nullptr;
  QGridLayout* _grid = nullptr;
  int _built = 0;
  QWidget* _progress;
  QWidget* _notice = nullptr;
  QPushButton* _more;
  QLabel* _message;
};
