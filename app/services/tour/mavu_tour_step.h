// The steps of the guided tour: a welcome and one step per home tab, each
// with the control its hint talks about.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

#include "services/tour/mavu_tour_control.h"

enum class MavuTourStep { welcome, feed, chats, friends, cinema, music, profile };

struct MavuTourStepInfo {
  MavuTourStep step;
  std::optional<int> tab;
  std::optional<MavuTourControl> control;
  QString title;
  QString hint;
  QString icon;  // Material icon name
};

constexpr int kMavuTourStepCount = 7;

const MavuTourStepInfo& mavuTourStepInfo(MavuTourStep step);
inline int mavuTourIndex(MavuTourStep step) { return static_cast<int>(step); }
// The step of an index 0..6, none for any other.
std::optional<MavuTourStep> mavuTourStepAt(int index);
// The step of a home tab; each tab has exactly one.
std::optional<MavuTourStep> mavuTourStepOfTab(int tab);

// The tour's stored keys, read as the settings file gives them back (text):
// integers and the legacy bool are taken only when they are exactly that.
std::optional<int> mavuTourStoredInt(const QVariant& value);
bool mavuTourStoredBool(const QVariant& value);
// The step to resume from the stored keys, none when the tour was dismissed
// or completed under the older key.
std::optional<MavuTourStep> mavuTourResumeStep(const QVariant& progress, const QVariant& seen);
