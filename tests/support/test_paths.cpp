/*
 * Resolves the suites' folders: the output root comes from the environment if set, else from the
 * build's definition, and one scratch folder serves the whole process.
 */
#include "support/test_paths.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

namespace mavu::test {

QString outputDir(const QString& suite) {
  QString root = qEnvironmentVariable("MAVU_TEST_OUTPUT_DIR", QStringLiteral(MAVU_TEST_OUTPUT_DIR));
  QString dir = QDir(root).filePath(suite);
  QDir().mkpath(dir);
  return dir;
}

QString programDir() { return QStringLiteral(MAVU_OUTPUT_DIR); }

QString scratchDir() {
  static QTemporaryDir dir;
  return dir.path();
}

}  // namespace mavu::test
