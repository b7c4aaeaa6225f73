// What the view controller needs to start the application: where its data
// folder is and which arguments its entry point gets.
#pragma once

#include <QtCore/QString>

#include <string>
#include <vector>

namespace mavu::engine {

class EngineProject {
 public:
  // A relative data folder is resolved against the program's folder.
  explicit EngineProject(QString dataFolder = QStringLiteral("data"));

  const QString& dataFolder() const { return _dataFolder; }
  // The absolute data folder.
  QString resolvedDataFolder() const;
  // The engine's assets inside the data folder.
  QString assetsFolder() const;
  // The application library: app.so in the data folder.
  QString applicationLibrary() const;

  // UTF-8 texts handed to the application's entry point unchanged.
  void setEntryArguments(std::vector<std::string> arguments) { _arguments = std::move(arguments); }
  const std::vector<std::string>& entryArguments() const { return _arguments; }

 private:
  QString _dataFolder;
  std::vector<std::string> _arguments;
};

}  // namespace mavu::engine
