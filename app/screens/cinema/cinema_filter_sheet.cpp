/*
 * Edits a private copy of the catalogue's filter values and hands it over on request. Each choice
 * writes to `_pending` and calls rebuild(), which sets the chips, genre, sort list and clear
 * button from it, so the controls never have to be kept in step with one another. The sort list is
 * made again each time because its choices depend on the chosen filter. Closing the sheet any
 * other way than by the show button emits nothing, and the pending values go unused.
 */
#include "screens/cinema/cinema_filter_sheet.h"

#include <QtCore/QSignalBlocker>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "l10n/mavu_text.h"
#include "screens/cinema/cinema_genre_picker.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_form_widgets.h"

namespace {

QLabel* plainTextLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

CinemaFilterSheet::CinemaFilterSheet(Values current, QList<MavuCinemaGenre> genres,
                                     bool searchHadText, QWidget* parent)
    : QWidget(parent), _pending(std::move(current)), _searchHadText(searchHadText) {
  setObjectName(QStringLiteral("cinemaFilterSheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 8, 18, 18);
  column->setSpacing(12);
  auto* title = plainTextLabel(mavuBrowseText(QStringLiteral("Фильтры каталога")), this);
  column->addWidget(title);
  auto* subtitle = plainTextLabel(mavuBrowseText(QStringLiteral("Подборка и доступ")), this);
  column->addWidget(subtitle);
  mavuOnThemeChange(this, [title, subtitle] {
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 20px; font-weight: 800;")
                             .arg(MavuColors::text().name()));
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(CinemaColors::muted().name()));
  });

  auto* chips = new QHBoxLayout;
  chips->setSpacing(8);
  for (const QString& filter : mavuCinemaFilters()) {
    auto* chip = new MavuChip(mavuBrowseText(mavuCinemaFilterLabel(filter)), this);
    chip->setObjectName(QStringLiteral("cinemaSheetFilter"));
    chip->setCheckable(true);
    // A click on a checkable chip flips its own check first; rebuild() then restores it from
    // `_pending`, so clicking the chosen chip again leaves it chosen.
    connect(chip, &MavuChip::clicked, this, [this, filter] {
      _pending.filter = filter;
      rebuild();
    });
    chips->addWidget(chip);
    _filters.append(chip);
  }
  chips->addStretch(1);
  column->addLayout(chips);

  // Without a genre list there is no genre to choose.
  if (!genres.isEmpty()) {
    _genre = new CinemaGenrePicker(this);
    _genre->setObjectName(QStringLiteral("cinemaSheetGenre"));
    // Id 0 stands for all genres and equals the default of `Values::genreId`, so clearing the
    // choice selects this entry.
    QList<CinemaGenrePicker::Option> options{{0, mavuBrowseText(QStringLiteral("Все жанры"))}};
    for (const MavuCinemaGenre& genre : genres) options.append({genre.id, genre.name});
    _genre->setOptions(std::move(options));
    connect(_genre, &CinemaGenrePicker::picked, this, [this](qint64 id) {
      // A pick that arrives after the sheet has closed, or before it was opened, is dropped.
      if (!_sheet || !_sheet->isOpen()) return;
      _pending.genreId = id;
      rebuild();
    });
    column->addWidget(_genre);
  }

  column->addWidget(plainTextLabel(mavuBrowseText(QStringLiteral("Сортировка")), this));
  _sort = new QComboBox(this);
  _sort->setObjectName(QStringLiteral("cinemaSheetSort"));
  _sort->setAccessibleName(mavuBrowseText(QStringLiteral("Сортировка")));
  // `activated` fires for the user's choice only, not for the index set in rebuild(). The item's
  // data is read first, because rebuild() empties the list.
  connect(_sort, &QComboBox::activated, this, [this](int index) {
    _pending.sort = _sort->itemData(index).toString();
    rebuild();
  });
  column->addWidget(_sort);

  _show = new MavuButton(mavuBrowseText(QStringLiteral("Показать результаты")),
                         MavuButton::Kind::Filled, this);
  _show->setObjectName(QStringLiteral("cinemaSheetShow"));
  connect(_show, &QPushButton::clicked, this, [this] {
    // Copied before closing, so the receivers get the values as they stood at the click. The sheet
    // is deleted through deleteLater(), which leaves time to emit after close().
    const Values values = _pending;
    if (_sheet) _sheet->close();
    Q_EMIT applied(values);
  });
  column->addWidget(_show);
  _clear = mavuTextButton(mavuBrowseText(QStringLiteral("Очистить выбор")));
  _clear->setObjectName(QStringLiteral("cinemaSheetClear"));
  connect(_clear, &QPushButton::clicked, this, [this] {
    // Resets the pending values only; the catalogue learns of it when the show button is pressed.
    _pending = Values{};
    rebuild();
  });
  column->addWidget(_clear, 0, Qt::AlignHCenter);
  rebuild();
  mavuTabInReadingOrder(this);
}

MavuBottomSheet* CinemaFilterSheet::open(QWidget* anchor) {
  auto* sheet = new MavuBottomSheet(this, anchor);
  sheet->setObjectName(QStringLiteral("cinemaFilterBottomSheet"));
  // Set before opening, since the genre handler checks it; as a QPointer it turns null when the
  // sheet is deleted.
  _sheet = sheet;
  connect(sheet, &MavuBottomSheet::closed, sheet, &QObject::deleteLater);
  sheet->open();
  if (!_filters.isEmpty()) _filters.first()->setFocus(Qt::OtherFocusReason);
  return sheet;
}

void CinemaFilterSheet::rebuild() {
  // Chips are matched to filters by position, so this relies on mavuCinemaFilters() giving the
  // same order as when the constructor made them.
  const QStringList filters = mavuCinemaFilters();
  for (qsizetype i = 0; i < _filters.size(); ++i) {
    _filters[i]->setChecked(filters.at(i) == _pending.filter);
  }
  if (_genre) _genre->setSelected(_pending.genreId);
  // Clearing and refilling would otherwise send index changes for states nobody chose.
  const QSignalBlocker blocker(_sort);
  _sort->clear();
  for (const auto& [value, label] :
       mavuCinemaSortChoices(_pending.filter, _searchHadText, _pending.sort)) {
    _sort->addItem(mavuBrowseText(label), value);
  }
  // findData() gives -1 when the sort is not among the choices; max() turns that into 0, the first
  // entry.
  _sort->setCurrentIndex(std::max(0, _sort->findData(_pending.sort)));
  // Enabled as soon as the filter, the sort or the genre differs from its default.
  _clear->setEnabled(_pending != Values{});
}
