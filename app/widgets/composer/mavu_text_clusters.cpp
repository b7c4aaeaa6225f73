/*
 * Finds cluster edges with Qt's grapheme boundary finder; positions are UTF-16 units and are
 * clamped to the text first. Erasing builds on the cluster lookup.
 */
#include "widgets/composer/mavu_text_clusters.h"

#include <QtCore/QTextBoundaryFinder>

MavuTextRange mavuClusterAround(const QString& text, int position) {
  position = qBound(0, position, int(text.size()));
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.setPosition(position);
  if (finder.isAtBoundary()) return {position, position};
  const int start = int(finder.toPreviousBoundary());
  // The call above moved the finder, so it is put back first. With a 4-unit emoji after one
  // letter, position 3 gives the range 1 to 5.
  finder.setPosition(position);
  const int end = int(finder.toNextBoundary());
  return {qMax(0, start), end < 0 ? int(text.size()) : end};
}

MavuTextRange mavuClusterToErase(const QString& text, int position) {
  const MavuTextRange around = mavuClusterAround(text, position);
  // Inside a cluster the whole of it goes; at 0 nothing precedes the position.
  if (!around.empty() || around.start == 0) return around;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.setPosition(around.start);
  const int start = int(finder.toPreviousBoundary());
  return {qMax(0, start), around.start};
}

int mavuMoveByClusters(const QString& text, int position, int count, bool forward) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.setPosition(qBound(0, position, int(text.size())));
  for (int i = 0; i < count; ++i) {
    const qsizetype next = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    // No boundary is left, so a count that is too large ends at the text's edge.
    if (next < 0) {
      return forward ? int(text.size()) : 0;
    }
  }
  return int(finder.position());
}
