// User-perceived characters (extended grapheme clusters) in UTF-16 text, so
// that a skin-toned emoji, a flag or a joined family is erased and stepped
// over as one character.
#pragma once

#include <QtCore/QString>

struct MavuTextRange {
  int start = 0;
  int end = 0;
  bool empty() const { return start == end; }
};

// The cluster that strictly contains `position`; an empty range at
// `position` when it lies on a boundary.
MavuTextRange mavuClusterAround(const QString& text, int position);
// The cluster around `position` or, on a boundary, the one ending there;
// empty at 0.
MavuTextRange mavuClusterToErase(const QString& text, int position);
// `position` (a boundary) moved by `count` clusters, stopping at the ends.
int mavuMoveByClusters(const QString& text, int position, int count, bool forward);
