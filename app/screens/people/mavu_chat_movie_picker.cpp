/*
 * Shows a searchable film list that grows page by page and returns the id of the row clicked.
 * Typing, clearing, retrying and asking for more go to the state object; its changed() signal runs
 * refresh(), which adds or rebuilds rows and picks what to show. A click on a row emits picked(),
 * and pickMavuChatMovie() stores the id, closes the page and completes with it, or with none when
 * the page was left. _order and _rows run in parallel and must change together.
 */
#include "screens/people/mavu_chat_movie_picker.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include <memory>

#include "screens/people/mavu_chat_group_composer.h"
#include "screens/people/mavu_people_texts.h"
#include "screens/people/mavu_people_widgets.h"
#include "services/appearance/mavu_image_loader.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_cover_rect.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_row_mirror.h"
#include "widgets/common/mavu_text_field.h"

namespace {

constexpr int kPickerBodyWidth = 620;

// The 40 × 54 poster box; the film icon without a usable poster.
class MovieThumbnail : public QWidget {
 public:
  explicit MovieThumbnail(const std::optional<QUrl>& poster) {
    setFixedSize(40, 54);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (poster) {
      // Until the image arrives, and for good if none does, paintEvent() draws the icon; update()
      // then brings in the poster.
      mavuPreviewImage(this, *poster, 54, devicePixelRatioF(), [this](const QImage& image) {
        _poster = image;
        update();
      });
    }
  }
  bool hasPoster() const { return !_poster.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 7, 7);
    painter.setClipPath(clip);
    painter.fillRect(rect(), mavuTheme().scheme.surfaceContainerHighest);
    if (!_poster.isNull()) {
      painter.drawImage(mavuCoverRect(_poster.size(), QRectF(rect())), _poster);
      return;
    }
    // Centred in floating point: the middle of 40 × 54 is (20, 27), so the 22-pixel icon starts at
    // (9, 16).
    const QPointF centre = QRectF(rect()).center();
    mavuPaintIcon(painter, QRectF(centre.x() - 11, centre.y() - 11, 22, 22),
                  QStringLiteral("movie_outlined"), MavuColors::muted());
  }

 private:
  QImage _poster;
};

// A catalogue row: poster, title (two lines at most), kind and year, chevron.
class MovieRow : public QAbstractButton {
 public:
  explicit MovieRow(const MavuMovieRecord& item) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(12);
    row->addWidget(new MovieThumbnail(MavuChatMoviePickerState::posterUrl(item)));
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    const QString title = MavuChatMoviePickerState::title(item);
    auto* titleLabel = mavuPeopleLabel(title, QStringLiteral("movieTitle"));
    titleLabel->setWordWrap(true);
    titleLabel->setMaximumHeight(titleLabel->fontMetrics().lineSpacing() * 2 + 2);
    // The texts let the mouse through, as the poster does, so hover, press and click reach the
    // whole row as one button.
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QString subtitle = MavuChatMoviePickerState::subtitle(item);
    auto* subtitleLabel = mavuPeopleLabel(subtitle, QStringLiteral("movieSubtitle"));
    subtitleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    subtitleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
    column->addWidget(titleLabel);
    column->addWidget(subtitleLabel);
    row->addLayout(column, 1);
    setAccessibleName(title + QStringLiteral(", ") + subtitle);
    setText(title);
  }

 protected:
  // Paints only the hover background, focus ring and chevron; the texts and poster are child
  // widgets drawn on top.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(mavuTheme().scheme.surfaceContainer);
      painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    if (hasFocus()) {
      painter.setPen(QPen(MavuColors::primary(), 2));
      painter.setBrush(Qt::NoBrush);
      // Drawn one pixel in, so the 2-pixel stroke runs from 0 to 2 and is not cut at the edge; the
      // radius drops from 12 to 11 to match.
      painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
    }
    // At the row's end, where the layout leaves the texts' column.
    const MavuRowMirror mirror(*this);
    mirror.begin(painter);
    // The icon starts 30 before the edge and is 22 wide, leaving 8, the row's own margin. In a row
    // 66 high (poster 54, margins 6 and 6) it starts at y = 22.
    const QRectF chevron = mirror.place(QRectF(width() - 30, (height() - 22) / 2.0, 22, 22));
    mavuPaintIcon(painter, chevron, QStringLiteral("chevron_right"), MavuColors::muted());
  }
  // The chevron is painted, not part of the layout, so its 30 pixels are added by hand.
  QSize sizeHint() const override { return layout()->sizeHint() + QSize(30, 0); }
  void keyPressEvent(QKeyEvent* event) override {
    // The base class clicks on Space; Return and Enter are added here and not passed further.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      click();
      return;
    }
    QAbstractButton::keyPressEvent(event);
  }
};

}  // namespace

// Takes the state over as its child. Loading starts at the very end, when refresh() is connected
// and has drawn the first state.
MavuChatMoviePicker::MavuChatMoviePicker(MavuChatMoviePickerState* state, QWidget* parent)
    : QWidget(parent),
      _state(*state),
      _search(new MavuTextField),
      _clear(new MavuIconButton(QStringLiteral("close"),
                                mavuPeopleText(QStringLiteral("Очистить поиск по кино")))),
      _body(new QStackedLayout),
      _retry(new ChatFeatureRetry(mavuPeopleText(QStringLiteral("Не удалось загрузить каталог")))),
      _notice(mavuPeopleLabel(mavuPeopleText(QStringLiteral("Фильмы и сериалы не найдены")),
                              QStringLiteral("movieNotice"))),
      _column(new QVBoxLayout),
      _more(new MavuButton) {
  setObjectName(QStringLiteral("moviePicker"));
  auto* bar = new MavuAppBar(mavuPeopleText(QStringLiteral("Смотреть вместе")));
  bar->setBackVisible(true);
  connect(bar, &MavuAppBar::back, this, [this] {
    if (MavuPageStack* stack = MavuPageStack::of(this)) stack->back();
  });
  _search->setObjectName(QStringLiteral("movieSearch"));
  _search->setHint(mavuPeopleText(QStringLiteral("Найти фильм или сериал")));
  _search->setLeadingIcon(QStringLiteral("search"));
  _search->lineEdit()->setMaxLength(MavuChatMoviePickerState::kMaxQueryLength);
  _clear->setObjectName(QStringLiteral("movieSearchClear"));
  _clear->hide();
  _notice->setAlignment(Qt::AlignCenter);
  _notice->setWordWrap(true);
  _more->setObjectName(QStringLiteral("movieMore"));

  auto* spinner = new QWidget;
  (new QVBoxLayout(spinner))->addWidget(new MavuCircularProgress(32), 0, Qt::AlignCenter);
  auto* list = new QWidget;
  auto* listColumn = new QVBoxLayout(list);
  listColumn->setContentsMargins(0, 0, 0, 0);
  listColumn->setSpacing(2);
  _column->setContentsMargins(0, 0, 0, 0);
  _column->setSpacing(2);
  // Rows live in a layout of their own, so refresh() can append to it and still stay above the
  // "load more" button.
  listColumn->addLayout(_column);
  listColumn->addWidget(_more, 0, Qt::AlignHCenter);
  listColumn->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("movieList"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidget(list);
  // The order is fixed by refresh(): 0 spinner, 1 retry, 2 notice, 3 list.
  _body->addWidget(spinner);
  _body->addWidget(_retry);
  _body->addWidget(_notice);
  _body->addWidget(scroll);

  auto* searchRow = new QHBoxLayout;
  searchRow->setSpacing(4);
  searchRow->addWidget(_search, 1);
  searchRow->addWidget(_clear, 0, Qt::AlignVCenter);
  auto* column = new QVBoxLayout;
  column->setContentsMargins(16, 8, 16, 8);
  column->setSpacing(10);
  column->addLayout(searchRow);
  column->addLayout(_body, 1);
  auto* body = new QWidget;
  body->setMaximumWidth(kPickerBodyWidth);
  body->setLayout(column);
  auto* centre = new QHBoxLayout;
  centre->addWidget(body, 1);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(bar);
  page->addLayout(centre, 1);

  // Typing passes false and a submit or clear passes true, so the state can tell a text in
  // progress from a finished one.
  connect(_search, &MavuTextField::textChanged, this, [this](const QString& text) {
    _clear->setVisible(!text.isEmpty());
    _state.searchChanged(text, false);
  });
  connect(_search, &MavuTextField::submitted, this,
          [this] { _state.searchChanged(_search->text(), true); });
  connect(_clear, &QAbstractButton::clicked, this, [this] {
    {
      // Without the blocker, emptying the field would also report an unfinished search through
      // textChanged. The button is then hidden by hand, since that handler did not run.
      const QSignalBlocker quiet(_search);
      _search->setText(QString());
    }
    _clear->hide();
    _state.searchChanged(QString(), true);
    _search->lineEdit()->setFocus(Qt::OtherFocusReason);
  });
  connect(_retry, &ChatFeatureRetry::retry, this, [this] { _state.retry(); });
  connect(_more, &QAbstractButton::clicked, this, [this] { _state.loadMore(); });
  connect(&_state, &MavuChatMoviePickerState::changed, this, &MavuChatMoviePicker::refresh);
  // The last child, so the widgets that show the state go before it.
  _state.setParent(this);
  refresh();
  _state.start();
}

MavuChatMoviePicker::~MavuChatMoviePicker() = default;

// _focused makes this a one-time step, so coming back to the page does not pull the focus into the
// search.
void MavuChatMoviePicker::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (_focused) return;
  _focused = true;
  _search->lineEdit()->setFocus(Qt::OtherFocusReason);
}

QAbstractButton* MavuChatMoviePicker::row(qint64 id) const {
  // An id's place in _order is its place in _rows; an id not listed gives null.
  const qsizetype index = _order.indexOf(id);
  return index < 0 ? nullptr : _rows.at(index);
}

// isHidden() tells whether the button itself was hidden; isVisible() would also be false whenever
// the page is not on screen.
MavuButton* MavuChatMoviePicker::moreButton() const { return _more->isHidden() ? nullptr : _more; }

QString MavuChatMoviePicker::notice() const {
  return _body->currentWidget() == _notice ? _notice->text() : QString();
}

bool MavuChatMoviePicker::showsRetry() const { return _body->currentWidget() == _retry; }

void MavuChatMoviePicker::refresh() {
  const QList<MavuMovieRecord> items = _state.items();
  QList<qint64> ids;
  for (const MavuMovieRecord& item : items) ids.append(item.id);
  // Rows are added at the end as pages come; anything else starts afresh.
  // (Two empty lists are not compared: Qt hands memcmp their null data.)
  const bool extends =
      _order.isEmpty() || (ids.size() >= _order.size() && ids.mid(0, _order.size()) == _order);
  // With rows for 5 and 7, the ids 5, 7, 9 keep both and build one row; 7, 5 or just 5 delete all.
  // The same ids again build nothing.
  if (!extends) {
    // A deleted widget leaves its layout by itself, so _column needs no clearing.
    for (QAbstractButton* row : _rows) delete row;
    _rows.clear();
    _order.clear();
  }
  for (qsizetype i = _order.size(); i < items.size(); ++i) {
    auto* row = new MovieRow(items.at(i));
    row->setObjectName(QStringLiteral("movie-%1").arg(ids.at(i)));
    const qint64 id = ids.at(i);
    connect(row, &QAbstractButton::clicked, this, [this, id] { Q_EMIT picked(id); });
    _column->addWidget(row);
    _rows.append(row);
    _order.append(id);
  }

  // The spinner, retry and notice pages appear only while there are no rows. Once some are listed,
  // they stay during the next load or after its failure, and the button below tells which it is.
  if (items.isEmpty()) {
    _body->setCurrentIndex(_state.loading() ? 0 : _state.failed() ? 1 : 2);
  } else {
    _body->setCurrentIndex(3);
  }
  _more->setVisible(_state.nextPage().has_value());
  _more->setEnabled(!_state.loading());
  _more->setText(_state.loading() ? mavuPeopleText(QStringLiteral("Загрузка…"))
                 : _state.failed() ? mavuPeopleText(QStringLiteral("Повторить загрузку"))
                                   : mavuPeopleText(QStringLiteral("Загрузить ещё")));
}

QCoro::Task<std::optional<qint64>> pickMavuChatMovie(MavuPageStack& stack,
                                                     MavuChatMoviePickerState* state) {
  auto* page = new MavuChatMoviePicker(state);
  // Held jointly by the handler and this coroutine, so it can be read after the page is gone.
  auto chosen = std::make_shared<std::optional<qint64>>();
  const QPointer<MavuPageStack> guard(&stack);
  QObject::connect(page, &MavuChatMoviePicker::picked, page, [chosen, guard, page](qint64 id) {
    // A second click before the page has closed is ignored. The id is stored first because close()
    // ends the wait below.
    if (chosen->has_value()) return;
    *chosen = id;
    if (guard) guard->close(page);
  });
  auto waiting = stack.pushAndWait(page);
  co_await std::move(waiting);
  const std::optional<qint64> result = *chosen;
  co_return result;
}
