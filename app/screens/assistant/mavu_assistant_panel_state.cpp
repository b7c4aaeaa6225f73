#include "screens/assistant/mavu_assistant_panel_state.h"

#include "screens/assistant/mavu_assistant_texts.h"
#include "screens/assistant/mavu_voice_picker_state.h"
#include "services/tour/mavu_tour_voice.h"

MavuAssistantPanelState::MavuAssistantPanelState(MavuTourVoice& voice, std::function<void()> onTour,
                                                 QObject* parent)
    : QObject(parent), _voice(&voice), _onTour(std::move(onTour)) {}

QCoro::Task<void> MavuAssistantPanelState::openVoicePicker() {
  // A second tap while the list loads opens no second picker.
  if (!_voice || _loading || !_shown) co_return;
  QPointer<MavuAssistantPanelState> self(this);
  _loading = true;
  auto loading = MavuVoicePickerState::load(*_voice);
  std::optional<MavuVoiceList> list = co_await std::move(loading);
  if (!self) co_return;
  _loading = false;
  if (!_shown) co_return;
  if (!list || !_voice) {
    Q_EMIT notice(mavuAssistantText(QStringLiteral("Не удалось загрузить список голосов.")));
    co_return;
  }
  auto* picker = new MavuVoicePickerState(*_voice, std::move(*list), this);
  connect(picker, &MavuVoicePickerState::chosen, this, [this](const QString& name) {
    if (_shown) {
      Q_EMIT notice(mavuAssistantText(QStringLiteral("Выбран голос ")) + name +
                    QStringLiteral("."));
    }
  });
  Q_EMIT pickerReady(picker);
}

void MavuAssistantPanelState::startTour() {
  if (_onTour) _onTour();
}
