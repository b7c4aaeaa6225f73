/*
 * Keeps the list's entries and a parallel list of bookmark flags, and tells the view the smallest
 * change it can. setEntries() compares the new entries with the old ones, then either updates
 * flags and appends rows or resets the model; data() serves both lists by row.
 */
#include "screens/catalogue/mavu_catalog_list_model.h"

MavuCatalogListModel::MavuCatalogListModel(bool communities, QObject* parent)
    : QAbstractListModel(parent), _communities(communities) {}

void MavuCatalogListModel::setEntries(QList<MavuCatalogEntry> entries,
                                      const std::function<bool(const QString&)>& isSaved) {
  QList<bool> saved;
  saved.reserve(entries.size());
  for (const MavuCatalogEntry& entry : std::as_const(entries)) saved.append(isSaved(entry.id));
  // A page appended keeps the rows above (and the view's position and focus).
  const bool appended = entries.size() >= _entries.size() &&
                        std::equal(_entries.cbegin(), _entries.cend(), entries.cbegin());
  // Going from [a, b] to [a, b, c] inserts only row 2, while [a, c, b] resets. An empty model
  // counts as a prefix of anything.
  if (appended) {
    const qsizetype old = _entries.size();
    if (saved.mid(0, old) != _saved) {
      _saved = saved.mid(0, old);
      if (old > 0) Q_EMIT dataChanged(index(0), index(int(old) - 1), {SavedRole});
    }
    if (entries.size() > old) {
      // The last row is inclusive: growing from 20 to 30 entries announces rows 20 to 29.
      beginInsertRows({}, int(old), int(entries.size()) - 1);
      _entries = std::move(entries);
      _saved = std::move(saved);
      endInsertRows();
    }
    return;
  }
  beginResetModel();
  _entries = std::move(entries);
  _saved = std::move(saved);
  endResetModel();
}

int MavuCatalogListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(_entries.size());
}

QVariant MavuCatalogListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= _entries.size()) return {};
  const MavuCatalogEntry& entry = _entries.at(index.row());
  switch (role) {
    case EntryRole:
      return QVariant::fromValue(entry);
    case SavedRole:
      return _saved.at(index.row());
    case IdRole:
      return entry.id;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return entry.title;
    default:
      return {};
  }
}
