// Readable QString values in test failure messages.
#pragma once

#include <QtCore/QString>

#include <optional>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
