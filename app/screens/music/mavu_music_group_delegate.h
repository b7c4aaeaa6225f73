// Paints the music tab's groups: an artist as a tile (cover, name, track count
// and a chevron), an album as a card in a grid (a square cover over the album
// and its artist with the track count). Texts are drawn as plain text.
#pragma once

#include <QtWidgets/QStyledItemDelegate>

class QAbstractItemView;

class MavuMusicGroupDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit MavuMusicGroupDelegate(QAbstractItemView* view);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The grid cell of an album card.
  static QSize albumCell();

 private:
  void paintArtist(QPainter& painter, const QStyleOptionViewItem& option,
                   const QModelIndex& index) const;
  void paintAlbum(QPainter& painter, const QStyleOptionViewItem& option,
                  const QModelIndex& index) const;

  QAbstractItemView* _view;
};
