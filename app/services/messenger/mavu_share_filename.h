#pragma once

#include <QString>

// A file name safe to create: the last part after "/" or "\", with <>:"|?*
// and U+0000..U+001F replaced by "_", trimmed; "mavu-file" for an empty
// result, "." or "..".
QString mavuShareFilename(const QString& name);
