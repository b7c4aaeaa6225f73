// The notification pages' text table (notification_texts.json), keyed by the
// exact Russian text.
#pragma once

#include <QtCore/QString>

class MavuTextTable;

const MavuTextTable& mavuNotificationTable();

// The text in the current interface language, or the Russian text itself.
QString mavuNotificationText(const QString& russian);
