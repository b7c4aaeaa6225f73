// The four wallpapers of a conversation by index: the list paints them and
// the reading-comfort sheet offers them.
#pragma once

#include <QColor>
#include <QSize>

#include <array>

class QPainter;

struct ChatWallpaperTheme {
  const char* name;  // UTF-8
  QRgb base;
  QRgb accent;
};

inline constexpr std::array<ChatWallpaperTheme, 4> kChatWallpaperThemes = {{
    {"MAVU", 0xFF0C0D1B, 0xFFB890FF},
    {"Океан", 0xFF091522, 0xFF70C9FF},
    {"Мята", 0xFF0C1918, 0xFF71E0B3},
    {"Сумерки", 0xFF1A101B, 0xFFFF9BC9},
}};

// The theme's dots and glow over a canvas already filled with its colour;
// light designs take them fainter.
void paintChatWallpaperPattern(QPainter& painter, const QSize& size,
                               const ChatWallpaperTheme& theme, bool light);
