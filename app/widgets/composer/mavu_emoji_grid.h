// The grid every emoji list shows in (the picker's tabs, the search results,
// the skin-tone sheet): one list model and a painting delegate, so only the
// cells on screen are drawn, from glyphs rendered once. Cells never take the
// focus: the text being written keeps it.
#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QFuture>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtGui/QImage>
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
  ~MavuEmojiDelegate() override;

  void setColor(const QColor& color);
  const QColor& color() const { return _color; }
  // Renders the glyphs of `emojis` not yet made on a worker, in list order,
  // so that scrolling finds them ready.
  void prefetch(const QList<MavuEmoji>& emojis, qreal ratio);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // How many glyphs have been rendered (suites check that scrolling reuses them).
  int renderedGlyphs() const { return _rendered; }

 private:
  // Pictures are made for one device pixel ratio; another drops them.
  void useRatio(qreal ratio) const;
  const QPixmap& glyph(const QString& emoji) const;
  const QPixmap& arrow(bool rtl) const;
  void dropPrefetch() const;

  QColor _color;
  mutable qreal _ratio = 1;
  mutable QHash<QString, QPixmap> _glyphs;
  mutable QPixmap _arrows[2];
  mutable QFuture<QImage> _prefetch;
  // Emoji → its place in the prefetch's results.
  mutable QHash<QString, int> _prefetched;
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
