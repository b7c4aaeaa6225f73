// The robot of the "Мой Mavu" game: three care meters, experience, the best
// spark score and the instant up to which the meters have decayed. Every rule
// that changes a number lives here; values are immutable.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>

enum class MavuPetCare { feed, charge, pet };

struct MavuPetProgress {
  static constexpr int kMeterMax = 100;
  static constexpr int kExperienceMax = 1000000000;
  static constexpr int kSparkGoal = 8;
  static constexpr int kLevelSize = 60;

  int food = 64;
  int energy = 72;
  int mood = 68;
  int experience = 0;
  int record = 0;
  // Milliseconds since the Unix epoch: decay counts real hours, so a
  // daylight-saving change gains or loses none.
  qint64 updatedAt = 0;

  static MavuPetProgress initial(const QDateTime& now);
  // From the stored object, decayed to now; members that are not JSON
  // integers take their initial values, a time in the future counts as now.
  static MavuPetProgress fromJson(const QJsonObject& object, const QDateTime& now);
  QJsonObject toJson() const;

  // Whole hours since updatedAt take 3 food, 2 energy and 1 mood each; the
  // part of an hour left over carries on. A clock set back decays nothing.
  MavuPetProgress at(const QDateTime& now) const;
  MavuPetProgress care(MavuPetCare kind) const;
  MavuPetProgress play(int caught) const;

  int level() const { return experience / kLevelSize + 1; }
  double levelProgress() const { return (experience % kLevelSize) / double(kLevelSize); }

  bool operator==(const MavuPetProgress&) const = default;
};
