// The sign-in text table: the sign-in screen's and the account form's texts,
// keyed by the exact Russian text, one column per interface language other
// than Russian (login_texts.json).
#pragma once

#include <QtCore/QString>

class MavuTextTable;

const MavuTextTable& mavuLoginTable();

// The text in the current interface language, or the Russian text itself.
QString mavuLoginText(const QString& russian);
