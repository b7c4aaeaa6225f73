// The tour's and the pet game's texts. They are Russian only, like the
// spoken replies; the table keeps them in one place with the other areas'.
#pragma once

#include <QtCore/QString>

class MavuTextTable;

const MavuTextTable& mavuTourTable();
QString mavuTourText(const QString& russian);
