// The rows and keys of the keyboard's typing panels and its sizing, as data
// that the widget lays out and suites check.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "services/appearance/mavu_keyboard_style.h"

struct MavuKeyboardSizing {
  qreal keyHeight = 0;
  bool numberRow = false;
  qreal panelHeight = 0;
};

// From the window's logical height: keys 10 % of it within 30 and the size's
// limit; the number row only from 500 px.
MavuKeyboardSizing mavuKeyboardSizing(MavuKeyboardSize size, qreal windowHeight,
                                      bool numberRowPreference);

struct MavuCharacterKey {
  QString label;      // as written (lower case)
  QString hint;       // digit hint, or empty
  QString alternate;  // long-press alternate, or empty
  bool letter = false;

  // "5·ё", "5", "ё" or empty.
  QString cornerText() const;
};

enum class MavuTypingPanel { RussianLetters, EnglishLetters, Numbers, Symbols };

// The three layout rows (without the leading control and erase keys).
QList<QStringList> mavuLayoutRows(MavuTypingPanel panel);
// The number row's texts for a panel.
QStringList mavuNumberRow(MavuTypingPanel panel);
// A layout row's character keys with their hints and alternates.
QList<MavuCharacterKey> mavuRowKeys(MavuTypingPanel panel, int row, bool numberRowShown);
// The label a letter key shows in the given case.
QString mavuKeyLabel(const MavuCharacterKey& key, bool upper);
