// The biography editor without widgets: the text, its length in code points
// of the trimmed text (an emoji counts once, not as two UTF-16 units), and
// the save that refuses to start twice or over the limit.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "services/profile/mavu_profile_operations.h"

class MavuBiographyEditorState : public QObject {
  Q_OBJECT

 public:
  static constexpr int kLimit = 1000;

  MavuBiographyEditorState(MavuProfileOperations operations, QString biography,
                           QObject* parent = nullptr);
  ~MavuBiographyEditorState() override;

  // Code points of a text after trimming.
  static int codePoints(const QString& text);

  const QString& text() const { return _text; }
  void setText(const QString& text);
  int length() const { return codePoints(_text); }
  bool tooLong() const { return length() > kLimit; }
  bool saving() const { return _saving; }
  bool failed() const { return _failed; }
  bool canSave() const { return !_saving && !tooLong(); }
  // Leaving is refused while a save runs.
  bool canLeave() const { return !_saving; }

  // True once the server took the trimmed text; saving stays set then, as the
  // page closes. False when nothing started or the save failed.
  QCoro::Task<bool> save();

 Q_SIGNALS:
  void changed();

 private:
  MavuProfileOperations _operations;
  QString _text;
  bool _saving = false;
  bool _failed = false;
};
