/*
 * Serves movie records as a flat list and works out posters and text lines only when a view asks
 * data() for that role.
 */
#include "screens/cinema/mavu_cinema_title_model.h"

#include "services/cinema/mavu_cinema_catalogue.h"
#include "services/cinema/mavu_cinema_pictures.h"

void MavuCinemaTitleModel::setTitles(QList<MavuMovieRecord> titles) {
  // The size test must come first, because this form of std::equal would read past a shorter new
  // list. A changed, moved or missing earlier record fails the test and leads to a full reset.
  const bool appended = titles.size() >= _titles.size() &&
                        std::equal(_titles.cbegin(), _titles.cend(), titles.cbegin());
  if (appended) {
    if (titles.size() == _titles.size()) return;
    // The last row is inclusive: growing from 20 titles to 40 announces rows 20 to 39. An empty
    // model also takes this path.
    beginInsertRows({}, int(_titles.size()), int(titles.size()) - 1);
    _titles = std::move(titles);
    endInsertRows();
    return;
  }
  beginResetModel();
  _titles = std::move(titles);
  endResetModel();
}

int MavuCinemaTitleModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a row, and rows have no children in a flat list.
  return parent.isValid() ? 0 : int(_titles.size());
}

QVariant MavuCinemaTitleModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= _titles.size()) return {};
  const MavuMovieRecord& record = _titles.at(index.row());
  switch (role) {
    case RecordRole:
      return QVariant::fromValue(record);
    case PosterRole:
      return mavuCinemaPoster(record.poster);
    case MetadataRole:
      return mavuCinemaMetadata(record);
    case DetailRole:
      return mavuCinemaMetadata(record, true);
    case DescriptionRole:
      return record.description;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return mavuCinemaTitle(record);
    default:
      return {};
  }
}
