// The titles a cinema catalogue shows, one row per poster card, for one
// painting delegate in a virtualised view.
#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QList>

#include "services/cinema/mavu_movie_records.h"

class MavuCinemaTitleModel : public QAbstractListModel {
  Q_OBJECT

 public:
  // Detail: the metadata line with the type word first (list rows);
  // description: the trimmed text.
  enum Role {
    RecordRole = Qt::UserRole + 1,
    PosterRole,
    MetadataRole,
    DetailRole,
    DescriptionRole
  };

  using QAbstractListModel::QAbstractListModel;

  // Replaces the rows; a next page appended keeps the rows above it (and
  // the view's position and current card).
  void setTitles(QList<MavuMovieRecord> titles);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QList<MavuMovieRecord> _titles;
};
