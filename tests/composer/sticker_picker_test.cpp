// The sticker picker's readings as tables, its chips and taps, and the
// sticker glyph's pixels.
#include <gtest/gtest.h>

#include "appearance/qstring_printer.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>

#include "widgets/composer/mavu_sticker_icon.h"
#include "widgets/composer/mavu_sticker_picker.h"

namespace {

// The service's maps as the chat operations read them.
QList<MavuChatSticker> stickers(const char* json) {
  QList<MavuChatSticker> out;
  // Text that does not parse gives a null document, whose array is empty, so a typo in a literal
  // shows up as an empty list and not as an error.
  for (const QJsonValue& value : QJsonDocument::fromJson(json).array())
    out.append(MavuChatSticker::read(value.toObject()));
  return out;
}

MavuChatSticker sticker(const QJsonObject& map) { return MavuChatSticker::read(map); }

QStringList ids(const QList<MavuChatSticker>& list) {
  QStringList out;
  for (const MavuChatSticker& sticker : list) out.append(sticker.id);
  return out;
}

QStringList names(const QList<MavuStickerCategory>& categories) {
  QStringList out;
  for (const MavuStickerCategory& category : categories) out.append(category.name);
  return out;
}

TEST(StickerRules, EnabledCodesLinksAndTooltips) {
  // JSON false, the number 0 and the string "0" switch a sticker off. The string "false" does not,
  // and neither does null or a missing key, so a sticker stays enabled unless the map clearly says
  // otherwise.
  const struct {
    const char* json;
    bool shown;
  } enabled[] = {
      {R"({"enabled":false})", false},
      {R"({"enabled":0})", false},
      {R"({"enabled":"0"})", false},
      {R"({"enabled":"false"})", true},
      {R"({"enabled":true})", true},
      {R"({"enabled":1})", true},
      {R"({})", true},
      {R"({"enabled":null})", true},
  };
  for (const auto& c : enabled) {
    EXPECT_EQ(sticker(QJsonDocument::fromJson(c.json).object()).enabled, c.shown) << c.json;
  }
  // The number must be positive without a leading zero, the letters upper case and both colons
  // present. The trailing newline case matters because a pattern ended by a bare $ would accept
  // it.
  const struct {
    const char* code;
    bool sendable;
  } codes[] = {{":STK-1:", true},    {":STK-120:", true}, {":STK-0:", false},
               {":STK-01:", false},  {":STK-5", false},   {"STK-5:", false},
               {":STK-5:\n", false}, {":stk-5:", false},  {":STK--5:", false}};
  for (const auto& c : codes) {
    EXPECT_EQ(MavuStickerRules::sendableCode(QString::fromUtf8(c.code)), c.sendable) << c.code;
  }
  EXPECT_TRUE(MavuStickerRules::usableLink("https://cdn.example/s/1.png"));
  EXPECT_FALSE(MavuStickerRules::usableLink("http://cdn.example/s/1.png"));
  // Three slashes leave the host empty, so the https scheme alone is not enough.
  EXPECT_FALSE(MavuStickerRules::usableLink("https:///1.png"));
  EXPECT_FALSE(MavuStickerRules::usableLink(""));
  // The trimmed title comes first, then the id, then the position counted from one: position 2
  // without title or id gives 3.
  EXPECT_EQ(MavuStickerRules::tooltip(sticker({{"title", "  Кот  "}, {"id", 4}}), 0), "Кот");
  EXPECT_EQ(MavuStickerRules::tooltip(sticker({{"title", " "}, {"id", 4}}), 0), "Наклейка 4");
  EXPECT_EQ(MavuStickerRules::tooltip(sticker({}), 2), "Наклейка 3");
}

TEST(StickerRules, CategoriesGroupsAndTheSelection) {
  // Category 7 arrives once as a number and once as a string and must be one category, under the
  // first name seen. Sticker 3 has a category id but a blank name, so it is grouped with sticker
  // 5. Sticker 4 is disabled, so its category must not appear.
  const QList<MavuChatSticker> list = stickers(R"([
    {"id":1,"category_id":7,"category":"Коты"},
    {"id":2,"category_id":"7","category":"Другие коты"},
    {"id":3,"category_id":8,"category":"  "},
    {"id":4,"category_id":9,"category":"Собаки","enabled":"0"},
    {"id":5}])");
  const struct {
    const char* name;
    // Three states: nullopt shows everything, an empty string picks the stickers without a
    // category, and other values are category ids.
    std::optional<QString> selected;
    QStringList shown;
    std::optional<QString> kept;
  } cases[] = {
      {"none selected", std::nullopt, {"1", "2", "3", "5"}, std::nullopt},
      {"a named category", QStringLiteral("7"), {"1", "2"}, QStringLiteral("7")},
      {"without a category", QString(), {"3", "5"}, QString()},
      {"a category of a hidden sticker", QStringLiteral("9"), {"1", "2", "3", "5"}, std::nullopt},
      {"a category gone", QStringLiteral("42"), {"1", "2", "3", "5"}, std::nullopt},
  };
  for (const auto& c : cases) {
    const MavuStickerSelection s = MavuStickerRules::select(list, c.selected);
    // The categories come from the whole enabled list, so they are the same whatever is selected.
    EXPECT_EQ(names(s.categories), QStringList({"Коты", "Без категории"})) << c.name;
    EXPECT_EQ(ids(s.shown), c.shown) << c.name;
    EXPECT_EQ(s.selected, c.kept) << c.name;
  }
  const MavuStickerSelection bare =
      MavuStickerRules::select(stickers(R"([{"id":1},{"id":2}])"), {});
  EXPECT_TRUE(bare.categories.isEmpty()) << "no categories: no \"Без категории\" either";
  EXPECT_EQ(ids(bare.shown), QStringList({"1", "2"}));
}

TEST(StickerPicker, ChipsFilterAndOnlySendableTilesPick) {
  // Stickers 2 to 5 each break one condition: a zero number, a leading zero, a missing closing
  // colon, a plain http link. That leaves 1 and 6 to pick.
  const QList<MavuChatSticker> list = stickers(R"([
    {"id":1,"code":":STK-1:","url":"https://127.0.0.1:1/1.png","category_id":1,"category":"Коты"},
    {"id":2,"code":":STK-0:","url":"https://127.0.0.1:1/2.png","category_id":1,"category":"Коты"},
    {"id":3,"code":":STK-03:","url":"https://127.0.0.1:1/3.png"},
    {"id":4,"code":":STK-4","url":"https://127.0.0.1:1/4.png"},
    {"id":5,"code":":STK-5:","url":"http://127.0.0.1:1/5.png"},
    {"id":6,"code":":STK-6:","url":"https://127.0.0.1:1/6.png","title":"Пёс"}])");
  QStringList picked;
  MavuStickerPicker::Options options;
  options.pick = [&](const QString& code) { picked.append(code); };
  MavuStickerPicker picker(list, options);
  picker.resize(360, 400);
  picker.show();
  QStringList chips;
  for (QAbstractButton* chip : picker.chips()) chips.append(chip->text());
  EXPECT_EQ(chips, QStringList({"Все", "Коты", "Без категории"}));
  EXPECT_TRUE(picker.chips()[0]->isChecked());
  // Stickers that cannot be sent still get a tile; only their click has no effect.
  ASSERT_EQ(picker.tiles().size(), 6);
  for (QAbstractButton* tile : picker.tiles()) {
    // Without a focus policy, a click on a tile leaves the keyboard focus where it was.
    EXPECT_EQ(tile->focusPolicy(), Qt::NoFocus);
    tile->click();
  }
  EXPECT_EQ(picked, QStringList({":STK-1:", ":STK-6:"}));
  EXPECT_EQ(picker.tiles()[5]->toolTip(), QStringLiteral("Пёс"));
  EXPECT_EQ(picker.tiles()[0]->toolTip(), QStringLiteral("Наклейка 1"));
  // Tiles at most 105 wide, 7 apart, as many columns as that allows.
  const int side = picker.tiles()[0]->width();
  EXPECT_LE(side, 105);
  // The bound is 78 in integer arithmetic. It catches a needless extra column: five columns in 360
  // would be at most (360 - 28) / 5 = 66 wide.
  EXPECT_GT(side, 105 * 3 / 4);
  EXPECT_EQ(picker.tiles()[1]->x(), side + 7);

  picker.chips()[1]->click();
  EXPECT_EQ(picker.selection().selected, QStringLiteral("1"));
  EXPECT_EQ(picker.tiles().size(), 2);
  // The only new sticker has no category, so the selected category 1 disappears with the old list.
  picker.setStickers(stickers(R"([{"id":9,"code":":STK-9:","url":"https://127.0.0.1:1/9.png"}])"));
  EXPECT_EQ(picker.selection().selected, std::nullopt) << "a vanished category shows all";
  EXPECT_TRUE(picker.chips().isEmpty()) << "no categories, no chip row";
  EXPECT_EQ(picker.tiles().size(), 1);

  MavuStickerPicker watchOnly(list, {});
  for (QAbstractButton* tile : watchOnly.tiles()) tile->click();
  EXPECT_EQ(picked.size(), 2) << "without a pick action tiles do not react";

  MavuStickerPicker none(stickers(R"([{"id":1,"enabled":false}])"), options);
  // isVisible() is true only once the parent is shown too, so the label check below needs this
  // call.
  none.show();
  EXPECT_TRUE(none.findChild<QLabel*>("stickerNone")->isVisible());
  EXPECT_TRUE(none.tiles().isEmpty());
}

TEST(StickerIcon, TheGlyphIsDrawnInItsColourOnItsGrid) {
  QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels; the zero-alpha checks below depend on this fill.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  mavuPaintStickerGlyph(painter, QRectF(0, 0, 48, 48), QColor(0xFF2050E0));
  painter.end();
  // Takes coordinates on a 24-unit grid and doubles them for the 48-pixel image: (9.1, 11.6) reads
  // pixel (18, 23).
  auto ink = [&](qreal x, qreal y) { return qAlpha(image.pixel(qRound(x * 2), qRound(y * 2))); };
  EXPECT_GT(ink(2.8, 12), 200) << "left edge of the outline";
  EXPECT_GT(ink(9.1, 11.6), 200) << "an eye";
  EXPECT_GT(ink(12.35, 17.1), 100) << "the bottom of the smile";
  EXPECT_EQ(ink(12, 6), 0) << "inside the sticker";
  EXPECT_EQ(ink(23, 1), 0) << "outside the folded corner";
  // This is the eye's pixel again; pixel() undoes the premultiplication, so the blue can be
  // compared with the pen colour's own.
  EXPECT_EQ(QColor(image.pixel(18, 23)).blue(), 0xE0);

  MavuStickerIcon icon(20, QColor(Qt::red));
  EXPECT_EQ(icon.sizeHint(), QSize(20, 20));
  EXPECT_EQ(icon.color(), QColor(Qt::red));
}

}  // namespace
