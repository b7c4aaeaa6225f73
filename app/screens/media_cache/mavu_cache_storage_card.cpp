/*
 * Shows how full the device is and one row per cache category, and recreates all its child widgets
 * whenever the data, the callback or the theme changes. rebuild() notes the name of the focused
 * child, empties the column, builds heading, device block, divider and rows from _storage, and
 * then gives the focus to the new child of that name. Whether _edit holds a function decides if
 * the rows look editable and react to clicks; a click reaches the owner through it. Old widgets go
 * with deleteLater(), so a rebuild does not destroy one whose event is still being handled.
 */
#include "screens/media_cache/mavu_cache_storage_card.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "screens/media_cache/mavu_cache_texts.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_row_mirror.h"

namespace cache = mavu::cache;

namespace {

// The disk bar: the used share of the device on the secondary surface.
class DiskBar : public QWidget {
 public:
  explicit DiskBar(double used, QWidget* parent = nullptr) : QWidget(parent), _used(used) {
    setFixedHeight(6);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = rect();
    painter.setBrush(MavuColors::card2());
    painter.drawRoundedRect(track, 3, 3);
    QRectF fill = track;
    // The clamp keeps the fill inside the track for shares outside 0 to 1. A share of 0.25 on a
    // track 200 wide fills 50.
    fill.setWidth(track.width() * std::clamp(_used, 0.0, 1.0));
    painter.setBrush(MavuColors::secondary());
    // The fill is computed from the left and then placed by the mirror, so it starts at the row's
    // leading side.
    painter.drawRoundedRect(MavuRowMirror(*this).place(fill), 3, 3);
  }

 private:
  double _used;
};

// One category: icon, label, use against the limit, and the edit mark when
// the row can be changed.
class CategoryRow : public QAbstractButton {
 public:
  CategoryRow(QString icon, QString title, QString subtitle, bool editable, QWidget* parent)
      : QAbstractButton(parent),
        _icon(std::move(icon)),
        _subtitle(std::move(subtitle)),
        _editable(editable) {
    setText(title);
    // Reads the member, since the parameter was moved from in the initialiser list.
    setAccessibleName(title + QStringLiteral(", ") + _subtitle);
    // A row that cannot be edited is no Tab stop and takes no focus from a click.
    setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(editable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFixedHeight(60);
  }
  const QString& subtitle() const { return _subtitle; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hasFocus() || isDown()) {
      painter.setPen(hasFocus() ? QPen(MavuColors::primary(), 1.5) : Qt::NoPen);
      painter.setBrush(isDown() ? MavuColors::card2() : Qt::transparent);
      // The inset leaves room for the 1.5 wide focus pen, which would otherwise be cut off at the
      // widget's edge.
      painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 12, 12);
    }
    const MavuRowMirror mirror(*this);
    mirror.begin(painter);
    mavuPaintIcon(painter, mirror.place(QRectF(16, (height() - 24) / 2.0, 24, 24)), _icon,
                  MavuColors::secondary());
    QFont font = painter.font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(MavuColors::text());
    // Room kept free after the text. In an editable row 400 wide the text spans 56 to 348 and the
    // edit mark starts at 360, so they stay 12 apart.
    const int right = _editable ? 52 : 16;
    mirror.drawText(painter, QRectF(56, 10, width() - 56 - right, 20),
                    Qt::AlignLeft | Qt::AlignVCenter, text());
    font.setPixelSize(13);
    font.setWeight(QFont::Normal);
    painter.setFont(font);
    painter.setPen(MavuColors::muted());
    mirror.drawText(painter, QRectF(56, 30, width() - 56 - right, 20),
                    Qt::AlignLeft | Qt::AlignVCenter, _subtitle);
    if (_editable) {
      mavuPaintIcon(painter, mirror.place(QRectF(width() - 40, (height() - 22) / 2.0, 22, 22)),
                    QStringLiteral("edit"), MavuColors::secondary());
    }
  }

 private:
  QString _icon;
  QString _subtitle;
  bool _editable;
};

// Makes a label with the colours of the moment. It does not follow a theme change; the card
// replaces its labels then.
QLabel* label(const QString& text, int pixels, bool bold, bool muted) {
  auto* out = new QLabel(text);
  out->setTextFormat(Qt::PlainText);
  QFont font = out->font();
  font.setPixelSize(pixels);
  font.setBold(bold);
  out->setFont(font);
  QPalette palette = out->palette();
  palette.setColor(QPalette::WindowText, muted ? MavuColors::muted() : MavuColors::text());
  out->setPalette(palette);
  return out;
}

}  // namespace

QString mavuCategoryIcon(MavuCacheCategory category) {
  switch (category) {
    case MavuCacheCategory::music:
      return QStringLiteral("music_note");
    case MavuCacheCategory::movie:
      return QStringLiteral("movie");
    case MavuCacheCategory::media:
      return QStringLiteral("perm_media");
  }
  // Reached only for a value outside the three enumerators. The switch has no default, so a
  // compiler that checks switches can point out a category added later.
  return QString();
}

MavuCacheStorageCard::MavuCacheStorageCard(MavuCacheStorage storage, Edit edit, QWidget* parent)
    : QFrame(parent), _storage(std::move(storage)), _edit(std::move(edit)) {
  setObjectName(QStringLiteral("cacheStorageCard"));
  _column = new QVBoxLayout(this);
  _column->setContentsMargins(0, 12, 0, 8);
  _column->setSpacing(6);
  rebuild();
  // Icons, palettes and the divider's style hold fixed colours, so repainting alone would leave
  // the old theme in them.
  mavuOnThemeChange(this, [this] { rebuild(); });
}

// Replaces both parts: leaving out the callback makes an editable card read-only.
void MavuCacheStorageCard::setStorage(MavuCacheStorage storage, Edit edit) {
  _storage = std::move(storage);
  _edit = std::move(edit);
  rebuild();
}

void MavuCacheStorageCard::rebuild() {
  // The row the window gives the focus to, now or when it is active again
  // (a dialog over it may have it meanwhile): its new self takes it over.
  QWidget* focused = window()->focusWidget();
  // Only the name is kept, as the widget itself is about to go. It is empty when the focus lies
  // outside the card, and then the rebuild leaves the focus alone.
  const QString focusedName = focused && isAncestorOf(focused) ? focused->objectName() : QString();
  const auto drop = [](QWidget* widget) {
    // Gone with the next turn of the loop; unnamed meanwhile, so that no
    // look-up by name finds the old one.
    widget->setObjectName(QString());
    widget->deleteLater();
  };
  // takeAt() hands over the layout item but deleting that does not delete its widget, so the
  // widget is dropped separately.
  while (QLayoutItem* item = _column->takeAt(0)) {
    if (QWidget* widget = item->widget()) drop(widget);
    if (QLayout* layout = item->layout()) {
      while (QLayoutItem* inner = layout->takeAt(0)) {
        if (inner->widget()) drop(inner->widget());
        delete inner;
      }
    }
    delete item;
  }
  auto* heading = new QWidget;
  auto* headingRow = new QHBoxLayout(heading);
  headingRow->setContentsMargins(16, 0, 16, 0);
  auto* icon = new QLabel;
  icon->setPixmap(mavuIcon(QStringLiteral("storage"), MavuColors::secondary()).pixmap(22, 22));
  headingRow->addWidget(icon);
  headingRow->addWidget(label(mavuCacheText(QStringLiteral("Память устройства")), 16, true, false),
                        1);
  _column->addWidget(heading);

  auto* device = new QWidget;
  auto* deviceColumn = new QVBoxLayout(device);
  deviceColumn->setContentsMargins(16, 0, 16, 6);
  // Without device figures a line of text takes the place of the numbers and the bar; the
  // categories below are shown all the same.
  if (!_storage.device) {
    deviceColumn->addWidget(
        label(mavuCacheText(QStringLiteral("Данные об объёме диска недоступны")), 13, false, true));
  } else {
    auto* numbers = new QWidget;
    auto* flow = new MavuFlowLayout(numbers, 16);
    flow->addWidget(label(
        mavuCacheText(QStringLiteral("Всего %1")).arg(cache::storageSize(_storage.device->total)),
        13, false, false));
    flow->addWidget(label(
        mavuCacheText(QStringLiteral("Свободно %1")).arg(cache::storageSize(_storage.device->free)),
        13, true, false));
    deviceColumn->addWidget(numbers);
    // The casts keep the fraction. With 200 in total and 50 free the used share is 1 - 0.25 =
    // 0.75.
    const double used = 1.0 - static_cast<double>(_storage.device->free) /
                                  static_cast<double>(_storage.device->total);
    deviceColumn->addWidget(new DiskBar(used));
  }
  _column->addWidget(device);

  auto* divider = new QFrame;
  divider->setFixedHeight(1);
  divider->setObjectName(QStringLiteral("cacheDivider"));
  // The name includes the alpha channel, so a translucent outline colour stays translucent in the
  // style sheet.
  divider->setStyleSheet(
      QStringLiteral("background: %1;").arg(MavuColors::outline().name(QColor::HexArgb)));
  _column->addWidget(divider);

  QWidget* previous = nullptr;
  for (MavuCacheCategory category : kMavuCacheCategories) {
    // A category absent from the snapshot counts as 0 used, and below as a limit of 0.
    const QString used = cache::storageSize(_storage.usedBytes.value(category, 0));
    const QString subtitle = mavuCacheText(QStringLiteral("%1 из %2 ГБ"))
                                 .arg(used)
                                 .arg(_storage.limitsGb.value(category, 0));
    auto* row =
        new CategoryRow(mavuCategoryIcon(category), mavuCacheText(mavuCategoryLabel(category)),
                        subtitle, static_cast<bool>(_edit), this);
    row->setObjectName(QStringLiteral("cacheCategory_") + mavuCategoryName(category));
    if (_edit) {
      connect(row, &QAbstractButton::clicked, this, [this, category] {
        // The member is read at the time of the click, so a row still awaiting deletion calls the
        // current callback, and does nothing if that has become empty.
        if (_edit) _edit(category);
      });
    }
    _column->addWidget(row);
    // Links the rows pair by pair, so Tab follows the order of the categories.
    if (previous) setTabOrder(previous, row);
    previous = row;
  }
  // Children added to a card already on screen stay hidden until shown.
  for (int i = 0; i < _column->count(); ++i) {
    if (QWidget* widget = _column->itemAt(i)->widget()) widget->show();
  }
  if (!focusedName.isEmpty()) {
    // setFocus() also works on a row whose policy is NoFocus. The focus thus stays on the same row
    // while a limit is applied and the rows are read-only for a time.
    if (auto* again = findChild<QWidget*>(focusedName)) again->setFocus(Qt::OtherFocusReason);
  }
}

void MavuCacheStorageCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(MavuColors::outline(), 1));
  painter.setBrush(MavuColors::card());
  // Half a pixel of inset puts the 1 wide outline on whole pixels, so it is sharp and not cut off.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
}
