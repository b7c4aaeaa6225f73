// A text that may hold fenced code: prose as selectable plain text, each code
// block in a framed, sideways-scrolling monospace box titled by its language,
// with a button that copies the code.
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <optional>

class QVBoxLayout;

class MavuAssistantCodeText : public QWidget {
  Q_OBJECT

 public:
  explicit MavuAssistantCodeText(QWidget* parent = nullptr);

  // Rebuilds the pieces only when the text or colour changed.
  void setText(const QString& text, std::optional<QColor> color = std::nullopt);
  const QString& text() const { return _text; }

 private:
  QWidget* codeBox(const QString& language, const QString& code);

  QVBoxLayout* _column;
  QString _text;
  std::optional<QColor> _color;
  bool _built = false;
};
