// The composer's text table (graffiti, music attachments, the track and
// recipient pickers).
#pragma once

#include <QtCore/QString>

class MavuTextTable;

const MavuTextTable& composerTextTable();
QString composerText(const QString& russian);
