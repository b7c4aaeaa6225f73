// One row of the Radavivid+ sheet: an icon, a title and a muted subtitle on
// a rounded face. A tile with an action is tinted, shows its icon in the
// primary colour and a chevron; one without is plain and disabled.
#pragma once

#include <QtWidgets/QPushButton>

class ChatFeatureTile : public QPushButton {
  Q_OBJECT

 public:
  ChatFeatureTile(QString icon, QString title, QString subtitle, bool enabled,
                  QWidget* parent = nullptr);

  const QString& subtitle() const { return _subtitle; }
  bool hasChevron() const { return isEnabled(); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _icon;
  QString _subtitle;
};
