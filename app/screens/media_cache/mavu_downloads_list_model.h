// The rows of the downloads list: section headings, running downloads and
// saved files, keyed so that progress ticks update rows in place.
#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QSet>

#include "services/media_cache/mavu_media_cache.h"

struct MavuDownloadsRow {
  enum class Kind { heading, active, saved };
  Kind kind = Kind::heading;
  QString heading;
  MavuDownloadProgress active;
  MavuCachedDownload saved;
  bool selected = false;
  bool selecting = false;

  // Stable across progress ticks and selection changes.
  QString key() const;
};

class MavuDownloadsListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Same keys in the same order: rows change in place; else the model resets.
  void setRows(QList<MavuDownloadsRow> rows);
  const MavuDownloadsRow& row(int index) const { return _rows.at(index); }
  int indexOfKey(const QString& key) const;
  const QString& keyAt(int index) const { return _keys.at(index); }

 private:
  QList<MavuDownloadsRow> _rows;
  // The rows' keys, made once per row: a keystroke compares thousands.
  QStringList _keys;
};
