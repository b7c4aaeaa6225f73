/*
 * Shows the voices in a bottom sheet and passes clicks back to a state object. The picker keeps no
 * voice data of its own: a click launches a coroutine on the state, and the state's changed signal
 * leads to rebuild(), which discards the rows and makes them again from what the state then holds.
 * Because rows don't survive that, keyboard focus and the tab chain are put back by hand. The
 * opening function wraps the picker in a sheet that closes once a voice is chosen.
 */
#include "screens/assistant/mavu_voice_picker.h"

#include <QtGui/QPainter>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/assistant/mavu_assistant_row.h"
#include "screens/assistant/mavu_assistant_texts.h"
#include "screens/assistant/mavu_voice_picker_state.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

QLabel* textLabel(int pixels, bool bold) {
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QFont font = label->font();
  font.setPixelSize(pixels);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

void colour(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

}  // namespace

MavuVoicePicker::MavuVoicePicker(MavuVoicePickerState* state, QWidget* parent)
    : QWidget(parent), _state(state) {
  setObjectName(QStringLiteral("voicePicker"));
  // The picker becomes the state's owner: the state must be a heap object, and it is deleted
  // together with the picker.
  _state->setParent(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 8, 20, 16);
  column->setSpacing(10);
  _title = textLabel(19, true);
  _title->setText(mavuAssistantText(QStringLiteral("Голоса Mavu")));
  column->addWidget(_title);
  _intro = textLabel(13, false);
  _intro->setText(mavuAssistantText(
      QStringLiteral("Выберите голос и нажмите на значок ▶ для прослушивания. Озвучка "
                     "выполняется на этом устройстве.")));
  column->addWidget(_intro);
  _progress = new QProgressBar;
  _progress->setObjectName(QStringLiteral("voicePickerProgress"));
  // An equal minimum and maximum put the bar into its busy animation, which shows activity without
  // a percentage.
  _progress->setRange(0, 0);
  _progress->setTextVisible(false);
  _progress->setFixedHeight(4);
  column->addWidget(_progress);
  _empty = textLabel(14, false);
  _empty->setObjectName(QStringLiteral("voicePickerEmpty"));
  _empty->setAlignment(Qt::AlignCenter);
  _empty->setText(
      mavuAssistantText(QStringLiteral("На этом компьютере не найден русский голос. Установите "
                                       "русский голос espeak-ng (пакет espeak-ng-data).")));
  column->addWidget(_empty, 1);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("voicePickerList"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The rows are the stops, not the area around them.
  scroll->setFocusPolicy(Qt::NoFocus);
  _rows = new QWidget;
  _rows->setAutoFillBackground(false);
  _rowLayout = new QVBoxLayout(_rows);
  _rowLayout->setContentsMargins(0, 0, 0, 0);
  _rowLayout->setSpacing(0);
  scroll->setWidget(_rows);
  scroll->viewport()->setAutoFillBackground(false);
  column->addWidget(scroll, 1);
  _refresh = new MavuButton(mavuAssistantText(QStringLiteral("Обновить список")),
                            MavuButton::Kind::Filled);
  _refresh->setObjectName(QStringLiteral("voicePickerRefresh"));
  column->addWidget(_refresh);
  connect(_refresh, &QAbstractButton::clicked, this,
          [this] { mavuLaunch(_state, _state->refresh(), "Voice list refresh"); });
  connect(_state, &MavuVoicePickerState::changed, this, &MavuVoicePicker::rebuild);
  const auto restyle = [this] {
    colour(_title, MavuColors::text());
    colour(_intro, MavuColors::muted());
    colour(_empty, MavuColors::muted());
    _refresh->setIcon(mavuIcon(QStringLiteral("refresh"), Qt::white));
    update();
  };
  restyle();
  mavuOnThemeChange(this, restyle);
  // The changed signal tells only of later changes, so what the state already holds is drawn here
  // once.
  rebuild();
}

void MavuVoicePicker::rebuild() {
  const bool refreshing = _state->refreshing();
  const QList<QVariantMap>& voices = _state->voices();
  _progress->setVisible(refreshing);
  _refresh->setEnabled(!refreshing);
  _empty->setVisible(voices.isEmpty());
  // setWidget() put the rows inside the scroll area's viewport, so two parents up is the scroll
  // area itself. It and the empty notice are shown in turn, never together.
  _rows->parentWidget()->parentWidget()->setVisible(!voices.isEmpty());
  QWidget* focused = focusWidget();
  // Rows store their index plus one, because a missing property reads as 0. Focus on the third row
  // gives 3 - 1 = 2, while focus on the refresh button gives 0 - 1 = -1, which matches no row
  // below. This must be read before the old rows are deleted.
  const int focusedRow = focused ? focused->property("voiceRow").toInt() - 1 : -1;
  const bool focusedPlay = focused && focused->property("voicePlay").toBool();
  // takeAt() hands over the layout item but doesn't delete its widget, so both are deleted. The
  // closing stretch has no widget, and deleting null does nothing.
  while (QLayoutItem* item = _rowLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  QWidget* again = nullptr;
  for (int i = 0; i < voices.size(); ++i) {
    const QVariantMap& voice = voices.at(i);
    if (i > 0) {
      auto* line = new QFrame;
      line->setFixedHeight(1);
      line->setAutoFillBackground(true);
      QPalette palette = line->palette();
      palette.setColor(QPalette::Window, mavuTheme().divider);
      line->setPalette(palette);
      _rowLayout->addWidget(line);
    }
    auto* holder = new QWidget;
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    auto* row = new MavuAssistantRow(
        MavuVoicePickerState::isRussian(voice) ? QStringLiteral("record_voice_over")
                                               : QStringLiteral("translate"),
        MavuVoicePickerState::title(voice, voices), MavuVoicePickerState::subtitle(voice));
    row->setObjectName(QStringLiteral("voiceRow"));
    row->setProperty("voiceRow", i + 1);
    row->setMarked(_state->isSelected(voice));
    row->setEnabled(!refreshing);
    auto* play = new MavuIconButton(QStringLiteral("play_arrow"),
                                    mavuAssistantText(QStringLiteral("Прослушать голос")));
    play->setObjectName(QStringLiteral("voicePlay"));
    play->setProperty("voiceRow", i + 1);
    play->setProperty("voicePlay", true);
    play->setEnabled(!refreshing);
    // The voice is captured by value: the loop's reference points into the state's list, which may
    // have changed by the time of the click.
    connect(row, &QAbstractButton::clicked, this,
            [this, voice] { mavuLaunch(_state, _state->select(voice), "Voice choice"); });
    connect(play, &QAbstractButton::clicked, this,
            [this, voice] { mavuLaunch(_state, _state->preview(voice), "Voice preview"); });
    line->addWidget(row, 1);
    line->addWidget(play);
    _rowLayout->addWidget(holder);
    // If the list got shorter, no index matches and focus is left alone: with row 4 focused before
    // and three voices now, i stops at 2.
    if (i == focusedRow) again = focusedPlay ? static_cast<QWidget*>(play) : row;
  }
  _rowLayout->addStretch(1);
  chainTabs();
  if (again && again->isEnabled()) again->setFocus(Qt::OtherFocusReason);
}

// Two voices give the order row, play, row, play, refresh. The new widgets would otherwise come
// after the older refresh button. The lookup relies on the object names and on each row sharing
// its parent with its own play button, so keep both when changing the row layout. With no voices
// nothing is chained.
void MavuVoicePicker::chainTabs() {
  // Rows, each with its play button, then the refresh button.
  QWidget* previous = nullptr;
  for (MavuAssistantRow* row : findChildren<MavuAssistantRow*>(QStringLiteral("voiceRow"))) {
    auto* play = row->parentWidget()->findChild<MavuIconButton*>(QStringLiteral("voicePlay"));
    if (previous) setTabOrder(previous, row);
    setTabOrder(row, play);
    previous = play;
  }
  if (previous) setTabOrder(previous, _refresh);
}

// The card colour is read at each paint, so the update() in the theme callback is enough to change
// it.
void MavuVoicePicker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), MavuColors::card());
}

// The sheet deletes itself after closing, so the returned pointer is good only until then. The
// state passes to the picker and must not be deleted by the caller.
MavuBottomSheet* showMavuVoicePicker(QWidget* anchor, MavuVoicePickerState* state) {
  auto* picker = new MavuVoicePicker(state);
  auto* sheet = new MavuBottomSheet(picker, anchor);
  sheet->setObjectName(QStringLiteral("voicePickerSheet"));
  sheet->setHeightFraction(0.78);
  QObject::connect(sheet, &MavuBottomSheet::closed, sheet, &QObject::deleteLater);
  QObject::connect(state, &MavuVoicePickerState::chosen, sheet, &MavuBottomSheet::close);
  QObject::connect(state, &MavuVoicePickerState::notice, sheet,
                   [picker](const QString& text) { MavuSnackBar::show(picker, text); });
  sheet->open();
  // The sheet took the picker into its panel: the chain is made again there.
  picker->chainTabs();
  if (auto* first = picker->findChild<MavuAssistantRow*>(QStringLiteral("voiceRow"))) {
    first->setFocus(Qt::OtherFocusReason);
  } else {
    // The constructor makes this button whether or not there are voices, so the lookup needs no
    // null check.
    picker->findChild<MavuButton*>(QStringLiteral("voicePickerRefresh"))
        ->setFocus(Qt::OtherFocusReason);
  }
  return sheet;
}
