/*
 * Keeps the device voices and the chosen id, and runs choosing, playing and reloading as
 * coroutines on a MavuTourVoice. Results come back as signals: changed once the choice, the list
 * or the busy flag has moved, notice for a failed choice or reload, chosen after a successful
 * choice. While _refreshing is set, new requests return at once. The static helpers at the end
 * turn a voice map into the texts of a row.
 */
#include "screens/assistant/mavu_voice_picker_state.h"

#include "screens/assistant/mavu_assistant_texts.h"
#include "services/tour/mavu_tour_voice.h"

namespace {

QString text(const QVariantMap& voice, const char* key) {
  return voice.value(QString::fromLatin1(key)).toString();
}

}  // namespace

MavuVoicePickerState::MavuVoicePickerState(MavuTourVoice& voice, MavuVoiceList list,
                                           QObject* parent)
    : QObject(parent), _voice(&voice), _list(std::move(list)) {}

QCoro::Task<std::optional<MavuVoiceList>> MavuVoicePickerState::load(MavuTourVoice& voice) {
  QPointer<MavuTourVoice> guard(&voice);
  MavuVoiceList list;
  try {
    auto listing = voice.availableLocalVoices();
    list.voices = co_await std::move(listing);
    // The voice may be destroyed during the first wait, so it is tested before its second call;
    // after that call it is not touched again.
    if (!guard) co_return std::nullopt;
    auto choice = voice.selectedVoiceId();
    list.selectedId = co_await std::move(choice);
  } catch (...) {
    co_return std::nullopt;
  }
  co_return list;
}

bool MavuVoicePickerState::isSelected(const QVariantMap& voice) const {
  return _list.selectedId && MavuTourVoice::voiceId(voice) == *_list.selectedId;
}

// The map is taken by value because it is read again after the wait, when the caller's copy may be
// gone.
QCoro::Task<void> MavuVoicePickerState::select(QVariantMap voice) {
  if (_refreshing || !_voice) co_return;
  QPointer<MavuVoicePickerState> self(this);
  bool ok = true;
  try {
    auto choosing = _voice->selectVoice(voice);
    co_await std::move(choosing);
  } catch (...) {
    ok = false;
  }
  if (!self) co_return;
  if (!ok) {
    Q_EMIT notice(mavuAssistantText(QStringLiteral("Не удалось выбрать этот голос.")));
    co_return;
  }
  // Only a successful choice moves the mark, and the list is not read again for it. The new mark
  // is announced before chosen.
  _list.selectedId = MavuTourVoice::voiceId(voice);
  Q_EMIT changed();
  Q_EMIT chosen(text(voice, "name"));
}

QCoro::Task<void> MavuVoicePickerState::preview(QVariantMap voice) {
  if (_refreshing || !_voice) co_return;
  auto playing = _voice->previewVoice(std::move(voice));
  co_await std::move(playing);
}

QCoro::Task<void> MavuVoicePickerState::refresh() {
  if (_refreshing || !_voice) co_return;
  QPointer<MavuVoicePickerState> self(this);
  // Set before the first wait, so a request made meanwhile stops at its guard. load() turns a
  // throwing read into nullopt, so a failed reload also reaches the reset below, with the old list
  // kept.
  _refreshing = true;
  Q_EMIT changed();
  auto loading = load(*_voice);
  std::optional<MavuVoiceList> list = co_await std::move(loading);
  if (!self) co_return;
  if (list) {
    _list = std::move(*list);
  } else {
    Q_EMIT notice(mavuAssistantText(QStringLiteral("Не удалось обновить список голосов.")));
  }
  _refreshing = false;
  Q_EMIT changed();
}

bool MavuVoicePickerState::isRussian(const QVariantMap& voice) {
  return text(voice, "locale")
      .toLower()
      .replace(QLatin1Char('_'), QLatin1Char('-'))
      .startsWith(QLatin1String("ru"));
}

QString MavuVoicePickerState::title(const QVariantMap& voice, const QList<QVariantMap>& voices) {
  if (!text(voice, "locale").toLower().startsWith(QLatin1String("ru"))) return text(voice, "name");
  const auto general = [](const QVariantMap& v) {
    return text(v, "name").toLower().contains(QLatin1String("language"));
  };
  if (general(voice)) return mavuAssistantText(QStringLiteral("Русский — основной"));
  const QString id = MavuTourVoice::voiceId(voice);
  int position = 0;
  int found = 1;
  // Numbers only the Russian voices without "language" in their name. For en-US, a general Russian
  // voice, then Russian A and B, the first two are skipped, A gets 1 and B gets 2. A voice not in
  // the list keeps the default 1.
  for (const QVariantMap& other : voices) {
    if (!text(other, "locale").toLower().startsWith(QLatin1String("ru")) || general(other))
      continue;
    ++position;
    if (MavuTourVoice::voiceId(other) == id) {
      found = position;
      break;
    }
  }
  return mavuAssistantText(QStringLiteral("Русский — голос ")) + QString::number(found);
}

QString MavuVoicePickerState::subtitle(const QVariantMap& voice) {
  static const QList<std::pair<QString, QString>> kQualities = {
      {QStringLiteral("very high"), QStringLiteral("очень высокое качество")},
      {QStringLiteral("high"), QStringLiteral("высокое качество")},
      {QStringLiteral("normal"), QStringLiteral("обычное качество")},
      {QStringLiteral("low"), QStringLiteral("базовое качество")},
  };
  QStringList parts{text(voice, "locale"), mavuAssistantText(QStringLiteral("системный"))};
  const QString quality = text(voice, "quality").toLower();
  for (const auto& [key, label] : kQualities) {
    // Whole-string equality keeps "very high" from also matching "high"; an unknown or empty
    // quality adds no part.
    if (quality == key) parts.append(mavuAssistantText(label));
  }
  return parts.join(QStringLiteral(" · "));
}
