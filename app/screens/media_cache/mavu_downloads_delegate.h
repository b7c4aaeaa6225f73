// Paints the downloads list: headings, running downloads with their progress
// and saved files with their buttons, and turns clicks on those buttons into
// actions.
#pragma once

#include <QtCore/QRect>
#include <QtWidgets/QStyledItemDelegate>

#include "screens/media_cache/mavu_downloads_list_model.h"

class MavuDownloadsDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  enum class Action { open, remove, cancel, toggle };
  struct Button {
    QRect rect;
    Action action;
    QString icon;
    QString tooltip;
  };

  using QStyledItemDelegate::QStyledItemDelegate;

  // The buttons a row shows at its end, where `option` (its rect and
  // direction) puts them; the first is the one farthest from the end.
  static QList<Button> buttons(const MavuDownloadsRow& row, const QStyleOptionViewItem& option);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 Q_SIGNALS:
  // A button of a row, or the row itself (`Action::open`) when it was tapped.
  void triggered(int row, MavuDownloadsDelegate::Action action);
  void longPressed(int row);

 private:
  void paintActive(QPainter* painter, const QStyleOptionViewItem& option,
                   const MavuDownloadsRow& row) const;
  void paintSaved(QPainter* painter, const QStyleOptionViewItem& option,
                  const MavuDownloadsRow& row) const;
};
