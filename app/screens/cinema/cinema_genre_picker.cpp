/*
 * Draws the genre field as one painted card and, on a click, builds a bottom sheet with a search
 * line and one checkable button per option. Label, accessible name and preferred width all derive
 * from the option list and the chosen id, so both setters refresh them together. Choosing a row
 * closes the sheet, stores the id and then emits picked(), while a call to setSelected() from
 * outside emits nothing. Searching hides or shows rows built at opening and makes no new ones.
 */
#include "screens/cinema/cinema_genre_picker.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <memory>

#include "l10n/mavu_text.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_text_field.h"

CinemaGenrePicker::CinemaGenrePicker(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("cinemaGenre"));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [this] { openSheet(); });
}

void CinemaGenrePicker::setOptions(QList<Option> options) {
  _options = std::move(options);
  setAccessibleName(label());
  updateGeometry();
  update();
}

void CinemaGenrePicker::setSelected(qint64 id) {
  // The id is kept even when no option has it; label() then falls back to the first option, and a
  // later setOptions() that brings the id makes its label appear.
  _selected = id;
  setAccessibleName(label());
  updateGeometry();
  update();
}

QString CinemaGenrePicker::label() const {
  for (const Option& option : _options) {
    if (option.first == _selected) return option.second;
  }
  // With no options at all the card still needs a text, so the general label is used.
  return _options.isEmpty() ? mavuBrowseText("Все жанры") : _options.first().second;
}

QList<CinemaGenrePicker::Option> CinemaGenrePicker::matching(const QList<Option>& options,
                                                             const QString& text) {
  // Both sides are lowered before comparing: " ДРА " becomes "дра" and finds "Драма". Blank text
  // becomes empty, which every label contains, so the whole list comes back in its order.
  const QString wanted = text.trimmed().toLower();
  QList<Option> found;
  for (const Option& option : options) {
    if (option.second.toLower().contains(wanted)) found.append(option);
  }
  return found;
}

QSize CinemaGenrePicker::sizeHint() const {
  const QFontMetrics metrics(font());
  // The fixed parts add up to 84 px beside the label. Height is the font's plus 20 but at least
  // 40, so a 24 px font gives 44 and a 17 px one gives 40.
  return {metrics.horizontalAdvance(label()) + 16 + 20 + 8 + 8 + 20 + 12,
          std::max(40, metrics.height() + 20)};
}

void CinemaGenrePicker::paintEvent(QPaintEvent*) {
  // One card: icon, label and the expand mark share its background.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts a 1 px outline on whole pixels and keeps it inside the widget.
  const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(
      QPen(hasFocus() ? CinemaColors::accent() : MavuColors::outline(), hasFocus() ? 2 : 1));
  painter.setBrush(MavuColors::card2());
  painter.drawRoundedRect(card, 12, 12);
  const qreal middle = height() / 2.0;
  mavuPaintIcon(painter, QRectF(12, middle - 10, 20, 20), QStringLiteral("category"),
                CinemaColors::accent());
  painter.setPen(MavuColors::text());
  // The text starts after the 12 px margin, the 20 px icon and an 8 px gap. At a width of 200 it
  // runs from 40 to 168, and the expand mark begins at 170.
  const QRect text(40, 0, width() - 40 - 32, height());
  painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(label(), Qt::ElideRight, text.width()));
  mavuPaintIcon(painter, QRectF(width() - 30, middle - 10, 20, 20), QStringLiteral("expand_more"),
                CinemaColors::muted());
}

MavuBottomSheet* CinemaGenrePicker::openSheet() {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("cinemaGenreSheet"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 8, 16, 16);
  auto* title = new QLabel(mavuBrowseText("Выберите жанр"), content);
  title->setTextFormat(Qt::PlainText);
  title->setStyleSheet(QStringLiteral("color: %1; font-size: 19px; font-weight: 800;")
                           .arg(MavuColors::text().name()));
  column->addWidget(title);
  auto* search = new MavuTextField(QString(), content);
  search->setObjectName(QStringLiteral("cinemaGenreSearch"));
  search->setHint(mavuBrowseText("Поиск жанра"));
  search->setLeadingIcon(QStringLiteral("search"));
  column->addWidget(search);
  auto* none = new QLabel(mavuBrowseText("Жанры не найдены"), content);
  none->setObjectName(QStringLiteral("cinemaGenreNone"));
  none->setTextFormat(Qt::PlainText);
  none->setStyleSheet(QStringLiteral("color: %1;").arg(CinemaColors::muted().name()));
  column->addWidget(none);
  auto* scroll = new QScrollArea(content);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* list = new QWidget(scroll);
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(2);
  scroll->setWidget(list);
  column->addWidget(scroll, 1);

  auto* sheet = new MavuBottomSheet(content, this);
  sheet->setObjectName(QStringLiteral("cinemaGenrePickerSheet"));
  sheet->setHeightFraction(0.78);
  // The guarded pointer turns null by itself once the closed sheet is deleted.
  _sheet = sheet;
  QList<QPushButton*> buttons;
  for (const Option& option : _options) {
    auto* row = new QPushButton(option.second, list);
    row->setObjectName(QStringLiteral("cinemaGenreOption"));
    // The filter finds a row's option by this id, not by its text.
    row->setProperty("genreId", option.first);
    row->setFlat(true);
    row->setCheckable(true);
    row->setChecked(option.first == _selected);
    if (option.first == _selected)
      row->setIcon(mavuIcon(QStringLiteral("check"), CinemaColors::accent()));
    // The reversed direction moves the check icon to the right of the label.
    row->setLayoutDirection(Qt::RightToLeft);
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px 12px; "
                                      "border-radius: 10px; color: %1; }"
                                      "QPushButton:checked { background: %2; font-weight: 800; }"
                                      "QPushButton:focus { border: 2px solid %3; }")
                           .arg(MavuColors::text().name(), CinemaColors::control().name(),
                                CinemaColors::accent().name()));
    // The sheet is the context, so the connection ends with it. The id is stored before the signal
    // goes out, so a receiver that reads selected() gets the new one.
    connect(row, &QPushButton::clicked, sheet, [this, sheet, id = option.first] {
      sheet->close();
      setSelected(id);
      Q_EMIT picked(id);
    });
    rows->addWidget(row);
    buttons.append(row);
  }
  rows->addStretch(1);
  // The buttons and the label are captured by value because the filter runs long after this method
  // has returned.
  const auto filter = [this, buttons, none](const QString& text) {
    const QList<Option> shown = matching(_options, text);
    for (QPushButton* row : buttons) {
      const qint64 id = row->property("genreId").toLongLong();
      row->setVisible(std::any_of(shown.begin(), shown.end(),
                                  [id](const Option& option) { return option.first == id; }));
    }
    none->setVisible(shown.isEmpty());
  };
  // A first run with empty text shows all rows and hides the "none" line, unless there are no
  // options.
  filter(QString());
  connect(search, &MavuTextField::textChanged, sheet, filter);
  // Deletion waits for the event loop, since a row's own click handler may be what closes the
  // sheet.
  connect(sheet, &MavuBottomSheet::closed, sheet, &QObject::deleteLater);
  mavuTabInReadingOrder(content);
  sheet->open();
  search->lineEdit()->setFocus(Qt::OtherFocusReason);
  return sheet;
}
