// How full the device is and what each cache category uses against its
// limit. With an edit callback each category row opens the limit editor;
// without one the card only shows.
#pragma once

#include <QtWidgets/QFrame>

#include <functional>

#include "services/media_cache/mavu_media_cache.h"

class QVBoxLayout;

// The icon of a category: a note, a film, a media stack.
QString mavuCategoryIcon(MavuCacheCategory category);

class MavuCacheStorageCard : public QFrame {
  Q_OBJECT

 public:
  using Edit = std::function<void(MavuCacheCategory)>;

  explicit MavuCacheStorageCard(MavuCacheStorage storage, Edit edit = {},
                                QWidget* parent = nullptr);

  void setStorage(MavuCacheStorage storage, Edit edit = {});
  const MavuCacheStorage& storage() const { return _storage; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();

  MavuCacheStorage _storage;
  Edit _edit;
  QVBoxLayout* _column;
};
