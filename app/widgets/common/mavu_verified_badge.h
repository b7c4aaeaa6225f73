// A profile badge: the verified seal in the secondary colour with a white
// glyph on a disc: "К" for a critic, a note for a singer, else a check mark.
#pragma once

#include <QtWidgets/QWidget>

class QPainter;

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
  // Draws a badge of `kind` in `square`, for list delegates; `font` gives
  // the family of the critic's letter.
  static void paint(QPainter& painter, const QRectF& square, const QString& kind,
                    const QFont& font);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal _size;
  QString _kind;
};
