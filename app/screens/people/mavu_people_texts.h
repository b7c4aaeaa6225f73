// The friends tab's text table (people_texts.json), keyed by the exact
// Russian text.
#pragma once

#include <QtCore/QString>

class MavuTextTable;

const MavuTextTable& mavuPeopleTable();

// The text in the current interface language, or the Russian text itself.
QString mavuPeopleText(const QString& russian);
