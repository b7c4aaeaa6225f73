// Paints one track row of the music tab: the cover (the track's artwork from
// the service once loaded, its placeholder until then), title, artist and
// album and length as plain text, the download-done mark of a track the
// player has offline, the save or favourite button and the
// options button ("Дополнительно") at its end, the current track tinted, the
// keyboard focus ring on the focused row. Rows are denser in every design
// but classic. Only rows painted ask for their artwork.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtGui/QPixmap>
#include <QtWidgets/QStyledItemDelegate>

class QAbstractItemView;

class MavuMusicTrackDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit MavuMusicTrackDelegate(QAbstractItemView* view);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Where a row drawn in `rect` has its options button: at the row's end in
  // its reading direction.
  static QRect optionsRect(const QRect& rect, Qt::LayoutDirection direction);
  // Where it has its save or favourite button, before the options.
  static QRect markRect(const QRect& rect, Qt::LayoutDirection direction);
  // Where a track the player has offline has its download-done mark, before
  // the save or favourite button.
  static QRect offlineRect(const QRect& rect, Qt::LayoutDirection direction);
  // The options button's icon: three dots unless set (a playlist's rows
  // take the track out instead).
  void setOptionIcon(const QString& icon) { _optionIcon = icon; }
  void setOptionTip(const QString& tip) { _optionTip = tip; }
  const QString& optionTip() const { return _optionTip; }
  // The cover's side: 52 in the classic design, 46 in the others.
  static int coverSize();
  // The decoded width of a row's artwork.
  static constexpr int kArtworkPixels = 128;

 private:
  void paintIcon(QPainter& painter, const QRectF& rect, const QString& name,
                 const QColor& color) const;

  QAbstractItemView* _view;
  QString _optionIcon = QStringLiteral("more_vert");
  QString _optionTip = QStringLiteral("Дополнительно");
  // Covers asked for and not yet arrived, and those that failed: neither is
  // asked for again by the next paint.
  mutable QSet<QUrl> _asked;
  // Icons as drawn, by name, colour and size.
  mutable QHash<QString, QPixmap> _icons;
};
