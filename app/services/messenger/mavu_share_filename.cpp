/*
 * Reduces a received name or path to one usable file name.
 */
#include "services/messenger/mavu_share_filename.h"

QString mavuShareFilename(const QString& name) {
  // Without a separator both searches give -1, so the cut starts at 0 and keeps everything.
  const qsizetype cut =
      qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  QString out = name.mid(cut + 1);
  for (QChar& c : out) {
    static const QString unsafe = QStringLiteral("<>:\"|?*");
    if (c.unicode() < 0x20 || unsafe.contains(c)) c = QLatin1Char('_');
  }
  out = out.trimmed();
  if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String("..")) {
    return QStringLiteral("mavu-file");
  }
  return out;
}
