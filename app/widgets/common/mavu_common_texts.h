// The shared controls' own texts (common_texts.json), in the interface
// language like every other text.
#pragma once

#include <QtCore/QString>

class MavuTextTable;

const MavuTextTable& mavuCommonTable();

QString mavuCommonText(const QString& russian);
