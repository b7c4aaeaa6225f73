// Where tests put what people may want to look at, and where they find the build.
#pragma once

#include <QtCore/QString>

namespace mavu::test {

// Folder for rendered PNGs and other artefacts of a suite, made on demand:
// <build>/test-output/<suite>.
QString outputDir(const QString& suite);

// The folder the program runs from (mavu_app, data/app.so, libmavu_karaoke_audio.so).
QString programDir();

// A fresh temporary folder removed when the process ends.
QString scratchDir();

}  // namespace mavu::test
