// The skin-tone sheet of an emoji with variants: the base form first, then
// its variants; a tap closes it with that form.
#pragma once

#include <QtCore/QString>

#include <functional>
#include <optional>

#include "widgets/composer/mavu_emoji_catalog.h"

class QWidget;
class MavuBottomSheet;

class MavuSkinToneSheet {
 public:
  static constexpr int kHeight = 220;
  static inline const QString kTitle = QStringLiteral("Оттенки кожи");

  // Opens the sheet on `anchor`'s window; `done` runs once, with the chosen
  // text or with none when the sheet closes otherwise.
  static MavuBottomSheet* open(QWidget* anchor, const MavuEmoji& emoji,
                               std::function<void(std::optional<QString>)> done);
  // The base form (named by itself, no arrow) followed by the variants.
  static QList<MavuEmoji> forms(const MavuEmoji& emoji);
};
