/*
 * Brings cards and pages into view, and takes pages out again, with one animated value from 0 to 1
 * that drives opacity and vertical offset together. A card keeps its geometry, since its effect
 * shifts the painted picture alone; a page is really moved by its position. Both lose their
 * graphics effect when the animation finishes, so they paint normally afterwards. Under reduced
 * motion nothing is animated and null is returned, and a leaving page's callback then runs at
 * once.
 */
#include "screens/cinema/cinema_motion.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <algorithm>

#include "theme/cinema_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_bottom_sheet.h"

// Opacity and a downward shift in one, painted from the card's own picture:
// the card's layout never changes while it enters.
class CinemaRiseEffect : public QGraphicsEffect {
 public:
  using QGraphicsEffect::QGraphicsEffect;
  void setLook(double opacity, double shift) {
    _opacity = opacity;
    _shift = shift;
    update();
  }

 protected:
  void draw(QPainter* painter) override {
    QPoint offset;
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset);
    painter->save();
    // Multiplied, not set, so an opacity the painter already carries still counts.
    painter->setOpacity(painter->opacity() * _opacity);
    painter->drawPixmap(QPointF(offset) + QPointF(0, _shift), picture);
    painter->restore();
  }

 private:
  double _opacity = 0;
  double _shift = 0;
};

// The entrance is a child of the card and deletes itself after finished(), so a caller must not
// keep the plain pointer beyond that signal.
CinemaEntrance* CinemaEntrance::start(QWidget* card, int index, double rise) {
  if (mavuReducedMotion() || !card) return nullptr;
  return new CinemaEntrance(card, index, rise);
}

// Index 3 waits 96 ms; 8 and above wait 256 ms, and a negative index does not wait.
int CinemaEntrance::delayFor(int index) {
  return std::clamp(index, 0, kMaxStaggerSteps) * kStaggerMs;
}

CinemaEntrance::CinemaEntrance(QWidget* card, int index, double rise)
    : QObject(card), _card(card), _effect(new CinemaRiseEffect(card)), _rise(rise) {
  setObjectName(QStringLiteral("cinemaEntrance"));
  _effect->setLook(0, _rise * card->height());
  card->setGraphicsEffect(_effect);
  _animation.setDuration(kDurationMs);
  _animation.setEasingCurve(QEasingCurve::OutCubic);
  _animation.setStartValue(0.0);
  _animation.setEndValue(1.0);
  connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    const double t = value.toDouble();
    // The height is read at each step, so a card resized on the way still ends at shift 0. A 200
    // px card with rise 0.035 starts 7 px low and is 3.5 px low at t = 0.5.
    _effect->setLook(t, _rise * _card->height() * (1 - t));
  });
  connect(&_animation, &QVariantAnimation::finished, this, [this] {
    // This deletes the effect, so _effect must not be used from here on. The object itself goes by
    // deleteLater() because its own member animation is still emitting.
    _card->setGraphicsEffect(nullptr);
    Q_EMIT finished();
    deleteLater();
  });
  // The timer belongs to this object, which goes with the card.
  QTimer::singleShot(delayFor(index), this, &CinemaEntrance::run);
}

bool CinemaEntrance::running() const { return _animation.state() == QAbstractAnimation::Running; }

void CinemaEntrance::run() { _animation.start(); }

namespace {

// Prepares the animation but leaves starting it to the caller, who may connect more first. The
// value is the opacity, and its remainder to 1 is the share of the rise: 0 to 1 enters, 1 to 0
// sinks away. A 600 px page travels 15 px.
QVariantAnimation* slide(QWidget* page, int durationMs, double from, double to) {
  auto* effect = new QGraphicsOpacityEffect(page);
  effect->setOpacity(from);
  page->setGraphicsEffect(effect);
  auto* animation = new QVariantAnimation(page);
  animation->setObjectName(QStringLiteral("cinemaPageRoute"));
  animation->setDuration(durationMs);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  animation->setStartValue(from);
  animation->setEndValue(to);
  // Taken once as the resting place, so the page must already stand where it belongs.
  const QPoint place = page->pos();
  const int rise = qRound(CinemaPageRoute::kRise * page->height());
  QObject::connect(animation, &QVariantAnimation::valueChanged, page,
                   [page, effect, place, rise](const QVariant& value) {
                     const double t = value.toDouble();
                     effect->setOpacity(t);
                     page->move(place + QPoint(0, qRound(rise * (1 - t))));
                   });
  QObject::connect(animation, &QVariantAnimation::finished, page, [page, place] {
    page->move(place);
    page->setGraphicsEffect(nullptr);
  });
  return animation;
}

}  // namespace

QVariantAnimation* CinemaPageRoute::enter(QWidget* page, QWidget* below) {
  if (mavuReducedMotion() || !page || !page->parentWidget()) return nullptr;
  // The page takes its place now, not at the stack's next layout pass.
  page->setGeometry(below ? below->geometry() : page->parentWidget()->rect());
  // The covered page shows through as it was; it does not move.
  QLabel* still = nullptr;
  // A hidden or empty page has no picture worth taking, so the new one then fades in over the
  // parent alone.
  if (below && below->isVisible() && !below->size().isEmpty()) {
    still = new QLabel(page->parentWidget());
    still->setObjectName(QStringLiteral("cinemaPageUnderlay"));
    still->setAttribute(Qt::WA_TransparentForMouseEvents);
    still->setPixmap(below->grab());
    still->setGeometry(below->geometry());
    still->show();
    still->stackUnder(page);
  }
  QVariantAnimation* animation = slide(page, kForwardMs, 0.0, 1.0);
  // Tied to the animation's destruction, not its finish, so the still also goes when the page is
  // deleted midway and takes its child animation along.
  if (still) QObject::connect(animation, &QObject::destroyed, still, &QObject::deleteLater);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
  return animation;
}

QVariantAnimation* CinemaPageRoute::leave(QWidget* page, std::function<void()> done) {
  if (mavuReducedMotion() || !page || !page->isVisible()) {
    // Here `done` runs before leave() returns, so the caller must be ready for it by then.
    done();
    return nullptr;
  }
  page->setAttribute(Qt::WA_TransparentForMouseEvents);
  page->raise();
  QVariantAnimation* animation = slide(page, kReverseMs, 1.0, 0.0);
  // Connected after slide()'s own handler, so `done` finds the page back in place and without its
  // effect.
  QObject::connect(animation, &QVariantAnimation::finished, page, std::move(done));
  animation->start(QAbstractAnimation::DeleteWhenStopped);
  return animation;
}

void cinemaSheetAnimation(MavuBottomSheet* sheet) {
  sheet->setDurations(cinemaDuration(280), cinemaDuration(200));
}
