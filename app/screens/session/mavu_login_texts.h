// The sign-in text table: translations of the sign-in screen's and the account
// form's texts, keyed by the exact Russian text, one column per interface
// language other than Russian.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

using MavuLoginTextTable = QHash<QString, QHash<QString, QString>>;

// language code -> Russian text -> translation.
const MavuLoginTextTable& mavuLoginTextTable();

// The Russian texts the table translates, in table order.
const QStringList& mavuLoginTextRows();

// The translation of `russian` for `language`, or `russian` unchanged when the
// language is Russian, unknown or has no row for it.
QString mavuLoginTextFor(const QString& language, const QString& russian);
