// A profile badge: the verified seal in the secondary colour with a white
// glyph on a disc: "К" for a critic, a note for a singer, else a check mark.
#pragma once

#include <QtWidgets/QWidget>

class MavuVerifiedBadge : public QWidget {
  Q_OBJECT

 public:
  explicit MavuVerifiedBadge(qreal size = 16, QString kind = QStringLiteral("verified"),
                             QWidget* parent = nullptr);

  const QString& kind() const { return _kind; }
  qreal badgeSize() const { return _size; }
  QSize sizeHint() const override;

  // The tooltip of a kind: "Кинокритик", "Певец", else "Профиль подтверждён".
  static QString describe(const QString& kind);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal _size;
  QString _kind;
};
