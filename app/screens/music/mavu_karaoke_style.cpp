/*
 * Supplies the colours, fonts, durations and texts of the karaoke as small free functions, and
 * changes a widget's look with a cross-fade. The fade pictures the widget, applies the change,
 * then lays the picture over it in a CrossFade that drives both opacities from one animation and
 * deletes itself at the end. A fade is found again by its object name and its fadeTarget property,
 * so both must be set for a later fade to cut it short.
 */
#include "screens/music/mavu_karaoke_style.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include "l10n/mavu_text.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"

namespace {

// The earlier look of a widget laid over it, fading out while the widget
// fades in. A sibling, so that the widget's fade does not reach it.
class CrossFade : public QWidget {
 public:
  CrossFade(QWidget* target, QPixmap before, int duration)
      : QWidget(target->parentWidget()), _target(target), _before(std::move(before)) {
    setObjectName(QStringLiteral("karaokeCrossFade"));
    setProperty("fadeTarget", QVariant::fromValue<QObject*>(target));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(target->geometry());
    // Starts at 0, so the new look is hidden while the old picture covers it in full. The target
    // owns the effect, hence `fade` is used below only while `_target` is still set.
    auto* fade = new QGraphicsOpacityEffect(target);
    fade->setOpacity(0);
    target->setGraphicsEffect(fade);
    _motion.setStartValue(0.0);
    _motion.setEndValue(1.0);
    _motion.setDuration(duration);
    // One value feeds both sides: at 0.25 the widget shows at 25% and the old picture at 75%.
    connect(&_motion, &QVariantAnimation::valueChanged, this, [this, fade](const QVariant& v) {
      _shown = v.toReal();
      if (_target) fade->setOpacity(_shown);
      update();
    });
    connect(&_motion, &QVariantAnimation::finished, this, [this] { deleteLater(); });
    raise();
    QWidget::show();
    _motion.start();
  }
  ~CrossFade() override {
    // Also runs when a newer fade cuts this one short, which leaves the target at full opacity.
    if (_target) _target->setGraphicsEffect(nullptr);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setOpacity(1.0 - _shown);
    painter.drawPixmap(0, 0, _before);
  }

 private:
  QPointer<QWidget> _target;
  QPixmap _before;
  qreal _shown = 0;
  QVariantAnimation _motion;
};

}  // namespace

void mavuKaraokeCrossFade(QWidget* target, const std::function<void()>& change) {
  QWidget* parent = target->parentWidget();
  // A fade still running ends here: the new one starts from what shows now.
  if (parent) {
    // Deleted at once and not with deleteLater(): a late destructor would take the new fade's
    // effect off the target.
    for (QWidget* running : parent->findChildren<QWidget*>(QStringLiteral("karaokeCrossFade"),
                                                           Qt::FindDirectChildrenOnly)) {
      if (running->property("fadeTarget").value<QObject*>() == target) delete running;
    }
  }
  const int duration = mavuKaraokeDuration(220);
  // Without a parent there is no place for a sibling, and a hidden or empty widget has no look to
  // keep. `change` runs once on either path.
  if (duration == 0 || !parent || !target->isVisible() || target->size().isEmpty()) {
    change();
    return;
  }
  QPixmap before = target->grab();
  change();
  new CrossFade(target, std::move(before), duration);
}

// Stands outside the namespace above, where Q_INIT_RESOURCE cannot be used.
static void initKaraokeTexts() { Q_INIT_RESOURCE(mavu_karaoke_texts); }

QColor mavuKaraokeAccent() {
  return MavuColors::isLight() ? MavuColors::action() : QColor(0xB8, 0x90, 0xFF);
}

QColor mavuKaraokeMint() { return QColor(0x79, 0xF1, 0xCE); }

QColor mavuKaraokeWarm() { return QColor(0xFF, 0xC0, 0xAB); }

QFont mavuKaraokeLyricFont() {
  QFont font = QApplication::font();
  font.setPixelSize(22);
  font.setWeight(QFont::Bold);
  return font;
}

QFont mavuKaraokeHeadingFont() {
  QFont font = QApplication::font();
  font.setPixelSize(12);
  font.setWeight(QFont::ExtraBold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
  return font;
}

int mavuKaraokeDuration(int ms) { return mavuReducedMotion() ? 0 : ms; }

QString mavuKaraokeText(const QString& russian) {
  // Built at the first call and kept for the later ones.
  static const MavuTextTable table(QStringLiteral(":/mavu/karaoke/texts.json"), initKaraokeTexts);
  return mavuText(russian, table);
}
