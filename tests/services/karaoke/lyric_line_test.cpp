// Timed lyrics: the tolerant parse, the fill pieces, the position searches
// and the language names.
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "services/karaoke/mavu_lyric_line.h"

namespace {

// The fields are plain JSON values rather than strings and numbers, so that a case can put a
// number where the text belongs or a string where a time belongs.
QJsonObject line(QJsonValue text, QJsonValue start, QJsonValue end, QJsonValue words = {},
                 QJsonValue section = {}) {
  QJsonObject out{{"text", text}, {"start", start}, {"end", end}};
  if (!words.isUndefined()) out.insert("words", words);
  if (!section.isUndefined()) out.insert("section", section);
  return out;
}

QJsonObject word(QString text, double start, double end) {
  return {{"text", text}, {"start", start}, {"end", end}};
}

// Gives an empty list when the element is refused, so index 0 may be read only for an element
// known to be kept.
QList<MavuLyricLine> parseOne(const QJsonObject& element) {
  return MavuLyricLine::parse(QJsonArray{element});
}

}  // namespace

TEST(LyricParse, KeepsOnlyUsableLinesInStartOrder) {
  struct Case {
    const char* name;
    QJsonObject element;
    bool kept;
    qint64 start = 0;
    qint64 end = 0;
  };
  // The limits apply to the times as sent, before the fraction is cut: -0.5 would become 0 and
  // 86400000.5 exactly a day, yet both are refused. The length is judged after the cut: 500.2 and
  // 500.9 both become 500, which leaves an empty line.
  const QList<Case> cases = {
      {"truncated", line("a", 999.9, 1000.2), true, 999, 1000},
      {"same whole millisecond", line("a", 500.2, 500.9), false},
      {"a whole day", line("a", 0, 86400000), true, 0, 86400000},
      {"past a day", line("a", 0, 86400000.5), false},
      {"negative start", line("a", -0.5, 100), false},
      {"text not a text", line(5, 0, 100), false},
      {"times as texts", line("a", "0", "100"), false},
      {"white space only", line(QString::fromUtf8(" \u00a0\ufeff\t"), 0, 100), false},
      {"byte order mark trimmed", line(QString::fromUtf8("\ufeffНочь "), 0, 100), true, 0, 100},
      {"only a credit", line("Субтитры сделал Alexander Krasnov", 0, 100), false},
  };
  for (const Case& c : cases) {
    const QList<MavuLyricLine> lines = parseOne(c.element);
    // An assertion that ends the test, because the reads of lines[0] below would be out of range
    // on an empty list.
    ASSERT_EQ(lines.size(), c.kept ? 1 : 0) << c.name;
    if (!c.kept) continue;
    EXPECT_EQ(lines[0].start(), c.start) << c.name;
    EXPECT_EQ(lines[0].end(), c.end) << c.name;
  }
  EXPECT_EQ(parseOne(line(QString::fromUtf8("\ufeffНочь "), 0, 100))[0].text(), "Ночь");

  // Anything but an array, null and an object here, gives no lines and no error.
  EXPECT_TRUE(MavuLyricLine::parse(QJsonValue()).isEmpty());
  EXPECT_TRUE(MavuLyricLine::parse(QJsonObject{}).isEmpty());
  // The 7 is passed over without spoiling its neighbours, and the rest are sorted by start: 0,
  // 1000, 2000 gives a, c, b.
  const QList<MavuLyricLine> ordered = MavuLyricLine::parse(
      QJsonArray{line("b", 2000, 3000), 7, line("a", 0, 1000), line("c", 1000, 1500)});
  ASSERT_EQ(ordered.size(), 3);
  EXPECT_EQ(ordered[0].text(), "a");
  EXPECT_EQ(ordered[1].text(), "c");
  EXPECT_EQ(ordered[2].text(), "b");
}

TEST(LyricParse, LooksAtTheFirst3000ElementsOnly) {
  QJsonArray many;
  // Each line is valid by itself, 5 ms long and starting 10 ms after the one before, so only the
  // limit can shorten the result.
  for (int i = 0; i < 3500; ++i) many.append(line("строка", i * 10, i * 10 + 5));
  EXPECT_EQ(MavuLyricLine::parse(many).size(), 3000);
  // The limit counts elements looked at, not lines kept: the blank one at index 10 uses up one of
  // the 3000 places, and element 3000 does not move in to replace it.
  many.replace(10, line("", 0, 1));
  EXPECT_EQ(MavuLyricLine::parse(many).size(), 2999);
}

TEST(LyricParse, WordsInsideTheLineAndSectionsByExactName) {
  // Two of the seven words survive, trimmed and sorted by start. The others begin before the line
  // (900), end after it (2100), are blank, last no whole millisecond (1200 to 1200.5) or are no
  // object at all.
  const QList<MavuLyricLine> lines = parseOne(line(
      "Белые ночи", 1000, 2000,
      QJsonArray{word("ночи", 1500, 1900), word(" Белые ", 1000, 1400), word("рано", 900, 1100),
                 word("поздно", 1900, 2100), word("  ", 1100, 1200), word("миг", 1200, 1200.5), 3},
      "chorus"));
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0].words(), (QList<MavuLyricWord>{{"Белые", 1000, 1400}, {"ночи", 1500, 1900}}));
  EXPECT_EQ(lines[0].section(), MavuLyricSection::chorus);
  // A section name with a capital letter matches nothing and gives no section. The 5 in place of
  // the word list costs only the words; the line itself stays.
  EXPECT_EQ(parseOne(line("a", 0, 10, 5, "Chorus"))[0].section(), std::nullopt);
  EXPECT_EQ(parseOne(line("a", 0, 10, 5, "verse"))[0].section(), MavuLyricSection::verse);
  EXPECT_TRUE(parseOne(line("a", 0, 10, 5))[0].words().isEmpty());
}

TEST(LyricCredits, RemovesOnlyAWholeTagForTheConfiguredName) {
  const MavuSubtitleCreditName name;
  struct Case {
    QString text;
    QString cleaned;
  };
  // A credit is cut from its first word to the end of the text, along with what follows the name
  // on that line. Letter case is ignored, and the two names may be joined by a space, a dot, an
  // underscore or nothing. The space before the credit stays, as this function does not trim.
  const QList<Case> cases = {
      {"Ночь Субтитры сделал Alexander Krasnov", "Ночь "},
      {"Ночь субтитры создала — Александр_Краснов спасибо", "Ночь "},
      {"Night SUBTITLES BY: alexander.krasnov", "Night "},
      {"Night subtitle by AlexanderKrasnov!", "Night "},
      {"Ночь Субтитры сделал Иван Петров", "Ночь Субтитры сделал Иван Петров"},
      // Latin given name with a Cyrillic surname is not the person.
      {"Ночь субтитры сделал Alexander Краснов", "Ночь субтитры сделал Alexander Краснов"},
      // A line break after the name: not a credit to the end of the text.
      {"Ночь Субтитры сделал Alexander Krasnov\nещё",
       "Ночь Субтитры сделал Alexander Krasnov\nещё"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MavuLyricLine::stripSubtitleCredits(c.text, name), c.cleaned) << c.text.toStdString();
  }
  // The name is a setting and is matched as text, never as a pattern.
  const MavuSubtitleCreditName other{"J.", "(Doe)", "Я.", "Д*"};
  EXPECT_EQ(MavuLyricLine::stripSubtitleCredits("x subtitles by J. (Doe)", other), "x ");
  // As a pattern, the dot in the given name would match the X here; as text it does not, so the
  // line keeps its words.
  EXPECT_EQ(MavuLyricLine::stripSubtitleCredits("x subtitles by JX (Doe)", other),
            "x subtitles by JX (Doe)");
}

TEST(LyricParts, FillWordsAndTheGapsBetweenThem) {
  // With no words there is a single piece: the text part has no times, while the highlight part
  // spreads the line's own 1000 to 3000 over all 13 characters.
  const MavuLyricLine plain("Город не спит", 1000, 3000);
  EXPECT_EQ(plain.textParts(), (QList<MavuLyricTextPart>{{"Город не спит", {}, {}}}));
  EXPECT_EQ(plain.highlightParts(), (QList<MavuLyricHighlightPart>{{0, 13, 1000, 3000}}));

  const MavuLyricLine timed("Город, не спит!", 1000, 3000,
                            {{"Город", 1000, 1500}, {"нет", 1500, 1600}, {"спит", 2000, 2500}});
  // The second word does not occur in the text and is passed over, so its times show up nowhere.
  // What lies between the words found, punctuation included, becomes a part without times.
  EXPECT_EQ(timed.textParts(),
            (QList<MavuLyricTextPart>{
                {"Город", 1000, 1500}, {", не ", {}, {}}, {"спит", 2000, 2500}, {"!", {}, {}}}));
  // Here the gaps do get times, from the end of one word to the start of the next: characters 5 to
  // 9 fill from 1500 to 2000. The final mark runs from the last word's end, 2500, to the line's
  // end, 3000.
  EXPECT_EQ(timed.highlightParts(),
            (QList<MavuLyricHighlightPart>{
                {0, 5, 1000, 1500}, {5, 5, 1500, 2000}, {10, 4, 2000, 2500}, {14, 1, 2500, 3000}}));
  // White space alone between words gives no piece of its own.
  const MavuLyricLine spaced("а б", 0, 100, {{"а", 0, 40}, {"б", 60, 100}});
  // The space at offset 1 is left out, so nothing fills between 40 and 60.
  EXPECT_EQ(spaced.highlightParts(),
            (QList<MavuLyricHighlightPart>{{0, 1, 0, 40}, {2, 1, 60, 100}}));
}

TEST(LyricSearch, ActiveAndScrollLines) {
  // Lines b and c overlap from 3500 to 4000, and there is a gap between a and b; the cases below
  // rest on both.
  const QList<MavuLyricLine> lines = {MavuLyricLine("a", 1000, 2000),
                                      MavuLyricLine("b", 3000, 4000),
                                      MavuLyricLine("c", 3500, 5000)};
  struct Case {
    qint64 at;
    int active;
    int scroll;
  };
  // A line is active from its start up to but not including its end: 1999 is still in a, 2000 is
  // not. In the overlap the later line wins, so 3600 gives c. With no active line the scroll goes
  // to the next one, as at 2000, and after the last line it stays there.
  const QList<Case> cases = {{0, -1, 0},   {1000, 0, 0}, {1999, 0, 0},  {2000, -1, 1}, {3000, 1, 1},
                             {3600, 2, 2}, {4500, 2, 2}, {5000, -1, 2}, {99999, -1, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(mavuActiveLyricLine(lines, c.at), c.active) << c.at;
    EXPECT_EQ(mavuLyricScrollLine(lines, c.at), c.scroll) << c.at;
  }
  // With no lines there is nothing to scroll to either, so both searches return -1, whereas the
  // scroll search otherwise falls back to a real line.
  EXPECT_EQ(mavuLyricScrollLine({}, 0), -1);
  EXPECT_EQ(mavuActiveLyricLine({}, 0), -1);
}

TEST(LyricLanguages, RussianNamesAndUnknownCodesAsTheyAre) {
  EXPECT_EQ(mavuLyricLanguageLabel("auto"), "Автоопределение");
  EXPECT_EQ(mavuLyricLanguageLabel("ru"), "Русский");
  EXPECT_EQ(mavuLyricLanguageLabel("ba"), "Ba");
  EXPECT_EQ(mavuLyricLanguageLabel("yue"), "Кантонский");
  EXPECT_EQ(mavuLyricLanguageLabel("xx"), "xx");
}
