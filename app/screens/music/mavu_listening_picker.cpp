/*
 * Shows a search field over a stack of four pages and reports the track that was tapped. Typed
 * text goes to the state, whose changed signal runs rebuild(); that picks the page and refills the
 * list from matching(). `_shown` mirrors the rows of the list, and choose() turns a row number
 * into a track by it, so the two must change together.
 */
#include "screens/music/mavu_listening_picker.h"

#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include "screens/music/mavu_music_sheet.h"
#include "screens/music/mavu_music_texts.h"
#include "screens/music/track_controls.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_error_view.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_text_field.h"

namespace {

constexpr int kPickerMaximumWidth = 620;

QWidget* trackRow(const QUrl& site, const MavuTrackRecord& track, bool enqueue) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("listeningPickerRow"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(12, 6, 12, 6);
  line->setSpacing(12);
  line->addWidget(listeningTrackCover(site, track.cover(), 44));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  auto* title = new QLabel(track.title());
  title->setTextFormat(Qt::PlainText);
  title->setWordWrap(true);
  // Room for two lines and 2 pixels more: a line spacing of 18 gives 38. A longer title is cut off
  // there.
  title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
  texts->addWidget(title);
  const QString artist = track.artist().trimmed();
  // A blank artist gets no label, so that the row holds no empty line.
  if (!artist.isEmpty()) {
    auto* by = mavuMusicPlainLabel(QStringLiteral("listeningPickerArtist"));
    by->setText(artist);
    texts->addWidget(by);
  }
  line->addLayout(texts, 1);
  auto* mark = new QLabel;
  mark->setObjectName(QStringLiteral("listeningPickerMark"));
  const QString icon = enqueue ? QStringLiteral("add") : QStringLiteral("chevron_right");
  mark->setProperty("icon", icon);
  mark->setPixmap(mavuIcon(icon, MavuColors::muted()).pixmap(22, 22));
  line->addWidget(mark);
  return row;
}

}  // namespace

MavuListeningPicker::MavuListeningPicker(MavuListeningPickerState* state, const QUrl& site,
                                         QWidget* parent)
    : QWidget(parent), _state(state), _site(site) {
  setObjectName(QStringLiteral("listeningPicker"));
  // The state is deleted with the page, which lets the handlers below use `_state` without a
  // guard.
  state->setParent(this);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget;
  body->setMaximumWidth(kPickerMaximumWidth);
  outer->addWidget(body);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(10);

  auto* searchRow = new QHBoxLayout;
  _search = new MavuTextField;
  _search->setHint(mavuMusicText(QStringLiteral("Найти трек или исполнителя")));
  _search->setLeadingIcon(QStringLiteral("search"));
  searchRow->addWidget(_search, 1);
  _clear =
      new MavuIconButton(QStringLiteral("close"), mavuMusicText(QStringLiteral("Очистить поиск")));
  _clear->hide();
  // Hiding the button and resetting the search are left to the textChanged handler below. Focus
  // goes to the field, as the button is hidden once the text is empty.
  connect(_clear, &QAbstractButton::clicked, this, [this] {
    _search->setText({});
    _search->lineEdit()->setFocus(Qt::OtherFocusReason);
  });
  searchRow->addWidget(_clear);
  column->addLayout(searchRow);
  connect(_search, &MavuTextField::textChanged, this, [this](const QString& text) {
    _clear->setVisible(!text.isEmpty());
    _state->setSearch(text);
  });

  // The order of adding gives the page numbers that rebuild() and listedIds() use: 0 progress, 1
  // error, 2 list, 3 empty text.
  _pages = new QStackedWidget;
  _pages->addWidget(mavuMusicProgressPage());
  _error = new ErrorView(mavuMusicText(QStringLiteral("Не удалось загрузить музыку")));
  connect(_error, &ErrorView::retry, this, [this] { _state->load(); });
  _pages->addWidget(_error);
  _list = new QListWidget;
  _list->setObjectName(QStringLiteral("listeningPickerList"));
  _list->setFrameShape(QFrame::NoFrame);
  _list->setSelectionMode(QAbstractItemView::SingleSelection);
  _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  _list->setAccessibleName(_state->title());
  // Both signals are needed: Enter activates a row without a click, and whether a single click
  // activates it depends on the platform's style.
  connect(_list, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { choose(_list->row(item)); });
  connect(_list, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { choose(_list->row(item)); });
  _pages->addWidget(_list);
  _empty = new QLabel;
  _empty->setObjectName(QStringLiteral("listeningPickerEmpty"));
  _empty->setAlignment(Qt::AlignCenter);
  _empty->setWordWrap(true);
  _pages->addWidget(_empty);
  column->addWidget(_pages, 1);

  mavuOnThemeChange(this, [this] {
    _empty->setStyleSheet(
        QStringLiteral("color: %1;").arg(MavuColors::muted().name(QColor::HexArgb)));
  });
  // Connected before load(), which emits changed for the start of the request while the call is
  // still running.
  connect(state, &MavuListeningPickerState::changed, this, &MavuListeningPicker::rebuild);
  rebuild();
  state->load();
}

// Loading goes before failure, and failure before the results. Neither of the first two touches
// `_shown` or the rows, so a reload that brings the same tracks finds its list still built.
void MavuListeningPicker::rebuild() {
  if (_state->loading()) {
    _pages->setCurrentIndex(0);
    return;
  }
  if (_state->failed()) {
    _pages->setCurrentIndex(1);
    return;
  }
  const QList<MavuTrackRecord> matching = _state->matching();
  if (matching.isEmpty()) {
    _shown.clear();
    _list->clear();
    _empty->setText(_state->emptyText());
    _pages->setCurrentIndex(3);
    return;
  }
  // Rows are remade only for a different result; otherwise the scroll position and the selection
  // would be lost on each changed signal.
  if (matching != _shown) {
    _shown = matching;
    _list->clear();
    const bool enqueue = _state->mode() == MavuListeningPickerMode::enqueue;
    for (const MavuTrackRecord& track : std::as_const(_shown)) {
      auto* item = new QListWidgetItem(_list);
      QWidget* row = trackRow(_site, track, enqueue);
      // The view does not measure a widget set on an item, so the item carries the row's size. It
      // has no text of its own either, hence the accessible title.
      item->setSizeHint(row->sizeHint());
      item->setData(Qt::AccessibleTextRole, track.title());
      _list->setItemWidget(item, row);
    }
  }
  _pages->setCurrentIndex(2);
}

// Empty unless the list page is showing, since `_shown` can still hold the earlier tracks during a
// reload or after a failure.
QStringList MavuListeningPicker::listedIds() const {
  QStringList ids;
  if (_pages->currentIndex() != 2) return ids;
  for (const MavuTrackRecord& track : _shown) ids.append(track.id());
  return ids;
}

void MavuListeningPicker::choose(int row) {
  // A click can also activate the row in the same turn: one choice.
  if (row < 0 || row >= _shown.size() || _choosing) return;
  _choosing = true;
  // The flag falls when control is back in the event loop. A click and an activation from the same
  // mouse release thus give one `chosen`, while a later tap counts again.
  QTimer::singleShot(0, this, [this] { _choosing = false; });
  Q_EMIT chosen(_shown.at(row));
}
