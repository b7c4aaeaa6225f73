/*
 * Builds the emoji panel: a tab strip over four stacked pages, namely spinner, retry button, empty
 * note and grid. load fetches the shared catalogue, at once or through _watcher, and rebuild then
 * makes the tabs or, with no catalogue, shows the spinner or the retry button. A tab click goes
 * through selectTab to refreshGrid, which hands shown's list to the grid; a pick there leaves as
 * the panel's own signal. _tab is 0 for the recents and n for catalogue group n - 1.
 */
#include "widgets/composer/mavu_emoji_picker.h"

#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include "theme/mavu_colors.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/composer/mavu_emoji_grid.h"

namespace {

// One tab: a 35 × 32 icon button, corner radius 9, the accent behind the
// selected one; its name is its tooltip and accessible name.
class PickerTab : public QAbstractButton {
 public:
  PickerTab(const MavuEmojiPicker::Tab& tab, QWidget* parent)
      : QAbstractButton(parent), _icon(tab.icon) {
    setToolTip(tab.name);
    setAccessibleName(tab.name);
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(35, 32);
  }
  QColor ink;
  QColor accent;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isChecked()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(accent);
      painter.drawRoundedRect(QRectF(rect()), 9, 9);
    }
    // Halving as a real number centres the 17 px icon exactly: in 35 × 32 the box starts at (9,
    // 7.5), while whole-number halving of 35 would shift it left by half a pixel.
    const QRectF box(QPointF(width() / 2.0 - 8.5, height() / 2.0 - 8.5), QSizeF(17, 17));
    mavuPaintIcon(painter, box, _icon, ink);
  }

 private:
  QString _icon;
};

}  // namespace

MavuEmojiPicker::Tab MavuEmojiPicker::groupTab(const QString& id) {
  // Made once, on the first call. The keys are compared whole and by case, so an id spelt
  // differently falls through to the last line and shows untranslated.
  static const QHash<QString, Tab> tabs = {
      {QStringLiteral("Smileys & Emotion"),
       {QStringLiteral("Лица и эмоции"), "sentiment_satisfied"}},
      {QStringLiteral("People & Body"), {QStringLiteral("Люди и жесты"), "back_hand"}},
      {QStringLiteral("Component"), {QStringLiteral("Компоненты"), "palette"}},
      {QStringLiteral("Animals & Nature"), {QStringLiteral("Животные и природа"), "pets"}},
      {QStringLiteral("Food & Drink"), {QStringLiteral("Еда и напитки"), "restaurant"}},
      {QStringLiteral("Travel & Places"), {QStringLiteral("Поездки и места"), "directions_car"}},
      {QStringLiteral("Activities"), {QStringLiteral("Занятия"), "sports_soccer"}},
      {QStringLiteral("Objects"), {QStringLiteral("Предметы"), "lightbulb"}},
      {QStringLiteral("Symbols"), {QStringLiteral("Символы"), "favorite_border"}},
      {QStringLiteral("Flags"), {QStringLiteral("Флаги"), "flag"}},
  };
  if (auto it = tabs.constFind(id); it != tabs.constEnd()) return it.value();
  return {id, QStringLiteral("emoji_symbols")};
}

MavuEmojiPicker::MavuEmojiPicker(QWidget* parent)
    : QWidget(parent),
      _ink(MavuColors::text()),
      _accent(MavuColors::card2()),
      _strip(new QWidget),
      _stripRow(new QHBoxLayout(_strip)),
      _body(new QStackedLayout),
      _progress(new MavuCircularProgress(28)),
      _retry(mavuTextButton(kRetry)),
      _empty(new QLabel(kNoRecents)),
      _grid(new MavuEmojiGrid) {
  setObjectName(QStringLiteral("emojiPicker"));
  _stripRow->setContentsMargins(0, 1, 0, 1);
  _stripRow->setSpacing(1);
  // This stretch stays the row's last item: rebuild inserts tab i at position i, before it, so the
  // tabs pack at the row's start.
  _stripRow->addStretch(1);
  auto* scroller = new QScrollArea;
  scroller->setObjectName(QStringLiteral("emojiTabs"));
  scroller->setWidget(_strip);
  scroller->setWidgetResizable(true);
  scroller->setFixedHeight(kStripHeight);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->setFocusPolicy(Qt::NoFocus);
  scroller->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget "
                     "{ background: transparent; }"));

  auto wrap = [](QWidget* child) {
    auto* holder = new QWidget;
    auto* row = new QVBoxLayout(holder);
    row->addWidget(child, 0, Qt::AlignCenter);
    return holder;
  };
  _retry->setObjectName(QStringLiteral("emojiRetry"));
  _retry->setFocusPolicy(Qt::NoFocus);
  _empty->setObjectName(QStringLiteral("emojiEmpty"));
  _empty->setAlignment(Qt::AlignCenter);
  _empty->setWordWrap(true);
  // The order fixes the page numbers that rebuild and refreshGrid use: 0 spinner, 1 retry, 2 empty
  // note, 3 grid.
  _body->addWidget(wrap(_progress));
  _body->addWidget(wrap(_retry));
  _body->addWidget(wrap(_empty));
  _body->addWidget(_grid);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(scroller);
  column->addLayout(_body, 1);

  connect(_retry, &QPushButton::clicked, this, &MavuEmojiPicker::retry);
  connect(_grid, &MavuEmojiGrid::picked, this, &MavuEmojiPicker::picked);
  connect(&_watcher, &QFutureWatcherBase::finished, this, [this] {
    // result() rethrows what the load threw, and an exception must not leave a Qt slot; it becomes
    // _failed here, as does a null catalogue.
    try {
      _catalog = _watcher.future().result();
      _failed = !_catalog;
    } catch (...) {
      _failed = true;
    }
    rebuild();
  });
  setColors(_ink, _accent);
  // Comes last because a finished load runs rebuild inside this call, which needs the strip and
  // the pages; a pending one needs the watcher already connected.
  load();
}

void MavuEmojiPicker::load() {
  _failed = false;
  const QFuture<MavuEmojiCatalog::Shared> loading = MavuEmojiCatalog::load();
  if (loading.isFinished()) {
    // A loaded catalogue shows without a loading frame.
    try {
      _catalog = loading.result();
      _failed = !_catalog;
    } catch (...) {
      _failed = true;
    }
    rebuild();
    return;
  }
  // With _failed just cleared and no catalogue yet, this shows the spinner, also in place of the
  // retry button after a failed try.
  rebuild();
  _watcher.setFuture(loading);
}

void MavuEmojiPicker::retry() {
  if (_catalog) return;
  load();
}

void MavuEmojiPicker::setRecents(QStringList recents) {
  // An unchanged list must not reach the grid, which would go back to its top and lose the scroll
  // position.
  if (recents == _recents) return;
  _recents = std::move(recents);
  // _tab starts at 1 and becomes 0 only with a catalogue in, so this cannot replace the spinner
  // with the empty note. On other tabs the new list waits until tab 0 is selected.
  if (_tab == 0) refreshGrid();
}

void MavuEmojiPicker::setColors(const QColor& ink, const QColor& accent) {
  _ink = ink;
  _accent = accent;
  _grid->setColor(ink);
  QPalette palette = _empty->palette();
  palette.setColor(QPalette::WindowText, ink);
  _empty->setPalette(palette);
  for (QAbstractButton* button : std::as_const(_tabs)) {
    // The cast holds because rebuild alone fills _tabs, and only with PickerTab objects.
    auto* tab = static_cast<PickerTab*>(button);
    tab->ink = ink;
    tab->accent = accent;
    tab->update();
  }
}

int MavuEmojiPicker::tabCount() const { return _catalog ? int(_catalog->groups().size()) + 1 : 0; }

void MavuEmojiPicker::selectTab(int tab) {
  if (!_catalog || tab < 0 || tab >= tabCount() || tab == _tab) return;
  _tab = tab;
  for (int i = 0; i < _tabs.size(); ++i) _tabs[i]->setChecked(i == _tab);
  refreshGrid();
}

QList<MavuEmoji> MavuEmojiPicker::shown() const {
  if (!_catalog) return {};
  if (_tab == 0) {
    QList<MavuEmoji> recents;
    recents.reserve(_recents.size());
    for (const QString& text : _recents) {
      // A recent the catalogue does not know still gets a cell, so the list keeps its length and
      // order.
      const MavuEmoji* known = _catalog->find(text);
      recents.append(known ? *known : MavuEmoji::recent(text));
    }
    return recents;
  }
  return _catalog->groups().value(_tab - 1).entries;
}

void MavuEmojiPicker::rebuild() {
  // A deleted widget also leaves its layout, so only the stretch remains and the insert positions
  // below count from 0 again.
  qDeleteAll(_tabs);
  _tabs.clear();
  // Must come before the clamp below: without a catalogue tabCount is 0 and the upper bound would
  // be -1.
  if (!_catalog) {
    _body->setCurrentIndex(_failed ? 1 : 0);
    return;
  }
  // Tab 1 is the first group; a catalogue without groups keeps to the recents.
  _tab = qBound(0, _tab, tabCount() - 1);
  QList<Tab> tabs{{kRecentTab, QStringLiteral("history")}};
  for (const MavuEmojiCatalog::Group& group : _catalog->groups()) tabs.append(groupTab(group.id));
  for (int i = 0; i < tabs.size(); ++i) {
    auto* tab = new PickerTab(tabs[i], _strip);
    tab->ink = _ink;
    tab->accent = _accent;
    tab->setChecked(i == _tab);
    connect(tab, &QAbstractButton::clicked, this, [this, i] { selectTab(i); });
    _stripRow->insertWidget(i, tab);
    _tabs.append(tab);
  }
  refreshGrid();
}

void MavuEmojiPicker::refreshGrid() {
  QList<MavuEmoji> emojis = shown();
  if (emojis.isEmpty()) {
    _grid->setEmojis({});
    _body->setCurrentIndex(2);
    return;
  }
  // Each tab opens scrolled to its top.
  _grid->setEmojis(std::move(emojis));
  _body->setCurrentIndex(3);
}
