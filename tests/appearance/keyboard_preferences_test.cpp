/*
 * Exercises the keyboard preferences singleton from loading through setters to what ends up in the
 * settings file and the photo folder. The fixture points the shared store at a new file and resets
 * the singleton, so the usual path is: seed the store, load(), call setters, then compare the
 * getters with the raw stored values. A new run is imitated by resetting the singleton and loading
 * again from the same files. Setters and photo operations are coroutines that mavuWait drives to
 * their end. The last test checks plain palette, label and size functions without the fixture.
 */
#include <gtest/gtest.h>

#include "appearance/qstring_printer.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtTest/QSignalSpy>

#include <QCoro/QCoroTask>

#include <cmath>

#include "gateway/mavu_test_wait.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "services/preferences/mavu_preferences.h"
#include "support/test_paths.h"

namespace {

using Prefs = MavuKeyboardPreferences;

// Failures come back as text, so a table can compare them.
QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<> task) {
  // Only MavuKeyboardPhotoError becomes text; another exception type leaves through the returned
  // task. A nullopt therefore means that the awaited task finished without throwing, which is
  // different from an error with an empty message.
  try {
    co_await std::move(task);
    co_return std::nullopt;
  } catch (const MavuKeyboardPhotoError& error) {
    co_return error.message();
  }
}

std::optional<QString> photoFailure(QCoro::Task<> task) {
  return mavuWait(failureOf(std::move(task)));
}

class KeyboardPreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Several table tests call SetUp() again for each case. The growing number gives each call its
    // own folder, so stored keys and photos of one case can't reach the next.
    const int run = ++counter;
    folder = QDir(mavu::test::scratchDir()).filePath(QStringLiteral("keyboard_%1").arg(run));
    QDir().mkpath(folder);
    storePath = QDir(folder).filePath("preferences.ini");
    // The store is switched before the singleton is reset, so nothing the preferences read
    // afterwards can come from the previous test's file.
    MavuPreferences::useFileForTesting(storePath);
    prefs().resetForTesting();
    prefs().setPhotoDirectoryForTesting(QDir(folder).filePath("support"));
  }
  void TearDown() override { prefs().resetForTesting(); }

  static Prefs& prefs() { return Prefs::instance(); }
  static void put(const QString& key, const QVariant& value) {
    MavuPreferences::setValue(Prefs::kPrefix + key, value);
  }
  static QVariant stored(const QString& key) {
    return MavuPreferences::value(Prefs::kPrefix + key);
  }
  static void load() { mavuWait(prefs().load()); }
  // Writes raw text into the settings file, as another version or a damaged
  // file could have left it.
  void writeRawStore(const QString& body) {
    QFile file(storePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // QSettings keeps keys without a group under [General], so the lines that follow are found by
    // their bare names.
    file.write(("[General]\n" + body).toUtf8());
    file.close();
    MavuPreferences::useFileForTesting(storePath);
  }
  static QByteArray encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
  }
  static QImage picture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    return image;
  }
  QString photoFile() const { return prefs().photoPath(); }

  QString folder;
  QString storePath;
  static inline int counter = 0;
};

TEST_F(KeyboardPreferencesTest, FreshInstallationHasTheDefaults) {
  QSignalSpy changed(&prefs(), &Prefs::changed);
  load();
  EXPECT_TRUE(prefs().loaded());
  EXPECT_EQ(changed.count(), 1);
  EXPECT_FALSE(prefs().customKeyboard());
  EXPECT_FALSE(prefs().enterToSend());
  EXPECT_TRUE(prefs().autoCapitalize());
  EXPECT_TRUE(prefs().haptic());
  EXPECT_TRUE(prefs().keyPreview());
  EXPECT_FALSE(prefs().numberRow());
  EXPECT_TRUE(prefs().russian());
  EXPECT_EQ(prefs().inputFontSize(), 16);
  EXPECT_EQ(prefs().style(), MavuKeyboardStyle::Graphite);
  EXPECT_EQ(prefs().keySize(), MavuKeyboardSize::Standard);
  EXPECT_DOUBLE_EQ(prefs().photoShade(), 0.58);
  EXPECT_EQ(prefs().photoPosition(), QPointF(0, 0));
  EXPECT_TRUE(prefs().recentEmoji().isEmpty());
  EXPECT_FALSE(prefs().photo().has_value());
}

TEST_F(KeyboardPreferencesTest, StoredValuesRoundTripThroughANewRun) {
  load();
  mavuWait(prefs().setCustomKeyboard(true));
  mavuWait(prefs().setEnterToSend(true));
  mavuWait(prefs().setAutoCapitalize(false));
  mavuWait(prefs().setHaptic(false));
  mavuWait(prefs().setKeyPreview(false));
  mavuWait(prefs().setNumberRow(true));
  mavuWait(prefs().setRussian(false));
  mavuWait(prefs().setInputFontSize(18.5));
  mavuWait(prefs().setStyle(MavuKeyboardStyle::Lavender));
  mavuWait(prefs().setKeySize(MavuKeyboardSize::Large));
  mavuWait(prefs().setPhotoShade(0.7));
  mavuWait(prefs().setPhotoPosition(QPointF(0.25, -0.5)));
  mavuWait(prefs().recordEmoji("😀"));
  mavuWait(prefs().recordEmoji("🎉"));
  // Pushes the values out before the same path is reopened below; that reopening is what shows
  // they reached the file.
  MavuPreferences::flush();
  EXPECT_EQ(stored("style").toString(), "lavender");
  EXPECT_EQ(stored("key_size").toString(), "large");
  EXPECT_EQ(stored("photo_position").toStringList(), (QStringList{"0.25", "-0.5"}));

  MavuPreferences::useFileForTesting(storePath);  // a new run reads the file
  prefs().resetForTesting();
  load();
  EXPECT_TRUE(prefs().customKeyboard());
  EXPECT_TRUE(prefs().enterToSend());
  EXPECT_FALSE(prefs().autoCapitalize());
  EXPECT_FALSE(prefs().haptic());
  EXPECT_FALSE(prefs().keyPreview());
  EXPECT_TRUE(prefs().numberRow());
  EXPECT_FALSE(prefs().russian());
  EXPECT_DOUBLE_EQ(prefs().inputFontSize(), 18.5);
  EXPECT_EQ(prefs().style(), MavuKeyboardStyle::Lavender);
  EXPECT_EQ(prefs().keySize(), MavuKeyboardSize::Large);
  EXPECT_DOUBLE_EQ(prefs().photoShade(), 0.7);
  EXPECT_EQ(prefs().photoPosition(), QPointF(0.25, -0.5));
  EXPECT_EQ(prefs().recentEmoji(), (QStringList{"🎉", "😀"}));
}

TEST_F(KeyboardPreferencesTest, StoredValuesAreBoundedOnRead) {
  // Finite numbers are clamped: shade 0.9 gives 0.8 and 0.1 gives 0.55, font 30 gives 21 and 3
  // gives 14. Non-finite or unreadable ones take the default, 0.58 or 16. A position needs exactly
  // two parts, so one or three parts give (0, 0); with two, each axis stands alone: "2, -3" is
  // clamped to (1, -1), and "abc, 0.5" loses only x.
  const struct {
    QString shade;
    qreal expectedShade;
    QString position;
    QPointF expectedPosition;
    QString font;
    qreal expectedFont;
  } cases[] = {
      {"0.9", 0.8, "2, -3", {1, -1}, "30", 21},
      {"inf", 0.58, "0.5, 0.25, 1", {0, 0}, "3", 14},
      {"nan", 0.58, "abc, 0.5", {0, 0.5}, "x", 16},
      {"0.1", 0.55, "0.3", {0, 0}, "17", 17},
  };
  for (const auto& c : cases) {
    SetUp();
    // QSettings splits an unquoted value at its commas into a string list, which is how the
    // position text becomes separate parts.
    writeRawStore(QStringLiteral("mavu_keyboard_v099_photo_shade=%1\n"
                                 "mavu_keyboard_v099_photo_position=%2\n"
                                 "mavu_keyboard_v099_font=%3\n")
                      .arg(c.shade, c.position, c.font));
    load();
    EXPECT_DOUBLE_EQ(prefs().photoShade(), c.expectedShade) << c.shade.toStdString();
    EXPECT_EQ(prefs().photoPosition(), c.expectedPosition) << c.position.toStdString();
    EXPECT_DOUBLE_EQ(prefs().inputFontSize(), c.expectedFont) << c.font.toStdString();
  }
}

// A malformed value only resets its own key: values stored after it in the
// read order are still read.
TEST_F(KeyboardPreferencesTest, MalformedValueFallsBackAloneAndKeepsTheOthers) {
  // Bad values and good ones are mixed so that a read that stopped at the first bad one would be
  // noticed. The emoji line has four entries: the blank one is dropped and the repeated one kept
  // once, which leaves two.
  writeRawStore(
      "mavu_keyboard_v099_custom=maybe\n"
      "mavu_keyboard_v099_enter_send=true\n"
      "mavu_keyboard_v099_photo_position=@Variant(broken)\n"
      "mavu_keyboard_v099_ru=false\n"
      "mavu_keyboard_v099_font=19\n"
      "mavu_keyboard_v099_key_size=huge\n"
      "mavu_keyboard_v099_style=lavender\n"
      "mavu_keyboard_v099_recent_emoji=\xF0\x9F\x98\x80, , \xF0\x9F\x98\x80, \xF0\x9F\x8E\x89\n");
  load();
  EXPECT_FALSE(prefs().customKeyboard());  // bad → default
  EXPECT_TRUE(prefs().enterToSend());
  EXPECT_EQ(prefs().photoPosition(), QPointF(0, 0));
  EXPECT_FALSE(prefs().russian());
  EXPECT_DOUBLE_EQ(prefs().inputFontSize(), 19);
  EXPECT_EQ(prefs().keySize(), MavuKeyboardSize::Standard);
  EXPECT_EQ(prefs().style(), MavuKeyboardStyle::Lavender);
  EXPECT_EQ(prefs().recentEmoji(), (QStringList{"😀", "🎉"}));
  EXPECT_TRUE(prefs().loaded());
}

TEST_F(KeyboardPreferencesTest, StyleFallsBackToTheLegacyDarkSwitchAndNeedsAPhoto) {
  // An empty QVariant means the key isn't written. Without a usable style the old dark switch
  // decides: false gives Light, true or no value gives Graphite. An unknown name such as "neon" is
  // treated like a missing one, and "photo" without a file ends at Graphite.
  const struct {
    QVariant style;
    QVariant dark;
    MavuKeyboardStyle expected;
  } cases[] = {{{}, false, MavuKeyboardStyle::Light},
               {{}, true, MavuKeyboardStyle::Graphite},
               {{}, {}, MavuKeyboardStyle::Graphite},
               {"neon", false, MavuKeyboardStyle::Light},
               {"photo", {}, MavuKeyboardStyle::Graphite}};  // no photo file
  for (const auto& c : cases) {
    SetUp();
    if (c.style.isValid()) put("style", c.style);
    if (c.dark.isValid()) put("dark", c.dark);
    load();
    EXPECT_EQ(prefs().style(), c.expected) << c.style.toString().toStdString();
    EXPECT_FALSE(stored("dark").isValid() && !c.dark.isValid());
  }
}

// An early change is not overwritten by the stored value once the read ends.
TEST_F(KeyboardPreferencesTest, SetterBeforeLoadWinsOverTheStoredValue) {
  put("custom", false);
  put("font", 20);
  put("recent_emoji", QStringList{"😀", "🎉"});
  // QCoro tasks start running at the call, so these three changes are begun before load() is. They
  // are awaited only after the load, which lets the early changes and the read overlap.
  auto custom = prefs().setCustomKeyboard(true);
  auto font = prefs().setInputFontSize(15);
  auto emoji = prefs().recordEmoji("🔥");
  mavuWait(prefs().load());
  mavuWait(std::move(custom));
  mavuWait(std::move(font));
  mavuWait(std::move(emoji));
  EXPECT_TRUE(prefs().customKeyboard());
  EXPECT_DOUBLE_EQ(prefs().inputFontSize(), 15);
  // The stored history is kept behind the new emoji, not wiped.
  EXPECT_EQ(prefs().recentEmoji(), (QStringList{"🔥", "😀", "🎉"}));
  EXPECT_EQ(stored("custom").toBool(), true);
}

TEST_F(KeyboardPreferencesTest, SettersClampNotifyAndStoreByTheirRules) {
  load();
  QSignalSpy changed(&prefs(), &Prefs::changed);
  mavuWait(prefs().setInputFontSize(30));
  EXPECT_EQ(stored("font").toDouble(), 21);
  mavuWait(prefs().setStyle(MavuKeyboardStyle::Photo));  // no photo: ignored
  EXPECT_EQ(prefs().style(), MavuKeyboardStyle::Graphite);
  EXPECT_FALSE(stored("style").isValid());
  mavuWait(prefs().setStyle(MavuKeyboardStyle::Graphite));  // stored even unchanged
  EXPECT_EQ(stored("style").toString(), "graphite");
  changed.clear();
  mavuWait(prefs().setKeySize(MavuKeyboardSize::Standard));  // same: nothing
  EXPECT_EQ(changed.count(), 0);
  EXPECT_FALSE(stored("key_size").isValid());
  mavuWait(prefs().setPhotoShade(0.7, false));  // dragging: not stored
  EXPECT_EQ(changed.count(), 1);
  EXPECT_FALSE(stored("photo_shade").isValid());
  mavuWait(prefs().setPhotoShade(0.7, true));  // gesture end: stored, no notify
  // Still one: the shade was already 0.7 from the dragging call, so the closing call writes it
  // without a second signal.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_DOUBLE_EQ(stored("photo_shade").toDouble(), 0.7);
  // Each axis is repaired alone: 3 is clamped to 1, while the NaN becomes 0.
  mavuWait(prefs().setPhotoPosition(QPointF(3, std::nan("")), true));
  EXPECT_EQ(prefs().photoPosition(), QPointF(1, 0));
}

TEST_F(KeyboardPreferencesTest, RecentEmojiKeepsTwentyFourMostRecentFirst) {
  load();
  QSignalSpy changed(&prefs(), &Prefs::changed);
  // 25 different characters, one more than the list holds: 0x2600 to 0x2618. The first recorded
  // falls off the end, and the last stands in front.
  for (int i = 0; i < 25; ++i) {
    mavuWait(prefs().recordEmoji(QString(QChar(0x2600 + i))));
  }
  EXPECT_EQ(prefs().recentEmoji().size(), 24);
  EXPECT_EQ(prefs().recentEmoji().first(), QString(QChar(0x2600 + 24)));
  EXPECT_FALSE(prefs().recentEmoji().contains(QString(QChar(0x2600))));  // the oldest went
  changed.clear();
  mavuWait(prefs().recordEmoji(QString(QChar(0x2600 + 24))));  // already first
  EXPECT_EQ(changed.count(), 0);
  mavuWait(prefs().recordEmoji(QString(QChar(0x2600 + 10))));  // moves to the front
  EXPECT_EQ(prefs().recentEmoji().first(), QString(QChar(0x2600 + 10)));
  EXPECT_EQ(prefs().recentEmoji().count(QString(QChar(0x2600 + 10))), 1);
  EXPECT_EQ(stored("recent_emoji").toStringList(), prefs().recentEmoji());
}

TEST_F(KeyboardPreferencesTest, LargePhotoIsScaledToTheLongSideAndBecomesTheStyle) {
  load();
  // Moves the position away from (0, 0) first, so that the reset made by setPhoto() can be seen.
  mavuWait(prefs().setPhotoPosition(QPointF(0.5, 0.5)));
  mavuWait(prefs().setPhoto(encode(picture(6000, 4000), "jpg")));
  ASSERT_TRUE(prefs().photo().has_value());
  const QImage kept = QImage::fromData(*prefs().photo(), "png");
  // The long side shrinks from 6000 to 1024 and the other follows: 4000 × 1024 / 6000 = 682.67,
  // rounded to 683.
  EXPECT_EQ(kept.size(), QSize(1024, 683));
  EXPECT_EQ(prefs().style(), MavuKeyboardStyle::Photo);
  EXPECT_EQ(prefs().photoPosition(), QPointF(0, 0));
  EXPECT_EQ(stored("style").toString(), "photo");
  QFile file(photoFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), *prefs().photo());
  EXPECT_FALSE(QFile::exists(photoFile() + ".tmp"));
  EXPECT_FALSE(prefs().photoBusy());

  // A new run finds the photo and keeps the photo style.
  prefs().resetForTesting();
  load();
  EXPECT_EQ(prefs().style(), MavuKeyboardStyle::Photo);
  ASSERT_TRUE(prefs().photo().has_value());

  // Removing it falls back to graphite.
  mavuWait(prefs().removePhoto());
  EXPECT_FALSE(prefs().photo().has_value());
  EXPECT_EQ(prefs().style(), MavuKeyboardStyle::Graphite);
  EXPECT_FALSE(QFile::exists(photoFile()));
}

TEST_F(KeyboardPreferencesTest, SmallPhotoIsNotEnlarged) {
  load();
  mavuWait(prefs().setPhoto(encode(picture(300, 200), "png")));
  EXPECT_EQ(QImage::fromData(*prefs().photo(), "png").size(), QSize(300, 200));
}

TEST_F(KeyboardPreferencesTest, PhotoLimitsFailWithTheirMessagesAndKeepThePreviousPhoto) {
  load();
  mavuWait(prefs().setPhoto(encode(picture(200, 100), "png")));
  const QByteArray previous = *prefs().photo();

  // 9000 × 8000 is refused from the header alone (a PNG of one colour is small).
  QImage huge(9000, 8000, QImage::Format_Indexed8);
  huge.setColorCount(1);
  huge.setColor(0, qRgb(10, 10, 10));
  huge.fill(0);
  // 25,200,000 bytes are refused as too large, and empty input gets that same message. Short text
  // that is no image fails with the preparation message instead.
  const struct {
    QByteArray input;
    QString message;
  } cases[] = {
      {encode(huge, "png"), Prefs::kTooManyPixels},
      {QByteArray(25 * 1000 * 1000 + 200000, 'x'), Prefs::kTooLarge},
      {QByteArray(), Prefs::kTooLarge},
      {QByteArray("not an image at all"), Prefs::kPrepareFailed},
  };
  for (const auto& c : cases) {
    // After each refusal the old photo is still there and the busy flag is down, so the next case
    // isn't answered with kBusy.
    EXPECT_EQ(photoFailure(prefs().setPhoto(c.input)), c.message);
    EXPECT_EQ(*prefs().photo(), previous);
    EXPECT_FALSE(prefs().photoBusy());
  }
  QFile file(photoFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), previous);
}

TEST_F(KeyboardPreferencesTest, SecondPhotoRequestWhileBusyFailsAtOnce) {
  load();
  // Started but not awaited: the call has to raise the busy flag before it returns, and the work
  // stays open while the next two requests are made.
  auto first = prefs().setPhoto(encode(picture(2000, 1500), "png"));
  EXPECT_TRUE(prefs().photoBusy());
  EXPECT_EQ(photoFailure(prefs().setPhoto(encode(picture(10, 10), "png"))), Prefs::kBusy);
  EXPECT_EQ(photoFailure(prefs().removePhoto()), Prefs::kBusy);
  // The refused requests must not disturb the first one, which ends without error. 2000 × 1500
  // becomes 1024 × 768, since 1500 × 1024 / 2000 = 768.
  EXPECT_EQ(photoFailure(std::move(first)), std::nullopt);
  EXPECT_EQ(QImage::fromData(*prefs().photo(), "png").size(), QSize(1024, 768));
}

TEST_F(KeyboardPreferencesTest, UnusablePhotoFileIsIgnoredOnRead) {
  // QFile doesn't create missing folders, so the photo folder has to exist before the file can be
  // opened for writing.
  QDir().mkpath(QFileInfo(photoFile()).absolutePath());
  put("style", "photo");
  // The two sizes lie just outside the accepted range: an empty file, and one byte more than
  // kMaxPhotoBytes.
  for (const qint64 size : {qint64(0), Prefs::kMaxPhotoBytes + 1}) {
    prefs().resetForTesting();
    QFile file(photoFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(size, 'p'));
    file.close();
    load();
    EXPECT_FALSE(prefs().photo().has_value()) << size;
    EXPECT_EQ(prefs().style(), MavuKeyboardStyle::Graphite);
    EXPECT_EQ(stored("style").toString(), "photo");  // nothing written
  }
}

TEST(KeyboardStyle, PalettesSizesAndLabels) {
  EXPECT_EQ(MavuKeyboardPalette::of(MavuKeyboardStyle::Graphite).background.rgba(), 0xFF171823u);
  EXPECT_EQ(MavuKeyboardPalette::of(MavuKeyboardStyle::Light).accent.rgba(), 0xFFD4C5F7u);
  EXPECT_EQ(MavuKeyboardPalette::of(MavuKeyboardStyle::Lavender).border.rgba(), 0xFF674B87u);
  // Photo key colours are translucent: alpha 0xBB is 187 of 255 and 0xDD is 221, while the colours
  // checked for the other styles use 0xFF.
  EXPECT_EQ(MavuKeyboardPalette::of(MavuKeyboardStyle::Photo).key.rgba(), 0xBB171824u);
  EXPECT_EQ(MavuKeyboardPalette::of(MavuKeyboardStyle::Photo).control.rgba(), 0xDD323348u);
  EXPECT_EQ(mavuKeyboardStyleLabel(MavuKeyboardStyle::Lavender), "Лаванда");
  EXPECT_EQ(mavuKeyboardSizeLabel(MavuKeyboardSize::Compact), "Компактные");
  EXPECT_EQ(mavuKeyboardMaxKeyHeight(MavuKeyboardSize::Large), 56);
  EXPECT_EQ(mavuKeyboardKeyHeight(MavuKeyboardSize::Standard, 900), 48);
  EXPECT_EQ(mavuKeyboardKeyHeight(MavuKeyboardSize::Standard, 400), 40);
  EXPECT_EQ(mavuKeyboardKeyHeight(MavuKeyboardSize::Compact, 200), 30);
}

}  // namespace
