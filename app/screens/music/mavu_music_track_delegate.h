// Paints one track row of the music tab: title, artist and length as plain
// text, the save or favourite button and the options button
// ("Дополнительно") at its end, the current track
// tinted, the keyboard focus ring on the focused row.
#pragma once

#include <QtCore/QString>
#include <QtWidgets/QStyledItemDelegate>

class QAbstractItemView;

class MavuMusicTrackDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit MavuMusicTrackDelegate(QAbstractItemView* view);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Where a row drawn in `rect` has its options button.
  static QRect optionsRect(const QRect& rect);
  // Where it has its save or favourite button, before the options.
  static QRect markRect(const QRect& rect);
  // The options button's icon: three dots unless set (a playlist's rows
  // take the track out instead).
  void setOptionIcon(const QString& icon) { _optionIcon = icon; }

 private:
  QAbstractItemView* _view;
  QString _optionIcon = QStringLiteral("more_vert");
};
