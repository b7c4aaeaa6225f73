// The grid every emoji list shows in (the picker's tabs, the search results,
// the skin-tone sheet): one list model and a painting delegate, so only the
// cells on screen are drawn, from glyphs rendered once. Cells never take the
// focus: the text being written keeps it.
#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtWidgets/QListView>
#include <QtWidgets/QStyledItemDelegate>

#include <functional>

#include "widgets/composer/mavu_emoji_catalog.h"

// "MavuEmoji" at `pixelSize`, substituted by the installed colour-emoji font;
// a fixed pixel size, so the platform's text scale does not enlarge it.
QFont mavuEmojiFont(int pixelSize = 24);

class MavuEmojiListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { EmojiRole = Qt::UserRole + 1, HasVariantsRole };
  static inline const QString kVariantHint = QStringLiteral("Удерживайте для выбора оттенка кожи");

  explicit MavuEmojiListModel(QObject* parent = nullptr);

  void setEmojis(QList<MavuEmoji> emojis);
  const QList<MavuEmoji>& emojis() const { return _emojis; }
  const MavuEmoji* emojiAt(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QList<MavuEmoji> _emojis;
};

class MavuEmojiDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit MavuEmojiDelegate(QObject* parent = nullptr);

  void setColor(const QColor& color);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // How many glyphs have been rendered (suites check that scrolling reuses them).
  int renderedGlyphs() const { return _rendered; }

 private:
  QPixmap glyph(const QString& emoji, qreal ratio) const;

  QColor _color;
  mutable QHash<QString, QPixmap> _glyphs;
  mutable int _rendered = 0;
};

class MavuEmojiGrid : public QListView {
  Q_OBJECT

 public:
  static constexpr int kMaxCellWidth = 44;
  static constexpr int kCellHeight = 38;
  static constexpr int kPadding = 2;

  explicit MavuEmojiGrid(QWidget* parent = nullptr);

  void setEmojis(QList<MavuEmoji> emojis);
  void setColor(const QColor& color);
  MavuEmojiListModel& emojiModel() const { return *_model; }
  MavuEmojiDelegate& emojiDelegate() const { return *_delegate; }
  // The width of a cell at the current width: as many columns as fit.
  int cellWidth() const;
  // What a long press opens for an emoji with variants: the skin-tone sheet
  // by default; `done` gets the chosen text, or none.
  using VariantChooser = std::function<void(QWidget* grid, const MavuEmoji& emoji,
                                            std::function<void(std::optional<QString>)> done)>;
  void setVariantChooser(VariantChooser chooser) { _chooser = std::move(chooser); }

  // A tap, and a long press, as the pointer would give them.
  void tapRow(int row);
  void longPressRow(int row);
  // A press is waiting for the hold time (only on cells with variants).
  bool holding() const { return _hold.isActive(); }

 Q_SIGNALS:
  void picked(const QString& emoji);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void relayout();

  MavuEmojiListModel* _model;
  MavuEmojiDelegate* _delegate;
  VariantChooser _chooser;
  QTimer _hold;
  QPersistentModelIndex _pressed;
  bool _held = false;
};
