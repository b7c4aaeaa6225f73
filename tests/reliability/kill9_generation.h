// The values a generation's items carry: each names its generation and its
// place, and sizes vary from one generation to the next so that a torn file
// or a mix of two generations shows.
#pragma once

#include <QString>

// "<generation>-<row>"
inline QString kill9RowId(int generation, int row) {
  return QStringLiteral("%1-%2").arg(generation).arg(row);
}

inline QString kill9RowText(int generation, int row) {
  return QStringLiteral("поколение %1, строка %2 ").arg(generation).arg(row) +
         QString((generation * 13 + row * 7) % 200, QLatin1Char('x'));
}

inline QString kill9Cursor(int generation) { return QStringLiteral("older-%1").arg(generation); }

// A distinct instant per item, ordered by generation and row.
inline qint64 kill9Micros(int generation, int row) {
  return 1'700'000'000'000'000 + qint64(generation) * 1'000'000 + qint64(row) * 1000;
}

// A track id of the service's form (32 hexadecimal digits) naming a number.
inline QString kill9TrackId(qint64 number) {
  return QStringLiteral("%1").arg(number, 32, 16, QLatin1Char('0'));
}
