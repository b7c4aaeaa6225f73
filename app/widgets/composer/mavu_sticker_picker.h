// The sticker grid: category chips above tiles of the stickers' pictures. A
// tap hands the sticker's code to the caller, which sends it; the caller
// also loads the list.
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

#include "widgets/composer/mavu_sticker_rules.h"

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QScrollArea;

class MavuStickerPicker : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kGap = 7;
  static constexpr int kChipRowHeight = 45;
  // Pictures are decoded this wide.
  static constexpr int kPictureSide = 256;

  struct Options {
    // None: tiles do not react.
    std::function<void(QString code)> pick;
    std::optional<QColor> tileColor;
    std::optional<QColor> inkColor;
    int tileSize = 105;
  };

  MavuStickerPicker(QList<MavuChatSticker> stickers, Options options, QWidget* parent = nullptr);

  void setStickers(QList<MavuChatSticker> stickers);
  void selectCategory(std::optional<QString> id);
  const MavuStickerSelection& selection() const { return _selection; }
  // The chips ("Все" first) and the tiles on show, in order.
  QList<QAbstractButton*> chips() const { return _chips; }
  QList<QAbstractButton*> tiles() const { return _tiles; }
  QColor tileColor() const;
  QColor inkColor() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void placeTiles();

  QList<MavuChatSticker> _stickers;
  Options _options;
  std::optional<QString> _selected;
  MavuStickerSelection _selection;
  QLabel* _none;
  QScrollArea* _chipScroller;
  QWidget* _chipRow;
  QHBoxLayout* _chipLayout;
  QScrollArea* _gridScroller;
  QWidget* _grid;
  QList<QAbstractButton*> _chips;
  QList<QAbstractButton*> _tiles;
};
