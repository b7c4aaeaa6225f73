/*
 * Shows two stores as lists of cards: watch progress as a full page or a short strip, and saved
 * titles as a centred column. Each view listens to its store and to theme changes, and answers
 * both by emptying its layout and building again from the store's present items. A rebuild makes
 * only light slots; a slot calls back for its card when it comes into view, so each card is made
 * later from a copied record. Removal only writes to the store and leaves the cards to the rebuild
 * that the store's changed signal starts.
 */
#include "screens/cinema/cinema_library_views.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/cinema/cinema_lazy_slot.h"
#include "screens/cinema/cinema_picture.h"
#include "services/cinema/mavu_cinema_list.h"
#include "services/cinema/mavu_cinema_pictures.h"
#include "services/gateway/mavu_json.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_clamped_label.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

// Plain text format keeps markup in a title from being interpreted. A weight of 0 leaves the font
// weight out of the style sheet, so the inherited one stays.
QLabel* styledPlainLabel(QWidget* parent, const char* name, const QString& text,
                         const QColor& color, int size, int weight = 0) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(QString::fromLatin1(name));
  QString sheet = QStringLiteral("color: %1; font-size: %2px;").arg(color.name()).arg(size);
  if (weight > 0) sheet += QStringLiteral(" font-weight: %1;").arg(weight);
  label->setStyleSheet(sheet);
  return label;
}

// A card that is one button and holds child views; hover and focus tint it.
class LibraryCard : public QAbstractButton {
 public:
  LibraryCard(qreal radius, QWidget* parent) : QAbstractButton(parent), _radius(radius) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the card when the pointer enters or leaves, which the hover tint in
    // paintEvent() depends on.
    setAttribute(Qt::WA_Hover);
  }
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
  QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(
        QPen(hasFocus() ? CinemaColors::accent() : MavuColors::outline(), hasFocus() ? 2 : 1));
    painter.setBrush(MavuColors::card());
    painter.drawRoundedRect(shape, _radius, _radius);
    if (hasFocus() || underMouse()) {
      QColor tint = CinemaColors::accent();
      // Focus wins over hover, so a focused card under the pointer gets the stronger tint. It is
      // laid over the background only; child views paint afterwards, on top of it.
      tint.setAlphaF(hasFocus() ? 0.15 : 0.08);
      painter.setPen(Qt::NoPen);
      painter.setBrush(tint);
      painter.drawRoundedRect(shape, _radius, _radius);
    }
  }

 private:
  qreal _radius;
};

// Empties a layout whose items are widgets. Each widget is hidden and detached at once, so it
// neither shows nor turns up in findChildren(), but is deleted only from the event loop, because a
// rebuild may be running inside a signal that one of these widgets sent. The item itself belongs
// to the caller after takeAt() and is deleted here. Widgets inside a nested layout would not be
// reached, so the views add only widgets at this level.
void discardAll(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    delete item;
  }
}

// Wraps the content in a frameless scroll area, which becomes its owner. The area takes no focus
// itself, so Tab goes from card to card, and being resizable it stretches the content to the
// viewport.
QScrollArea* scrolling(QWidget* parent, QWidget* content, bool horizontal) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  if (horizontal) scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(content);
  return scroll;
}

}  // namespace

CinemaLibraryEmpty::CinemaLibraryEmpty(const QString& icon, const QString& title,
                                       const QString& text, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("cinemaLibraryEmpty"));
  auto* column = new QVBoxLayout(this);
  column->setAlignment(Qt::AlignCenter);
  column->setSpacing(0);
  auto* circle = new QLabel(this);
  circle->setFixedSize(60, 60);
  // The pixmap is sized in device pixels and then told its ratio, so the drawing below can use 60
  // by 60 logical units: at a ratio of 2 it holds 120 by 120 pixels and stays sharp.
  QPixmap badge(QSize(60, 60) * devicePixelRatioF());
  badge.setDevicePixelRatio(devicePixelRatioF());
  badge.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished with the pixmap before the label
    // receives it.
    QPainter painter(&badge);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(CinemaColors::control());
    painter.drawEllipse(QRectF(0, 0, 60, 60));
    // A 28 px icon with 16 px on each side fills the 60 px circle exactly.
    mavuPaintIcon(painter, QRectF(16, 16, 28, 28), icon, CinemaColors::accent());
  }
  circle->setPixmap(badge);
  column->addWidget(circle, 0, Qt::AlignHCenter);
  column->addSpacing(14);
  auto* heading =
      styledPlainLabel(this, "cinemaLibraryEmptyTitle", title, MavuColors::text(), 17, 600);
  heading->setAlignment(Qt::AlignCenter);
  column->addWidget(heading);
  if (!text.isEmpty()) {
    column->addSpacing(5);
    auto* line = styledPlainLabel(this, "cinemaLibraryEmptyText", text, CinemaColors::muted(), 14);
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    column->addWidget(line);
  }
}

QString CinemaLibraryEmpty::title() const {
  // The constructor makes this label in every case, so the lookup finds it.
  return findChild<QLabel*>(QStringLiteral("cinemaLibraryEmptyTitle"))->text();
}

CinemaContinueWatching::CinemaContinueWatching(std::shared_ptr<MavuCinemaHistory> history,
                                               bool page,
                                               std::function<void(const MavuCinemaProgress&)> open,
                                               QWidget* parent)
    : QWidget(parent), _history(std::move(history)), _page(page), _open(std::move(open)) {
  setObjectName(page ? QStringLiteral("cinemaWatchingPage")
                     : QStringLiteral("cinemaWatchingStrip"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  connect(_history.get(), &MavuCinemaStore::changed, this, &CinemaContinueWatching::rebuild);
  // Colours are written into style sheets and icons when the views are built, so a new theme needs
  // a rebuild and not just a repaint.
  mavuOnThemeChange(this, [this] { rebuild(); });
  rebuild();
}

// Holds only the cards made so far: a slot that has not come into view contributes none, and with
// no records the list is empty.
QList<QAbstractButton*> CinemaContinueWatching::cards() const {
  return _holder ? _holder->findChildren<QAbstractButton*>(QStringLiteral("cinemaWatchingCard"))
                 : QList<QAbstractButton*>();
}

void CinemaContinueWatching::setAllowed(bool allowed) {
  _allowed = allowed;
  // The page stays visible whatever is allowed, since it has an empty state to show. The strip
  // needs both the permission and at least one record.
  setVisible(_page || (_allowed && !_history->items().isEmpty()));
}

void CinemaContinueWatching::rebuild() {
  discardAll(layout());
  // The old holder went with the discarded scroll area, so the pointer is cleared before the early
  // return below; cards() relies on null meaning no list.
  _holder = nullptr;
  const QList<MavuCinemaProgress>& records = _history->items();
  if (records.isEmpty()) {
    // Without records the strip disappears altogether, while the page explains that nothing has
    // been started.
    setVisible(_page);
    if (_page) {
      layout()->addWidget(new CinemaLibraryEmpty(
          QStringLiteral("history"), QString::fromUtf8("Пока нет начатых просмотров"), {}, this));
    }
    return;
  }
  setVisible(_page || _allowed);
  auto* column = static_cast<QVBoxLayout*>(layout());
  if (!_page) {
    column->addWidget(styledPlainLabel(this, "cinemaWatchingHeading",
                                       QString::fromUtf8("Продолжить просмотр"), MavuColors::text(),
                                       17, 800));
  }
  _holder = new QWidget;
  QBoxLayout* items = _page ? static_cast<QBoxLayout*>(new QVBoxLayout(_holder))
                            : static_cast<QBoxLayout*>(new QHBoxLayout(_holder));
  items->setContentsMargins(0, 0, 0, 0);
  items->setSpacing(_page ? 9 : 8);
  // The page lists every record; the strip stops at its limit or at the end of the records,
  // whichever comes first.
  const qsizetype shown = _page ? records.size() : std::min<qsizetype>(records.size(), kStripLimit);
  // On the page the slot's own width does not matter, because the vertical layout stretches it
  // across the column.
  const int width = _page ? 0 : stripCardWidth();
  _slots.clear();
  for (qsizetype i = 0; i < shown; ++i) {
    // A copy, because the slot may ask for its card long after this loop, when the store's list
    // has changed.
    const MavuCinemaProgress record = records.at(i);
    // Each card is made once its place comes into view.
    auto* slot = new CinemaLazySlot(
        QSize(width, kCardHeight), [this, record](QWidget* parent) { return card(record, parent); },
        _holder);
    slot->setObjectName(QStringLiteral("cinemaWatchingSlot"));
    if (!_page) slot->setFixedWidth(width);
    items->addWidget(slot);
    _slots.append(slot);
  }
  // The stretch takes the spare room, so a few cards stay together at the start.
  items->addStretch(1);
  if (_page) {
    column->addWidget(scrolling(this, _holder, false), 1);
  } else {
    auto* scroll = scrolling(this, _holder, true);
    // A fixed height keeps the strip from growing with its parent: 14 * 3.5 + 46 is 95, and 40
    // more makes 135 px.
    scroll->setFixedHeight(qRound(14 * 3.5 + 46) + 40);
    column->addWidget(scroll);
  }
  // Orders the slots, as most cards do not exist yet; a slot links its card in at its own place
  // when it makes it.
  mavuTabInReadingOrder(this);
}

int CinemaContinueWatching::stripCardWidth() const {
  // Before the first layout the strip has no width of its own yet.
  return width() > 0 ? std::min(285, width()) : 285;
}

void CinemaContinueWatching::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (_page) return;
  const int width = stripCardWidth();
  for (QWidget* slot : std::as_const(_slots)) {
    // The width is set only when it differs, which spares the layout needless work during a
    // resize. The page returned above because its layout sizes the slots.
    if (slot->width() != width) slot->setFixedWidth(width);
  }
}

QAbstractButton* CinemaContinueWatching::card(const MavuCinemaProgress& record, QWidget* parent) {
  auto* card = new LibraryCard(17, parent);
  card->setObjectName(QStringLiteral("cinemaWatchingCard"));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(10, 10, 6, 10);
  row->setSpacing(10);
  auto* poster = new CinemaPicture(card);
  poster->setFixedSize(43, 62);
  poster->setRadius(8);
  poster->setPlayMark(0x44, 25);
  poster->setLink(mavuCinemaPoster(record.poster));
  row->addWidget(poster);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  // One line each, cut with an ellipsis to the card's width.
  const auto oneLine = [card](const char* name, const QString& text, const QColor& color, int size,
                              int weight) {
    auto* label = new MavuClampedLabel(card);
    label->setObjectName(QString::fromLatin1(name));
    QString sheet = QStringLiteral("color: %1; font-size: %2px;").arg(color.name()).arg(size);
    if (weight > 0) sheet += QStringLiteral(" font-weight: %1;").arg(weight);
    label->setStyleSheet(sheet);
    label->setMinimumWidth(1);
    // Ignoring the label's preferred width, with a minimum of 1 px, lets a long title shrink to
    // its column instead of pushing the card wider than its slot.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setFullText(text, 1);
    return label;
  };
  texts->addWidget(oneLine("cinemaWatchingTitle",
                           record.title.isEmpty() ? QString::fromUtf8("Кино") : record.title,
                           MavuColors::text(), 14, 800));
  const QString time = mavuCinemaTime(record.position);
  // The second line is the time alone, or the episode, a dot and the time when an episode is
  // recorded.
  texts->addWidget(
      oneLine("cinemaWatchingLine",
              record.episode.isEmpty() ? time : record.episode + QString::fromUtf8(" · ") + time,
              CinemaColors::muted(), 12, 0));
  texts->addSpacing(6);
  auto* bar = new QProgressBar(card);
  bar->setRange(0, 1000);
  // The watched share is limited to 0 to 1 and shown in thousandths: 0.256 becomes 256, and a
  // position past the end just fills the bar.
  bar->setValue(qRound(std::clamp(record.fraction(), 0.0, 1.0) * 1000));
  bar->setTextVisible(false);
  bar->setFixedHeight(4);
  bar->setAccessibleName(QString::fromUtf8("Просмотрено до ") + time);
  bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: "
                                    "2px; } QProgressBar::chunk { background: %2; border-radius: "
                                    "2px; }")
                         .arg(CinemaColors::control().name(), CinemaColors::accent().name()));
  texts->addWidget(bar);
  row->addLayout(texts, 1);
  auto* close = new MavuIconButton(QStringLiteral("close"),
                                   QString::fromUtf8("Убрать из продолжения просмотра"), card);
  close->setObjectName(QStringLiteral("cinemaWatchingRemove"));
  close->setIconSize(18);
  connect(close, &MavuIconButton::clicked, this, [this, id = record.id] { remove(id); });
  row->addWidget(close, 0, Qt::AlignTop);
  // The record is captured by value, so the card opens what it shows even if the store has moved
  // on. An empty callback makes the click do nothing.
  connect(card, &QAbstractButton::clicked, this, [this, record] {
    if (_open) _open(record);
  });
  return card;
}

void CinemaContinueWatching::remove(qint64 id) {
  QPointer<CinemaContinueWatching> self(this);
  std::shared_ptr<MavuCinemaHistory> history = _history;
  // The coroutine gets its values as parameters, which are copied into its frame; captures would
  // die with the temporary lambda at the first suspension. The shared pointer keeps the history
  // alive until the write ends, and the guarded one tells whether this view still exists then.
  mavuLaunch(
      this,
      [](QPointer<CinemaContinueWatching> self, std::shared_ptr<MavuCinemaHistory> history,
         qint64 id) -> QCoro::Task<> {
        bool failed = false;
        try {
          auto writing = history->write(id, std::nullopt);
          co_await std::move(writing);
        } catch (const std::exception&) {
          failed = true;
        }
        // Only a failure is reported, and only if the view outlived the write. After a success
        // nothing is done here.
        if (failed && self)
          MavuSnackBar::show(self, QString::fromUtf8("Не удалось убрать запись"), 4000);
      }(self, history, id),
      "continue watching removal");
}

CinemaSavedList::CinemaSavedList(std::shared_ptr<MavuCinemaList> list,
                                 std::function<void(const MavuOrderedObject&, const QString&)> open,
                                 QWidget* parent)
    : QWidget(parent), _list(std::move(list)), _open(std::move(open)) {
  setObjectName(QStringLiteral("cinemaSavedList"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  connect(_list.get(), &MavuCinemaStore::changed, this, &CinemaSavedList::rebuild);
  mavuOnThemeChange(this, [this] { rebuild(); });
  rebuild();
}

QList<QAbstractButton*> CinemaSavedList::rows() const {
  return _holder ? _holder->findChildren<QAbstractButton*>(QStringLiteral("cinemaSavedRow"))
                 : QList<QAbstractButton*>();
}

void CinemaSavedList::rebuild() {
  discardAll(layout());
  _holder = nullptr;
  // Loading is checked before emptiness, otherwise a list still on its way would be announced as
  // empty.
  if (_list->loading()) {
    layout()->addWidget(new MavuCircularProgress(36, this));
    layout()->setAlignment(Qt::AlignCenter);
    return;
  }
  if (_list->items().isEmpty()) {
    layout()->addWidget(new CinemaLibraryEmpty(
        QStringLiteral("bookmarks"), QString::fromUtf8("Список пока пуст"),
        QString::fromUtf8("Откройте фильм или сериал и нажмите на значок закладки."), this));
    return;
  }
  _holder = new QWidget;
  // Rows grow to at most 800 px. The layout of the outer widget shares out what is left, so a 1000
  // px viewport has 100 px free on each side.
  _holder->setMaximumWidth(800);
  auto* items = new QVBoxLayout(_holder);
  items->setContentsMargins(0, 0, 0, 0);
  items->setSpacing(8);
  for (const MavuOrderedObject& entry : _list->items()) {
    // Each slot reserves the row's height up front, so the scroll range is right before any row is
    // made. The entry is copied for the later call.
    auto* slot = new CinemaLazySlot(
        QSize(0, kRowHeight), [this, entry](QWidget* parent) { return row(entry, parent); },
        _holder);
    slot->setObjectName(QStringLiteral("cinemaSavedSlot"));
    items->addWidget(slot);
  }
  items->addStretch(1);
  auto* centring = new QWidget;
  auto* centre = new QHBoxLayout(centring);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->addWidget(_holder);
  layout()->addWidget(scrolling(this, centring, false));
  mavuTabInReadingOrder(this);
}

QAbstractButton* CinemaSavedList::row(const MavuOrderedObject& entry, QWidget* parent) {
  const qint64 id = entry.value(QStringLiteral("id")).toInteger();
  // An id of 42 gives "cinema-saved-42". The same tag is the row's accessible description and the
  // second argument of the open callback, so both must keep the same form.
  const QString tag = QStringLiteral("cinema-saved-") + QString::number(id);
  auto* row = new LibraryCard(15, parent);
  row->setObjectName(QStringLiteral("cinemaSavedRow"));
  row->setAccessibleDescription(tag);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(10, 8, 6, 8);
  line->setSpacing(12);
  auto* poster = new CinemaPicture(row);
  poster->setFixedSize(41, 56);
  poster->setRadius(6);
  poster->setLink(mavuCinemaPoster(entry.value(QStringLiteral("poster")).toString()));
  line->addWidget(poster);
  auto* texts = new QVBoxLayout;
  texts->addWidget(styledPlainLabel(row, "cinemaSavedTitle",
                                    entry.value(QStringLiteral("title")).toString(),
                                    MavuColors::text(), 15, 700));
  // Any content type other than "series", a missing one included, is labelled as a film.
  QString kind = entry.value(QStringLiteral("content_type")).toString() == QLatin1String("series")
                     ? QString::fromUtf8("Сериал")
                     : QString::fromUtf8("Фильм");
  const qint64 year = entry.value(QStringLiteral("year")).toInteger();
  // The year is added only when positive: a series of 2020 reads "Сериал · 2020", one without a
  // year just "Сериал".
  if (year > 0) kind += QString::fromUtf8(" · ") + QString::number(year);
  texts->addWidget(styledPlainLabel(row, "cinemaSavedLine", kind, CinemaColors::muted(), 12));
  line->addLayout(texts, 1);
  auto* remove = new MavuIconButton(QStringLiteral("bookmark_remove"),
                                    QString::fromUtf8("Удалить из моего списка"), row);
  remove->setObjectName(QStringLiteral("cinemaSavedRemove"));
  // The explicit this-> is needed because the local button named remove hides the method.
  connect(remove, &MavuIconButton::clicked, this, [this, id] { this->remove(id); });
  line->addWidget(remove);
  connect(row, &QAbstractButton::clicked, this, [this, entry, tag] {
    if (_open) _open(entry, tag);
  });
  return row;
}

void CinemaSavedList::remove(qint64 id) {
  QPointer<CinemaSavedList> self(this);
  std::shared_ptr<MavuCinemaList> list = _list;
  // Works like the removal in the watching view: parameters instead of captures, a shared pointer
  // to hold the list during the update, and a guarded pointer checked before the message is shown.
  // The std::nullopt passed for the id stands for having no entry.
  mavuLaunch(
      this,
      [](QPointer<CinemaSavedList> self, std::shared_ptr<MavuCinemaList> list,
         qint64 id) -> QCoro::Task<> {
        bool failed = false;
        try {
          auto updating = list->update(id, std::nullopt);
          co_await std::move(updating);
        } catch (const std::exception&) {
          failed = true;
        }
        if (failed && self)
          MavuSnackBar::show(self, QString::fromUtf8("Не удалось удалить запись из списка"), 4000);
      }(self, list, id),
      "saved list removal");
}
