// The chat list's search text, shared by the home shell (which clears it on
// every tab change) and the chat list's field.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

class MavuChatHeaderQuery : public QObject {
  Q_OBJECT

 public:
  static MavuChatHeaderQuery& instance();
  const QString& text() const { return _text; }
  void setText(const QString& text);

 Q_SIGNALS:
  void changed();

 private:
  QString _text;
};
