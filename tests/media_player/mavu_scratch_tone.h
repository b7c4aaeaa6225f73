// An MP3 tone in the run's scratch folder, made once per length and pitch.
#pragma once

#include <QDir>
#include <QHash>
#include <QString>

#include "media_player/mavu_test_clip.h"
#include "support/test_paths.h"

namespace mavu::test {

// The tone's path; empty when sox could not make it.
inline QString scratchTone(double seconds, int hertz) {
  static QHash<QString, QString> made;
  const QString name = QStringLiteral("tone-%1-%2.mp3").arg(seconds).arg(hertz);
  if (!made.contains(name)) {
    const QString path = QDir(scratchDir()).filePath(name);
    made.insert(name, makeTestTone(path, seconds, hertz) ? path : QString());
  }
  return made.value(name);
}

}  // namespace mavu::test
