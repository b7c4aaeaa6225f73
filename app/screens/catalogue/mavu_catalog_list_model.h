// The entries a catalogue list shows, one row per card, for one painting
// delegate in a virtualised view.
#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QList>

#include <functional>

#include "services/catalogue/mavu_catalog_records.h"

class MavuCatalogListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { EntryRole = Qt::UserRole + 1, SavedRole, IdRole };

  explicit MavuCatalogListModel(bool communities, QObject* parent = nullptr);

  // Replaces the rows; `isSaved` tells the bookmark of each entry.
  void setEntries(QList<MavuCatalogEntry> entries,
                  const std::function<bool(const QString&)>& isSaved);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool communities() const { return _communities; }

 private:
  bool _communities;
  QList<MavuCatalogEntry> _entries;
  QList<bool> _saved;
};
