/*
 * Shows a checkable list of tracks for one playlist and reports when the choice is saved. The
 * widgets hold no choice of their own: a tick or a typed search goes into _state, whose changed
 * signal runs rebuild, which refills the list from _state. The save button applies the choice
 * through _state and then emits saved, on which the coroutine at the end closes the sheet and
 * shows a message. The coroutine itself waits for the closing, not for a save.
 */
#include "screens/music/mavu_music_track_choice_sheet.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "l10n/mavu_text.h"
#include "screens/music/mavu_music_sheet.h"
#include "screens/music/mavu_music_texts.h"
#include "services/music/mavu_music_player.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_text_field.h"

namespace {
// Holds the track's id on each item, since a row number here counts only the matches and shifts
// with the search.
constexpr int kIdRole = Qt::UserRole + 1;
}  // namespace

MavuMusicTrackChoiceSheet::MavuMusicTrackChoiceSheet(MavuMusicPlayer& player, QString playlist,
                                                     QWidget* parent)
    : QWidget(parent), _state(player, std::move(playlist)) {
  setObjectName(QStringLiteral("musicTrackChoice"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 8, 16, 12);
  column->setSpacing(8);
  auto* title = mavuMusicPlainLabel(QStringLiteral("trackChoiceTitle"), true);
  title->setText(mavuMusicText(QStringLiteral("Добавить треки")));
  column->addWidget(title);
  _count = mavuMusicPlainLabel(QStringLiteral("trackChoiceCount"));
  column->addWidget(_count);
  _search = new MavuTextField(mavuBrowseText(QStringLiteral("Поиск по трекам и исполнителям")));
  _search->setObjectName(QStringLiteral("trackChoiceSearch"));
  _search->setLeadingIcon(QStringLiteral("search"));
  connect(_search, &MavuTextField::textChanged, &_state, &MavuMusicTrackChoiceState::setSearch);
  column->addWidget(_search);
  _list = new QListWidget;
  _list->setObjectName(QStringLiteral("trackChoiceList"));
  _list->setFrameShape(QFrame::NoFrame);
  mavuMusicSheetSurface(_list);
  // itemChanged reports a change of any item data, not only of the tick, and toggle flips whatever
  // it finds. So the box is compared with the state first, and an id whose box already agrees is
  // left alone.
  connect(_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (_filling) return;
    const QString id = item->data(kIdRole).toString();
    if ((item->checkState() == Qt::Checked) != _state.isSelected(id)) _state.toggle(id);
  });
  // Activating a row flips the state only; its box follows when rebuild sets it from the state.
  connect(_list, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { _state.toggle(item->data(kIdRole).toString()); });
  column->addWidget(_list, 1);
  _empty = mavuMusicPlainLabel(QStringLiteral("trackChoiceEmpty"));
  _empty->setAlignment(Qt::AlignCenter);
  _empty->setText(mavuMusicText(QStringLiteral("Подходящих треков пока нет")));
  column->addWidget(_empty, 1);
  _save = new MavuButton(mavuMusicText(QStringLiteral("Сохранить изменения")),
                         MavuButton::Kind::Filled);
  _save->setObjectName(QStringLiteral("trackChoiceSave"));
  _save->setIcon(mavuIcon(QStringLiteral("check"), Qt::white));
  // The choice is applied before saved goes out, because the receiver closes the sheet.
  connect(_save, &QAbstractButton::clicked, this, [this] {
    _state.save();
    Q_EMIT saved();
  });
  column->addWidget(_save);
  connect(&_state, &MavuMusicTrackChoiceState::changed, this, &MavuMusicTrackChoiceSheet::rebuild);
  mavuOnThemeChange(this, [this] {
    _count->setStyleSheet(
        QStringLiteral("color: %1;").arg(MavuColors::muted().name(QColor::HexArgb)));
  });
  mavuTabInReadingOrder(this);
  // The connection to changed serves later changes only, so the first fill is made here.
  rebuild();
}

void MavuMusicTrackChoiceSheet::rebuild() {
  _count->setText(mavuMusicText(QStringLiteral("В плейлисте выбрано: ")) +
                  QString::number(_state.selectedCount()));
  const QList<MavuTrackEntry> matching = _state.matching();
  // Until the flag is reset, itemChanged is ignored, so the refill is not taken for a user's tick
  // that would toggle the state and start another rebuild.
  _filling = true;
  // clear() drops the current row, so its position is kept, not its track: with row 5 current and
  // 8 matches, row 5 is current again; with 3 matches none is restored.
  const int row = _list->currentRow();
  _list->clear();
  for (const MavuTrackEntry& entry : matching) {
    const QString id = entry.track.id();
    auto* item = new QListWidgetItem(MavuMusicTabState::song(entry.track) + QStringLiteral("\n") +
                                     MavuMusicTabState::artist(entry.track));
    item->setData(kIdRole, id);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(_state.isSelected(id) ? Qt::Checked : Qt::Unchecked);
    _list->addItem(item);
  }
  if (row >= 0 && row < _list->count()) _list->setCurrentRow(row);
  _filling = false;
  // The list and the empty text have the same stretch, and exactly one of them is visible.
  _list->setVisible(!matching.isEmpty());
  _empty->setVisible(matching.isEmpty());
}

QCoro::Task<> mavuEditPlaylistTracks(QWidget* context, MavuMusicPlayer& player, QString playlist) {
  // The context may be destroyed while the sheet is open; the weak pointer then makes the handler
  // skip the message.
  QPointer<QWidget> owner(context);
  auto* content = new MavuMusicTrackChoiceSheet(player, std::move(playlist));
  QPointer<MavuBottomSheet> sheet = mavuOpenMusicSheet(context, player, content, 0.86, 720);
  QObject::connect(content, &MavuMusicTrackChoiceSheet::saved, sheet, [sheet, owner] {
    if (sheet) sheet->close();
    if (owner)
      MavuSnackBar::show(owner, mavuMusicText(QStringLiteral("Состав плейлиста обновлён")));
  });
  auto closing = mavuMusicSheetClosed(sheet);
  co_await std::move(closing);
}
