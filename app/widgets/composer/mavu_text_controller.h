// The text the in-app keyboard edits, owned by its host: the text, a
// selection in UTF-16 positions and one way to replace both. The keyboard
// never holds text of its own; it works through this interface, over the
// composer's QPlainTextEdit or, for previews and suites, over memory.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

class QPlainTextEdit;

class MavuTextController : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual QString text() const = 0;
  // Base and extent as the user made them; either may be -1 (no selection).
  virtual int selectionBase() const = 0;
  virtual int selectionExtent() const = 0;
  // Replaces text and selection in one step (no composing range).
  virtual void setValue(const QString& text, int base, int extent) = 0;

  void setSelection(int base, int extent) { setValue(text(), base, extent); }

 Q_SIGNALS:
  // Text or selection changed, by the keyboard or by anybody else.
  void changed();
};

class MavuMemoryTextController : public MavuTextController {
  Q_OBJECT

 public:
  explicit MavuMemoryTextController(QString text = {}, QObject* parent = nullptr);

  QString text() const override { return _text; }
  int selectionBase() const override { return _base; }
  int selectionExtent() const override { return _extent; }
  void setValue(const QString& text, int base, int extent) override;

 private:
  QString _text;
  int _base;
  int _extent;
};

// The composer's field. Positions are those of the field's document, which
// counts UTF-16 units of its plain text.
class MavuPlainTextEditController : public MavuTextController {
  Q_OBJECT

 public:
  explicit MavuPlainTextEditController(QPlainTextEdit* edit, QObject* parent = nullptr);

  QString text() const override;
  int selectionBase() const override;
  int selectionExtent() const override;
  void setValue(const QString& text, int base, int extent) override;

  QPlainTextEdit* edit() const;

 private:
  QPointer<QPlainTextEdit> _edit;
};
