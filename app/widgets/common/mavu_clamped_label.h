// A plain-text label cut to a number of lines, the last one ending in an
// ellipsis; it refits whenever its width changes.
#pragma once

#include <QtWidgets/QLabel>

class MavuClampedLabel : public QLabel {
 public:
  explicit MavuClampedLabel(QWidget* parent = nullptr);

  // `lines` 0 shows the whole text.
  void setFullText(const QString& text, int lines);
  const QString& fullText() const { return _full; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fit();

  QString _full;
  int _lines = 0;
};
