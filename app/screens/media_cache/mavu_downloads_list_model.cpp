/*
 * Serves the rows to the view and gives each one a text key. The screen hands over a whole new
 * list through `setRows`, which compares keys to choose between an in-place update and a reset.
 * `_rows` and `_keys` stay parallel, so an index found in one is valid in the other.
 */
#include "screens/media_cache/mavu_downloads_list_model.h"

QString MavuDownloadsRow::key() const {
  switch (kind) {
    case Kind::heading:
      // Only the first word counts: "СОХРАНЁННЫЕ ФАЙЛЫ · 12" and "· 13" both give "h:СОХРАНЁННЫЕ".
      // Two headings therefore need different first words to stay distinct.
      return QStringLiteral("h:") + heading.section(QLatin1Char(' '), 0, 0);
    case Kind::active:
      return QStringLiteral("a:") + active.kind + QLatin1Char(':') + active.mediaId;
    case Kind::saved:
      return QStringLiteral("s:") + saved.mediaId + QLatin1Char('.') + saved.extension;
  }
  return QString();
}

int MavuDownloadsListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant MavuDownloadsListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= _rows.size()) return {};
  const MavuDownloadsRow& r = _rows.at(index.row());
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
    switch (r.kind) {
      case MavuDownloadsRow::Kind::heading:
        return r.heading;
      case MavuDownloadsRow::Kind::active:
        return r.active.title;
      case MavuDownloadsRow::Kind::saved:
        return r.saved.title;
    }
  }
  return {};
}

Qt::ItemFlags MavuDownloadsListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Headings are not stops for the keyboard: the list's keys pass over rows
  // that are not enabled only.
  if (_rows.at(index.row()).kind == MavuDownloadsRow::Kind::heading) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

int MavuDownloadsListModel::indexOfKey(const QString& key) const {
  // Gives -1 when no row has the key.
  return static_cast<int>(_keys.indexOf(key));
}

void MavuDownloadsListModel::setRows(QList<MavuDownloadsRow> rows) {
  QStringList keys;
  keys.reserve(rows.size());
  for (const MavuDownloadsRow& row : std::as_const(rows)) keys.append(row.key());
  if (keys == _keys) {
    _rows = std::move(rows);
    // The guard matters because two empty lists also compare equal, and there is no last row to
    // name then.
    if (!_rows.isEmpty()) Q_EMIT dataChanged(index(0), index(static_cast<int>(_rows.size()) - 1));
    return;
  }
  beginResetModel();
  _rows = std::move(rows);
  _keys = std::move(keys);
  endResetModel();
}
