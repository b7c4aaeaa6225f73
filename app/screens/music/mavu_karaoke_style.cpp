#include "screens/music/mavu_karaoke_style.h"

#include <QApplication>

#include "l10n/mavu_text.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"

static void initKaraokeTexts() { Q_INIT_RESOURCE(mavu_karaoke_texts); }

QColor mavuKaraokeAccent() {
  return MavuColors::isLight() ? MavuColors::action() : QColor(0xB8, 0x90, 0xFF);
}

QColor mavuWithAlpha(QColor color, qreal alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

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
  static const MavuTextTable table(QStringLiteral(":/mavu/karaoke/texts.json"), initKaraokeTexts);
  return mavuText(russian, table);
}
