/*
 * Lays the full text out at the label's width to find where the last allowed line starts, then
 * elides everything from there on into one line. The full text is kept, so every fit starts from
 * it and a wider label regains its words.
 */
#include "widgets/common/mavu_clamped_label.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QTextLayout>

MavuClampedLabel::MavuClampedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void MavuClampedLabel::setFullText(const QString& text, int lines) {
  _full = text;
  _lines = lines;
  fit();
}

void MavuClampedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  fit();
}

void MavuClampedLabel::fit() {
  QString shown = _full;
  const int width = contentsRect().width();
  if (_lines > 0 && width > 0) {
    QTextLayout layout(_full, font());
    layout.beginLayout();
    int count = 0;
    qsizetype cut = -1;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      // One line past the limit is laid out as well, only to learn whether anything overflows.
      if (++count == _lines) cut = line.textStart();
      if (count > _lines) break;
    }
    layout.endLayout();
    if (count > _lines && cut >= 0) {
      // simplified turns line breaks in the rest into spaces, so it stays on one line.
      shown = _full.left(cut) +
              fontMetrics().elidedText(_full.mid(cut).simplified(), Qt::ElideRight, width);
    }
  }
  if (text() != shown) QLabel::setText(shown);
}
