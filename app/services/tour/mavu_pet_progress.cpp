/*
 * Holds the number rules of the pet: reading the stored object, hourly decay, and the gains from
 * care and play. The rules work on a copy, keep the meters within 0 to 100 and cap experience. An
 * action that has no effect returns an equal value, which callers can compare. care() and play()
 * do not decay by themselves, so at() has to be applied first.
 */
#include "services/tour/mavu_pet_progress.h"

#include <QtCore/QJsonValue>
#include <QtCore/QVariant>

#include <algorithm>
#include <optional>

namespace {

constexpr qint64 kHourMs = 3600000;

int meter(int value) { return std::clamp(value, 0, MavuPetProgress::kMeterMax); }

// A member only when it is a JSON integer (no fraction, no text).
std::optional<qint64> integer(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (!value.isDouble()) return std::nullopt;
  const QVariant variant = value.toVariant();
  // isDouble() holds for every JSON number; the variant tells them apart. 64 arrives as an integer
  // type, 64.5 as a double and is refused.
  if (variant.typeId() != QMetaType::LongLong && variant.typeId() != QMetaType::Int)
    return std::nullopt;
  return variant.toLongLong();
}

int member(const QJsonObject& object, const char* key, qint64 high, int fallback) {
  const std::optional<qint64> value = integer(object, key);
  if (!value) return fallback;
  // Clamped before narrowing, so a stored food of 5000000000 becomes 100 instead of being cut to
  // 32 bits.
  return static_cast<int>(std::clamp<qint64>(*value, 0, high));
}

}  // namespace

MavuPetProgress MavuPetProgress::initial(const QDateTime& now) {
  MavuPetProgress progress;
  progress.updatedAt = now.toMSecsSinceEpoch();
  return progress;
}

MavuPetProgress MavuPetProgress::fromJson(const QJsonObject& object, const QDateTime& now) {
  const qint64 nowMs = now.toMSecsSinceEpoch();
  const MavuPetProgress fresh;
  MavuPetProgress progress;
  const std::optional<qint64> updated = integer(object, "updatedAt");
  progress.updatedAt = updated ? std::clamp<qint64>(*updated, 0, nowMs) : nowMs;
  progress.food = member(object, "food", kMeterMax, fresh.food);
  progress.energy = member(object, "energy", kMeterMax, fresh.energy);
  progress.mood = member(object, "mood", kMeterMax, fresh.mood);
  progress.experience = member(object, "experience", kExperienceMax, fresh.experience);
  progress.record = member(object, "record", kSparkGoal, fresh.record);
  return progress.at(now);
}

QJsonObject MavuPetProgress::toJson() const {
  return {{"food", food},     {"energy", energy},      {"mood", mood}, {"experience", experience},
          {"record", record}, {"updatedAt", updatedAt}};
}

MavuPetProgress MavuPetProgress::at(const QDateTime& now) const {
  const qint64 hours = (now.toMSecsSinceEpoch() - updatedAt) / kHourMs;
  if (hours < 1) return *this;
  MavuPetProgress next = *this;
  // The cap keeps the products below within int and loses nothing, since 100 hours already empty
  // even the slowest meter.
  const qint64 h = std::min<qint64>(hours, 1000);
  next.food = meter(food - static_cast<int>(3 * h));
  next.energy = meter(energy - static_cast<int>(2 * h));
  next.mood = meter(mood - static_cast<int>(h));
  // Moves on by the counted hours, not to now: after 2 h 40 min food 64 falls to 58 and the 40
  // minutes still count towards the next hour.
  next.updatedAt = updatedAt + hours * kHourMs;
  return next;
}

MavuPetProgress MavuPetProgress::care(MavuPetCare kind) const {
  MavuPetProgress next = *this;
  int gain = 0;
  switch (kind) {
    case MavuPetCare::feed:
      next.food = meter(food + 26);
      gain = 8;
      break;
    case MavuPetCare::charge:
      next.energy = meter(energy + 32);
      gain = 8;
      break;
    case MavuPetCare::pet:
      next.mood = meter(mood + 6);
      gain = 2;
      break;
  }
  // No meter moved, so no experience either: charging at 100 earns nothing, at 99 it earns the
  // full 8.
  if (next.food == food && next.energy == energy && next.mood == mood) return *this;
  next.experience = std::min(kExperienceMax, experience + gain);
  return next;
}

MavuPetProgress MavuPetProgress::play(int caught) const {
  const int sparks = std::clamp(caught, 0, kSparkGoal);
  if (sparks == 0) return *this;
  MavuPetProgress next = *this;
  // Five sparks take energy 72 to 67, mood 68 to 83 and experience 0 to 15.
  next.energy = meter(energy - 5);
  next.mood = meter(mood + 3 * sparks);
  next.experience = std::min(kExperienceMax, experience + 3 * sparks);
  next.record = std::max(record, sparks);
  return next;
}
