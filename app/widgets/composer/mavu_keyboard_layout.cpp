/*
 * Holds the keyboard's characters as space-separated rows and works out its key and panel heights.
 * mavuRowKeys builds the keys of one row from mavuLayoutRows, adding digit hints and the Russian
 * alternates. cornerText and mavuKeyLabel then turn such a key into the text to show.
 */
#include "widgets/composer/mavu_keyboard_layout.h"

MavuKeyboardSizing mavuKeyboardSizing(MavuKeyboardSize size, qreal windowHeight,
                                      bool numberRowPreference) {
  MavuKeyboardSizing sizing;
  sizing.keyHeight = mavuKeyboardKeyHeight(size, windowHeight);
  // The preference alone is not enough: a window 499 high gets no number row.
  sizing.numberRow = numberRowPreference && windowHeight >= 500;
  // Keys 40 high give a panel of 191.2 with the number row and 160 without.
  sizing.panelHeight = sizing.keyHeight * (sizing.numberRow ? 4.78 : 4.0);
  return sizing;
}

QString MavuCharacterKey::cornerText() const {
  if (!hint.isEmpty() && !alternate.isEmpty()) {
    // The Russian "е" without a number row has hint 5 and alternate "ё", and so shows "5·ё".
    return hint + QStringLiteral("\u00b7") + alternate;
  }
  return hint.isEmpty() ? alternate : hint;
}

namespace {

QStringList split(const char* row) {
  // The space is the separator, so it cannot itself be a key in a row.
  return QString::fromUtf8(row).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

}  // namespace

QList<QStringList> mavuLayoutRows(MavuTypingPanel panel) {
  switch (panel) {
    case MavuTypingPanel::RussianLetters:
      return {split("й ц у к е н г ш щ з х"), split("ф ы в а п р о л д ж э"),
              split("я ч с м и т ь б ю")};
    case MavuTypingPanel::EnglishLetters:
      return {split("q w e r t y u i o p"), split("a s d f g h j k l"), split("z x c v b n m")};
    case MavuTypingPanel::Numbers:
      return {split("1 2 3 4 5 6 7 8 9 0"), split("@ # \u20bd \u20b8 % & - + ( )"),
              split("* \" : ; ! ? / =")};
    case MavuTypingPanel::Symbols:
      return {split("~ ` | \u2022 \u221a \u03c0 \u00f7 \u00d7 \u00a7 \u00a9"),
              split("\u20ac \u00a3 \u00a5 $ ^ _ [ ] { }"),
              split("< > \u00ab \u00bb ' \u2018 \u2019 \u2026 \\")};
  }
  return {};
}

QStringList mavuNumberRow(MavuTypingPanel panel) {
  if (panel == MavuTypingPanel::RussianLetters || panel == MavuTypingPanel::EnglishLetters) {
    return split("1 2 3 4 5 6 7 8 9 0");
  }
  return split("? ! \u2026 : ; \u2014 \u00ab \u00bb \u2116 \u00b0");
}

QList<MavuCharacterKey> mavuRowKeys(MavuTypingPanel panel, int row, bool numberRowShown) {
  const bool letters =
      panel == MavuTypingPanel::RussianLetters || panel == MavuTypingPanel::EnglishLetters;
  // A row index out of range gives an empty list, and so no keys.
  const QStringList labels = mavuLayoutRows(panel).value(row);
  static const QStringList digits = split("1 2 3 4 5 6 7 8 9 0");
  QList<MavuCharacterKey> keys;
  for (int i = 0; i < labels.size(); ++i) {
    MavuCharacterKey key{labels[i], {}, {}, letters};
    // The Russian top row has 11 letters for 10 digits, so the bounds check leaves "х" without a
    // hint.
    if (letters && row == 0 && !numberRowShown && i < digits.size()) key.hint = digits[i];
    if (panel == MavuTypingPanel::RussianLetters) {
      if (key.label == QStringLiteral("е")) key.alternate = QStringLiteral("ё");
      if (key.label == QStringLiteral("ь")) key.alternate = QStringLiteral("ъ");
    }
    keys.append(key);
  }
  return keys;
}

QString mavuKeyLabel(const MavuCharacterKey& key, bool upper) {
  // Only keys of the letter panels change case; the others keep their label whatever upper says.
  return key.letter && upper ? key.label.toUpper() : key.label;
}
