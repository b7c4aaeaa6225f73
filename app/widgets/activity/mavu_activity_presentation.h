// How an activity status is shown, shared by every status control: the icon
// to draw and the localised form of a Russian status text.
#pragma once

#include <QtCore/QString>

class MavuActivityStatus;
class MavuTextTable;

// A Material icon name with its style ("directions_walk_rounded"): by kind,
// else by the status's emoji (variation selectors ignored), else
// "label_outline_rounded".
QString mavuActivityIcon(const MavuActivityStatus& status);

// The activity table's English or Kazakh text; every other language, and
// every text the table lacks, gives the Russian text.
QString mavuActivityText(const QString& russian);
const MavuTextTable& mavuActivityTable();

// The text a label shows: the title, localised for every kind but custom
// texts and broadcasts.
QString mavuActivityLabelText(const MavuActivityStatus& status);
