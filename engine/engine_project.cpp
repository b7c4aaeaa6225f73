/*
 * Turns the configured data folder into a clean absolute path, on which the assets and library
 * paths are built anew at each call.
 */
#include "engine/engine_project.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>

namespace mavu::engine {

EngineProject::EngineProject(QString dataFolder) : _dataFolder(std::move(dataFolder)) {}

QString EngineProject::resolvedDataFolder() const {
  if (QDir::isAbsolutePath(_dataFolder)) {
    return QDir::cleanPath(_dataFolder);
  }
  // Qt knows the program's folder only once the QCoreApplication exists.
  return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).filePath(_dataFolder));
}

QString EngineProject::assetsFolder() const {
  return QDir(resolvedDataFolder()).filePath(QStringLiteral("assets"));
}

QString EngineProject::applicationLibrary() const {
  return QDir(resolvedDataFolder()).filePath(QStringLiteral("app.so"));
}

}  // namespace mavu::engine
