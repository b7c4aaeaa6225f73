/*
 * Keeps the full track list untouched and shows a filtered view of it as one button per match.
 * Typing and setSearch() share one path: the new text is stored in _search, then rebuild() throws
 * the rows away and makes them again from visibleTracks(). The scroll area and the "nothing found"
 * label take turns in the same space. A click on a row leaves through chosen().
 */
#include "widgets/studio/studio_source_picker.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "theme/mavu_theme.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_text_field.h"

StudioSourcePicker::StudioSourcePicker(QList<MavuTrackRecord> tracks, QWidget* parent)
    : QWidget(parent),
      _tracks(std::move(tracks)),
      _field(new MavuTextField(QString(), this)),
      _list(new QVBoxLayout),
      _scroll(new QScrollArea(this)),
      _empty(new QLabel(QStringLiteral("Песни не найдены"), this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 8, 20, 12);
  column->setSpacing(8);
  auto* title = new QLabel(QStringLiteral("Песня-основа"), this);
  QFont font = mavuTheme().text.titleLarge.font();
  font.setBold(true);
  title->setFont(font);
  column->addWidget(title);
  auto* note = new QLabel(QStringLiteral("Новая версия сохранится отдельным треком."), this);
  note->setWordWrap(true);
  column->addWidget(note);
  _field->setHint(QStringLiteral("Название или исполнитель"));
  _field->setLeadingIcon(QStringLiteral("search"));
  _field->lineEdit()->setAccessibleName(QStringLiteral("Название или исполнитель"));
  // textEdited reports the user's edits only, so text set by code does not come back through this
  // connection.
  connect(_field->lineEdit(), &QLineEdit::textEdited, this, &StudioSourcePicker::setSearch);
  column->addWidget(_field);
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  auto* rows = new QWidget(_scroll);
  // The layout was created without a parent; this call gives it an owner. It has to be in place
  // before setWidget(), or the rows would not show.
  rows->setLayout(_list);
  _list->setContentsMargins(0, 0, 0, 0);
  _list->setSpacing(2);
  _scroll->setWidget(rows);
  column->addWidget(_scroll, 1);
  _empty->setAlignment(Qt::AlignCenter);
  column->addWidget(_empty, 1);
  rebuild();
}

QString StudioSourcePicker::titleOf(const MavuTrackRecord& track) {
  const QString title = track.titleText().value_or(QString());
  return title.isEmpty() ? track.nameText().value_or(QString()) : title;
}

QString StudioSourcePicker::artistOf(const MavuTrackRecord& track) {
  return track.artistText().value_or(QString());
}

// The search is one unsplit, untrimmed piece of text. For the title "Snow" and the artist "Sezon"
// the haystack is "snow sezon": "w sez" matches, "sezon snow" does not.
bool StudioSourcePicker::matches(const MavuTrackRecord& track, const QString& search) {
  if (search.isEmpty()) return true;
  const QString haystack = (titleOf(track) + QLatin1Char(' ') + artistOf(track)).toLower();
  return haystack.contains(search.toLower());
}

void StudioSourcePicker::setSearch(const QString& search) {
  if (search == _search) return;
  _search = search;
  // _search is already updated here, so a nested call with the same text would stop at the first
  // check.
  if (_field->text() != search) _field->setText(search);
  rebuild();
}

QList<MavuTrackRecord> StudioSourcePicker::visibleTracks() const {
  QList<MavuTrackRecord> visible;
  for (const MavuTrackRecord& track : _tracks) {
    if (matches(track, _search)) visible.append(track);
  }
  return visible;
}

void StudioSourcePicker::rebuild() {
  // Rebuilt from the search field's edits, never from a row's own click.
  while (QLayoutItem* item = _list->takeAt(0)) {
    // Deleting a layout item leaves its widget alive, so both are deleted, the widget first while
    // the item can still name it. The trailing stretch has no widget, and deleting null does
    // nothing.
    delete item->widget();
    delete item;
  }
  const QList<MavuTrackRecord> visible = visibleTracks();
  const QColor ink = mavuTheme().scheme.onSurface;
  for (const MavuTrackRecord& track : visible) {
    QString title = titleOf(track);
    if (title.isEmpty()) title = QStringLiteral("Песня");
    QString artist = artistOf(track);
    if (artist.isEmpty()) artist = QStringLiteral("Mavu");
    auto* row = new QPushButton(mavuIcon(QStringLiteral("music_note"), ink),
                                title + QLatin1Char('\n') + artist);
    row->setFlat(true);
    row->setAccessibleName(title + QStringLiteral(", ") + artist);
    row->setStyleSheet(QStringLiteral("text-align: left; padding: 8px;"));
    // The track is captured by value because the visible list is gone by the time of a click.
    connect(row, &QPushButton::clicked, this, [this, track] { Q_EMIT chosen(track); });
    _list->addWidget(row);
  }
  // Takes the spare height, so a few rows stay at the top.
  _list->addStretch(1);
  _empty->setVisible(visible.isEmpty());
  _scroll->setVisible(!visible.isEmpty());
}
