// What the karaoke screens share of the design: the accent colour, the text
// roles of the lyric list and the durations that reduced motion zeroes.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>

#include "theme/mavu_theme.h"

class QWidget;

// The palette's action colour in light designs, #B890FF in dark ones.
QColor mavuKaraokeAccent();
// The karaoke's mint (on the note) and warm (off it) colours.
QColor mavuKaraokeMint();
QColor mavuKaraokeWarm();
// Size 22, weight 700 (line height 1.25).
QFont mavuKaraokeLyricFont();
inline constexpr qreal kMavuKaraokeLyricLineHeight = 1.25;
// Size 12, weight 800, letter spacing 0.6 (line height 1.3).
QFont mavuKaraokeHeadingFont();
inline constexpr qreal kMavuKaraokeHeadingLineHeight = 1.3;
// `ms`, or 0 when the desktop asks for reduced motion.
int mavuKaraokeDuration(int ms);
// Runs `change` on `target` and cross-fades from its earlier look to the new
// one over 220 ms (at once under reduced motion or while it is not shown).
void mavuKaraokeCrossFade(QWidget* target, const std::function<void()>& change);
// The karaoke screens' text table (karaoke_texts.json).
QString mavuKaraokeText(const QString& russian);
