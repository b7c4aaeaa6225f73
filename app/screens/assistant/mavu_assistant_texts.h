// The assistant panel's texts, Russian like its spoken replies; the table
// keeps them in one place with the other areas'.
#pragma once

#include <QtCore/QString>

class MavuTextTable;

const MavuTextTable& mavuAssistantTable();
QString mavuAssistantText(const QString& russian);
