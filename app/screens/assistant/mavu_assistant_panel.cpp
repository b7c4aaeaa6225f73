#include "screens/assistant/mavu_assistant_panel.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <memory>

#include "base/mavu_launch.h"
#include "screens/assistant/mavu_assistant_panel_state.h"
#include "screens/assistant/mavu_assistant_row.h"
#include "screens/assistant/mavu_assistant_texts.h"
#include "screens/assistant/mavu_voice_picker.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_live_region.h"
#include "widgets/common/mavu_snack_bar.h"

MavuAssistantPanel::MavuAssistantPanel(MavuAssistantPanelState* state, QWidget* parent)
    : QWidget(parent), _state(state) {
  setObjectName(QStringLiteral("assistantPanel"));
  _state->setParent(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 8, 20, 20);
  column->setSpacing(12);
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("assistantHeader"));
  auto* cardColumn = new QVBoxLayout(card);
  cardColumn->setContentsMargins(0, 0, 0, 0);
  cardColumn->setSpacing(4);
  _title = new QLabel(mavuAssistantText(QStringLiteral("Маву")));
  QFont titleFont = _title->font();
  titleFont.setPixelSize(20);
  titleFont.setBold(true);
  _title->setFont(titleFont);
  cardColumn->addWidget(_title);
  _status = new QLabel;
  _status->setObjectName(QStringLiteral("assistantStatus"));
  _status->setTextFormat(Qt::PlainText);
  _status->setWordWrap(true);
  cardColumn->addWidget(_status);
  column->addWidget(card);
  _voice = new MavuAssistantRow(
      QStringLiteral("record_voice_over"), mavuAssistantText(QStringLiteral("Голос Mavu")),
      mavuAssistantText(
          QStringLiteral("Выбрать голос, послушать образец или настроить офлайн-голоса.")));
  _voice->setObjectName(QStringLiteral("assistantVoice"));
  column->addWidget(_voice);
  auto* buttons = new QHBoxLayout;
  _tour = new MavuButton(mavuAssistantText(QStringLiteral("Обучение")));
  _tour->setObjectName(QStringLiteral("assistantTour"));
  buttons->addWidget(_tour);
  buttons->addStretch(1);
  column->addLayout(buttons);
  column->addStretch(1);

  // The text column is a live region: screen readers hear its changes.
  mavuAnnounce(_status, mavuAssistantText(QStringLiteral("Голосовой помощник")));
  _status->setText(mavuAssistantText(QStringLiteral("Голосовой помощник")));
  setTabOrder(_voice, _tour);

  connect(_voice, &QAbstractButton::clicked, this,
          [this] { mavuLaunch(_state, _state->openVoicePicker(), "Voice picker"); });
  connect(_tour, &QAbstractButton::clicked, _state, &MavuAssistantPanelState::startTour);
  connect(_state, &MavuAssistantPanelState::notice, this,
          [this](const QString& text) { MavuSnackBar::show(this, text); });
  connect(_state, &MavuAssistantPanelState::pickerReady, this,
          [this](MavuVoicePickerState* picker) {
            MavuBottomSheet* sheet = showMavuVoicePicker(this, picker);
            // Focus comes back to the row that opened the picker.
            connect(sheet, &MavuBottomSheet::closed, _voice,
                    [this] { _voice->setFocus(Qt::OtherFocusReason); });
            Q_EMIT pickerOpened(sheet);
          });
  const auto restyle = [this] {
    for (QLabel* label : {_title, _status}) {
      QPalette palette = label->palette();
      palette.setColor(QPalette::WindowText,
                       label == _title ? MavuColors::text() : MavuColors::muted());
      label->setPalette(palette);
    }
    _tour->setIcon(mavuIcon(QStringLiteral("menu_book"), MavuColors::primary()));
    update();
  };
  restyle();
  mavuOnThemeChange(this, restyle);
}

MavuAssistantPanel::~MavuAssistantPanel() { _state->stop(); }

void MavuAssistantPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), MavuColors::card());
}

MavuBottomSheet* showMavuAssistantPanel(QWidget* anchor, MavuTourVoice& voice,
                                        std::function<void()> onTour) {
  // The sheet closes before the tour starts.
  auto sheetRef = std::make_shared<QPointer<MavuBottomSheet>>();
  auto* state = new MavuAssistantPanelState(voice, [sheetRef, onTour = std::move(onTour)] {
    if (*sheetRef) (*sheetRef)->close();
    if (onTour) onTour();
  });
  auto* panel = new MavuAssistantPanel(state);
  auto* sheet = new MavuBottomSheet(panel, anchor);
  sheet->setObjectName(QStringLiteral("assistantSheet"));
  *sheetRef = sheet;
  QObject::connect(sheet, &MavuBottomSheet::closed, sheet, &QObject::deleteLater);
  sheet->open();
  panel->findChild<MavuAssistantRow*>(QStringLiteral("assistantVoice"))
      ->setFocus(Qt::OtherFocusReason);
  return sheet;
}
