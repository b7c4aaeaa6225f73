/*
 * Builds a bottom sheet with a title and an emoji grid, and turns its two ways of ending, a pick
 * or a close, into one answer. Both paths share a single callback holder, and whichever comes
 * first empties it.
 */
#include "widgets/composer/mavu_skin_tone_sheet.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <memory>

#include "theme/mavu_colors.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/composer/mavu_emoji_grid.h"

QList<MavuEmoji> MavuSkinToneSheet::forms(const MavuEmoji& emoji) {
  QList<MavuEmoji> forms{MavuEmoji::recent(emoji.emoji)};
  forms.append(emoji.variants);
  return forms;
}

MavuBottomSheet* MavuSkinToneSheet::open(QWidget* anchor, const MavuEmoji& emoji,
                                         std::function<void(std::optional<QString>)> done) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("skinToneSheet"));
  content->setAccessibleName(kTitle);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(kTitle);
  QFont font = title->font();
  font.setBold(true);
  title->setFont(font);
  auto* grid = new MavuEmojiGrid;
  grid->setColor(MavuColors::text());
  grid->setEmojis(forms(emoji));
  column->addWidget(title);
  column->addWidget(grid, 1);
  // The sheet's own margins (28 above, 16 below) count towards its height.
  content->setFixedHeight(kHeight - 44);

  auto* sheet = new MavuBottomSheet(content, anchor);
  // Held in one shared place because both connections below copy `finish`; with separate copies of
  // the callback a pick could be followed by a second, empty answer.
  auto answer = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
  auto finish = [answer](std::optional<QString> chosen) {
    if (!*answer) return;
    // Moved out and cleared before the call, so a callback that closes the sheet itself finds the
    // holder empty.
    auto callback = std::move(*answer);
    *answer = nullptr;
    callback(std::move(chosen));
  };
  QObject::connect(grid, &MavuEmojiGrid::picked, sheet, [sheet, finish](const QString& text) {
    // Must come before close(): if `closed` is emitted during it, the empty answer would take the
    // callback.
    finish(text);
    sheet->close();
  });
  QObject::connect(sheet, &MavuBottomSheet::closed, sheet, [finish] { finish(std::nullopt); });
  sheet->open();
  return sheet;
}
