/*
 * Builds the fixed parts of the queue sheet once, in the constructor, and refreshes whatever
 * depends on the party in rebuild, which runs at the start and after each change signal. Rows are
 * created anew every time, and the lists of row widgets, titles, details and menus are refilled
 * with them. A host's choice travels from a row's menu through actionsFor and apply to the party;
 * the sheet does not edit its own rows but waits for the next change signal. The party is held by
 * a guarded pointer, so it may go before the sheet.
 */
#include "screens/music/listening_queue_sheet.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/music/mavu_music_sheet.h"
#include "screens/music/mavu_music_texts.h"
#include "screens/music/track_controls.h"
#include "services/cinema/mavu_watch_party.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_live_region.h"

namespace {

// A title that is absent and one that is empty both fall back to the generic word.
QString entryTitle(const MavuListeningTrack& entry) {
  return entry.title && !entry.title->isEmpty() ? *entry.title
                                                : mavuMusicText(QStringLiteral("Трек"));
}

}  // namespace

ListeningQueueSheet::ListeningQueueSheet(MavuWatchParty& party, const QUrl& site,
                                         std::function<void()> add, std::function<void()> next,
                                         QWidget* parent)
    : QWidget(parent), _party(&party), _site(site) {
  setObjectName(QStringLiteral("listeningQueueSheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 8, 16, 12);
  column->setSpacing(8);

  auto* header = new QHBoxLayout;
  // Used as a plain picture: disabled and kept out of the focus order.
  auto* symbol = new MavuIconButton(QStringLiteral("queue_music"), {});
  symbol->setFocusPolicy(Qt::NoFocus);
  symbol->setEnabled(false);
  header->addWidget(symbol);
  auto* title = new QLabel(mavuMusicText(QStringLiteral("Очередь")));
  QFont bold = title->font();
  bold.setBold(true);
  bold.setPixelSize(18);
  title->setFont(bold);
  header->addWidget(title);
  _count = new QLabel;
  _count->setObjectName(QStringLiteral("listeningQueueCount"));
  header->addWidget(_count);
  header->addStretch(1);
  _close =
      new MavuIconButton(QStringLiteral("close"), mavuMusicText(QStringLiteral("Закрыть очередь")));
  connect(_close, &QAbstractButton::clicked, this, &ListeningQueueSheet::closeRequested);
  header->addWidget(_close);
  column->addLayout(header);

  _busy = new QProgressBar;
  // A range from 0 to 0 puts QProgressBar into its busy mode, which shows activity without a
  // percentage.
  _busy->setRange(0, 0);
  _busy->setTextVisible(false);
  _busy->setFixedHeight(3);
  column->addWidget(_busy);
  _divider = new QFrame;
  _divider->setFrameShape(QFrame::HLine);
  column->addWidget(_divider);

  _status = new QLabel;
  _status->setObjectName(QStringLiteral("listeningQueueStatus"));
  _status->setWordWrap(true);
  column->addWidget(_status);

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* list = new QWidget;
  _rows = new QVBoxLayout(list);
  _rows->setContentsMargins(0, 0, 0, 0);
  _rows->setSpacing(6);
  // This stretch has to stay the last item: rebuild inserts rows in front of it, which keeps a
  // short queue at the top.
  _rows->addStretch(1);
  scroll->setWidget(list);
  mavuMusicSheetSurface(scroll);
  column->addWidget(scroll, 1);

  _notice = new QLabel;
  _notice->setObjectName(QStringLiteral("listeningQueueNotice"));
  // Plain text keeps QLabel from guessing that a notice with angle brackets is markup.
  _notice->setTextFormat(Qt::PlainText);
  _notice->setWordWrap(true);
  column->addWidget(_notice);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  _nextButton = new MavuButton(mavuMusicText(QStringLiteral("Включить следующий")));
  // The button owns the callback from here on; an empty one makes the click do nothing.
  connect(_nextButton, &QAbstractButton::clicked, this, [next = std::move(next)] {
    if (next) next();
  });
  buttons->addWidget(_nextButton);
  _addButton =
      new MavuButton(mavuMusicText(QStringLiteral("Добавить трек")), MavuButton::Kind::Filled);
  connect(_addButton, &QAbstractButton::clicked, this, [add = std::move(add)] {
    if (add) add();
  });
  buttons->addWidget(_addButton);
  column->addLayout(buttons);

  // The style sheets hold fixed colour values, so they have to be written again when the theme
  // changes.
  mavuOnThemeChange(this, [this] {
    const QString muted =
        QStringLiteral("color: %1;").arg(MavuColors::muted().name(QColor::HexArgb));
    _count->setStyleSheet(muted);
    _status->setStyleSheet(muted);
  });
  connect(&party, &MavuWatchParty::changed, this, &ListeningQueueSheet::rebuild);
  // The signal covers later changes; this call fills the sheet for the first time.
  rebuild();
}

void ListeningQueueSheet::rebuild() {
  // Once the party has gone, the sheet keeps showing its last content.
  if (!_party) return;
  const MavuWatchParty& party = *_party;
  const QList<MavuListeningTrack> queue = party.listeningQueue();
  const bool host = party.isHost();
  const bool busy = party.queueBusy();
  const bool room = party.room().has_value();

  _count->setVisible(room);
  // Three entries with a limit of 20 read "3 / 20".
  _count->setText(QString::number(queue.size()) + QStringLiteral(" / ") +
                  QString::number(party.queueLimit()));
  // The bar and the dividing line take turns, so exactly one of them is meant to show.
  _busy->setVisible(busy);
  _divider->setVisible(!busy);
  QString status;
  // The missing room is tested first, so its text wins over those about the queue.
  if (!room) {
    status = QStringLiteral("Комната закрыта");
  } else if (!queue.isEmpty()) {
    status = host ? QStringLiteral("После окончания песни включится следующий трек.")
                  : QStringLiteral("Порядок треков меняет ведущий.");
  } else {
    status = host ? QStringLiteral("Добавьте музыку для всех участников")
                  : QStringLiteral("Ведущий пока ничего не добавил");
  }
  _status->setText(mavuMusicText(status));

  // The old rows are only scheduled for deletion, but the lists are cleared at once, so the
  // accessors no longer see them.
  for (QWidget* row : std::as_const(_rowWidgets)) row->deleteLater();
  _rowWidgets.clear();
  _titles.clear();
  _details.clear();
  _menus.clear();
  for (int i = 0; i < queue.size(); ++i) {
    const MavuListeningTrack& entry = queue.at(i);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("listeningQueueRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(10);
    auto* place = new QLabel(QString::number(i + 1));
    place->setFixedWidth(22);
    line->addWidget(place);
    line->addWidget(listeningTrackCover(_site, entry.poster.value_or(QString()), 40));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    const QString shownTitle = entryTitle(entry);
    auto* title = new QLabel(shownTitle);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    // Caps a wrapped title at two lines: a line spacing of 17 px allows 36 px.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(title);
    QStringList parts;
    if (i == 0) parts.append(mavuMusicText(QStringLiteral("Далее")));
    const QString artist = entry.artist.value_or(QString()).trimmed();
    if (!artist.isEmpty()) parts.append(artist);
    auto* detail = mavuMusicPlainLabel(QStringLiteral("listeningQueueDetail"));
    detail->setText(parts.join(QStringLiteral(" · ")));
    // Empty when an entry after the first has no artist; hiding the label then leaves no blank
    // second line.
    detail->setVisible(!parts.isEmpty());
    texts->addWidget(detail);
    line->addLayout(texts, 1);
    if (host) {
      auto* menu =
          new MavuIconButton(QStringLiteral("more_vert"),
                             mavuMusicText(QStringLiteral("Действия с треком: ")) + shownTitle);
      menu->setEnabled(!busy);
      // The captured index is the row's place as of this rebuild; the next change creates new rows
      // with their own indexes.
      connect(menu, &QAbstractButton::clicked, this, [this, i, menu] {
        QMenu choices(menu);
        const QStringList actions = actionsFor(i);
        for (const QString& text : actions) choices.addAction(text);
        // exec waits in its own event loop and returns null when the menu is dismissed without a
        // choice.
        QAction* chosen = choices.exec(menu->mapToGlobal(QPoint(0, menu->height())));
        if (!chosen) return;
        // Choices are told apart by their text, so this label must stay the same as the one in
        // actionsFor; any other text is taken as removal.
        apply(i, chosen->text() == mavuMusicText(QStringLiteral("Поставить первым"))
                     ? MavuListeningQueueAction::moveFirst
                     : MavuListeningQueueAction::remove);
      });
      line->addWidget(menu);
      _menus.append(menu);
    }
    // count() - 1 is the place just before the stretch. Old rows awaiting deletion may still stand
    // ahead of it, and the new ones follow them in queue order.
    _rows->insertWidget(_rows->count() - 1, row);
    _rowWidgets.append(row);
    _titles.append(title);
    _details.append(detail);
  }

  const std::optional<QString>& notice = party.queueNotice();
  _notice->setVisible(notice.has_value());
  _notice->setText(notice.value_or(QString()));
  // Runs on every rebuild, with an empty text when there is no notice.
  mavuAnnounce(_notice, notice.value_or(QString()));

  _nextButton->setVisible(host && !queue.isEmpty());
  _nextButton->setEnabled(!busy);
  _addButton->setVisible(host);
  // At the limit, say 20 of 20, the host still sees the button but cannot press it.
  _addButton->setEnabled(!busy && queue.size() < party.queueLimit());
}

// The first entry can only be removed, since it already leads the queue. Guests get an empty list,
// as does a sheet whose party has gone. The index is not compared with the queue's length here;
// apply does that.
QStringList ListeningQueueSheet::actionsFor(int index) const {
  QStringList actions;
  if (!_party || !_party->isHost()) return actions;
  if (index > 0) actions.append(mavuMusicText(QStringLiteral("Поставить первым")));
  actions.append(mavuMusicText(QStringLiteral("Убрать из очереди")));
  return actions;
}

// Looks the index up in the queue as it is now and passes on the track's id, not its place. An
// index left over from a longer queue falls outside the range and sends nothing.
void ListeningQueueSheet::apply(int index, MavuListeningQueueAction action) {
  if (!_party) return;
  const QList<MavuListeningTrack> queue = _party->listeningQueue();
  if (index < 0 || index >= queue.size()) return;
  const QString track = queue.at(index).trackId;
  mavuLaunch(
      this,
      [](QPointer<MavuWatchParty> party, MavuListeningQueueAction what,
         QString id) -> QCoro::Task<> {
        if (!party) co_return;
        auto changing = party->updateListeningQueue(what, false, id);
        co_await std::move(changing);
      }(_party, action, track),
      "listening queue change");
}

QStringList ListeningQueueSheet::rowTitles() const {
  QStringList out;
  for (const QLabel* label : _titles) out.append(label->text());
  return out;
}

// A hidden second line still adds an empty string, so the positions match those of rowTitles.
QStringList ListeningQueueSheet::rowDetails() const {
  QStringList out;
  for (const QLabel* label : _details) out.append(label->text());
  return out;
}
