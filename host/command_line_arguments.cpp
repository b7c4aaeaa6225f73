/*
 * Turns argv into UTF-8 strings, skipping the program path and passing the rest through a validity
 * check and a UTF-16 length limit.
 */
#include "host/command_line_arguments.h"

#include <QtCore/QString>

#include "engine/utf8.h"

std::string toUtf8Argument(std::string_view bytes) {
  if (!mavu::engine::isValidUtf8(bytes)) {
    return {};
  }
  QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  if (text.size() > kMaxArgumentUnits) {
    qsizetype cut = kMaxArgumentUnits;
    // Keeping half a pair would make the rest invalid text.
    if (text.at(cut - 1).isHighSurrogate()) {
      --cut;
    }
    text.truncate(cut);
  }
  QByteArray utf8 = text.toUtf8();
  return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

std::vector<std::string> commandLineArguments(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    // A null or invalid entry still adds an empty string, so later arguments keep their places:
    // argv[3] is at index 2.
    arguments.push_back(argv[i] ? toUtf8Argument(argv[i]) : std::string());
  }
  return arguments;
}
