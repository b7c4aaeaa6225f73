// The studio form's checks and order body, presets, the stored draft, the
// remix source's length and title, and the works library's filters, search
// and tile lines.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "screens/music_studio/mavu_music_studio_form.h"
#include "screens/music_studio/mavu_music_studio_library.h"

namespace {

// Checks the studio's plain rules with no screen, player or gateway. The form cases fill a
// MavuMusicStudioForm, hand it to mavuSongOrder and look at which side of the returned variant is
// set: a refusal text or a request. The draft cases turn a form into JSON bytes and read it back,
// and the library cases build MavuSongJob values from JSON literals and compare listed ids and
// tile texts. The tables stream a row's name or input into the failure message, so a broken row
// can be found without a debugger.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

// get_if gives nullptr when the order holds a request, so one call both tells a refusal apart and
// yields its text. The pointer looks into the order passed in, so keep that order in a named
// variable while using it.
const QString* refusal(const MavuSongOrder& order) { return std::get_if<QString>(&order); }

// The description alone is enough for a song, so when a table row is refused, its own change is
// the reason.
MavuMusicStudioForm described() {
  MavuMusicStudioForm form;
  form.description = QStringLiteral("Песня о море");
  return form;
}

}  // namespace

TEST(MusicStudioForm, ChecksInTheirOrder) {
  const QString longText(501, QLatin1Char('a'));
  // Repeated 500 times this fills 1000 QString units, yet it must pass the limit of 500. A check
  // built on QString::size() would refuse it.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB5");  // two UTF-16 units, one point
  const struct {
    const char* name;
    // Each row starts from a fresh described() form and applies only this change, so rows do not
    // depend on their order.
    std::function<void(MavuMusicStudioForm&)> change;
    bool lyricsOnly;
    const char* refusal;  // nullptr: sent
  } cases[] = {
      {"remix without a source", [](auto& f) { f.remixing = true; }, false,
       "Выберите песню-основу для новой версии."},
      {"a lyrics draft needs no source", [](auto& f) { f.remixing = true; }, true, nullptr},
      {"new words but none written",
       [](auto& f) {
         f.remixing = true;
         f.source = MavuTrackRecord(QJsonObject{{"id", "s"}});
         f.remixKind = "lyrics";
         // Blanks count as no words: the row is refused although the string is not empty.
         f.lyrics = "  ";
       },
       false, "Добавьте новый текст песни в редакторе."},
      {"kept words not loaded",
       [](auto& f) {
         f.remixing = true;
         // The advanced mode is on but sourceLyricsText stays empty, so there are no words to
         // keep. The next two rows also lack loaded words and still pass, one because the song is
         // instrumental, the other because the original vocal stays.
         f.advanced = true;
         f.source = MavuTrackRecord(QJsonObject{{"id", "s"}});
       },
       false, "Загрузите слова оригинала, введите свой текст или сохраните оригинальный вокал."},
      {"kept words, instrumental",
       [](auto& f) {
         f.remixing = true;
         f.source = MavuTrackRecord(QJsonObject{{"id", "s"}});
         f.instrumental = true;
       },
       false, nullptr},
      {"kept words, original vocal",
       [](auto& f) {
         f.remixing = true;
         f.source = MavuTrackRecord(QJsonObject{{"id", "s"}});
         f.keepSourceVocals = true;
       },
       false, nullptr},
      {"501 code points", [&](auto& f) { f.description = longText; }, false,
       "Проверьте длину полей: название — до 80 символов, описание — до 500, стиль — до 300, "
       "слова — до 2000."},
      {"500 code points in 1000 units", [&](auto& f) { f.description = emoji.repeated(500); },
       false, nullptr},
      {"long title in the simple mode", [](auto& f) { f.title = QString(81, 'x'); }, false,
       nullptr},
      {"long title in the advanced mode",
       [](auto& f) {
         // One character over the limit of 80. The row before has the same title without the
         // advanced mode and passes, because the simple mode does not send the title.
         f.title = QString(81, 'x');
         f.advanced = true;
       },
       false,
       "Проверьте длину полей: название — до 80 символов, описание — до 500, стиль — до 300, "
       "слова — до 2000."},
      {"nothing for a song", [](auto& f) { f.description = " "; }, false,
       "Добавьте описание, стиль или слова песни."},
      {"style alone makes a song",
       [](auto& f) {
         f.description.clear();
         // A style is enough for a song once the description is gone. The last row has the same
         // form but asks for a lyrics draft, and there only a description will do.
         f.style = "lo-fi";
       },
       false, nullptr},
      {"nothing for a lyrics draft",
       [](auto& f) {
         f.description.clear();
         f.style = "lo-fi";
       },
       true, "Опишите, о чём должен быть текст песни."},
  };
  for (const auto& c : cases) {
    MavuMusicStudioForm form = described();
    c.change(form);
    // The order must be a named variable, because refusal() returns a pointer into it.
    const MavuSongOrder order =
        mavuSongOrder(form, c.lyricsOnly, QStringLiteral("0011223344556677"));
    if (c.refusal) {
      // ASSERT rather than EXPECT, since the next line reads through the pointer.
      ASSERT_NE(refusal(order), nullptr) << c.name;
      EXPECT_EQ(*refusal(order), QString::fromUtf8(c.refusal)) << c.name;
    } else {
      // The streamed part runs only when the check fails, that is when the pointer is set, so
      // reading through it here does not touch a null.
      EXPECT_EQ(refusal(order), nullptr) << c.name << ": " << refusal(order)->toStdString();
    }
  }
}

// One form is changed step by step, so each block inherits what the blocks before it set. std::get
// throws if an order is refused, which gtest reports as a failure of the case.
TEST(MusicStudioForm, RequestsCarryWhatIsSent) {
  MavuMusicStudioForm form = described();
  // The blanks around the title and the words are there to show trimming: the advanced request
  // below carries both without them.
  form.title = QStringLiteral("  Волна ");
  form.lyrics = QStringLiteral(" слова ");
  form.voice = QStringLiteral("female");
  form.variants = 2;
  // The simple mode sends neither title nor words.
  auto request = std::get<MavuStudioSongRequest>(mavuSongOrder(form, false, "0011223344556677"));
  // QString() compares equal to any empty string, so this checks that nothing is sent, not that
  // the value is null.
  EXPECT_EQ(request.title, QString());
  EXPECT_EQ(request.lyrics, QString());
  EXPECT_EQ(request.variants, 2);
  EXPECT_EQ(request.id, QStringLiteral("0011223344556677"));
  form.advanced = true;
  request = std::get<MavuStudioSongRequest>(mavuSongOrder(form, false, "x"));
  EXPECT_EQ(request.title, QStringLiteral("Волна"));
  EXPECT_EQ(request.lyrics, QStringLiteral("слова"));
  EXPECT_EQ(request.voice, QStringLiteral("female"));
  // A lyrics draft: one variant, an empty title, no remix keys.
  form.remixing = true;
  form.source = MavuTrackRecord(QJsonObject{{"id", "s"}});
  request = std::get<MavuStudioSongRequest>(mavuSongOrder(form, true, "x"));
  EXPECT_TRUE(request.lyricsOnly);
  // The form still asks for two variants and holds a title, so both values come from the lyrics
  // draft rule and not from the form.
  EXPECT_EQ(request.variants, 1);
  EXPECT_EQ(request.title, QString());
  EXPECT_FALSE(request.sourceId.has_value());
  EXPECT_FALSE(request.keepOriginalVocals.has_value());
  // An instrumental song: voice auto, no words.
  form.remixing = false;
  // The voice is still "female" and the words are still in the form. Both must be overridden in
  // the request, without the user having to clear them.
  form.instrumental = true;
  request = std::get<MavuStudioSongRequest>(mavuSongOrder(form, false, "x"));
  EXPECT_EQ(request.voice, QStringLiteral("auto"));
  EXPECT_EQ(request.lyrics, QString());
  // A remix with new words.
  form.instrumental = false;
  form.remixing = true;
  form.remixKind = QStringLiteral("lyrics");
  form.sourceInfluence = 40;
  request = std::get<MavuStudioSongRequest>(mavuSongOrder(form, false, "x"));
  // The optional compares equal only when it is set and holds "s", so an absent key fails here
  // too.
  EXPECT_EQ(request.sourceId, QStringLiteral("s"));
  EXPECT_EQ(request.remixMode, QStringLiteral("lyrics"));
  EXPECT_EQ(request.remixLyrics, QStringLiteral("edit"));
  EXPECT_EQ(request.sourceStrength, 40);
  // Present and false, unlike the lyrics draft above, where the optional is empty. A remix states
  // its choice even when the answer is no.
  EXPECT_EQ(request.keepOriginalVocals, false);
  EXPECT_EQ(request.lyrics, QStringLiteral("слова"));
  // Kept words are the loaded ones.
  form.remixKind = QStringLiteral("remix");
  // The user's own words are still in form.lyrics, so this shows which of the two texts wins when
  // the original words are kept.
  form.sourceLyricsText = QStringLiteral("оригинал");
  request = std::get<MavuStudioSongRequest>(mavuSongOrder(form, false, "x"));
  EXPECT_EQ(request.lyrics, QStringLiteral("оригинал"));
  EXPECT_EQ(request.remixLyrics, QStringLiteral("keep"));
}

TEST(MusicStudioForm, StylePresets) {
  // The two tempo values exclude each other: with "piano; " and the slow one in the style,
  // choosing the fast one replaces the slow one in place of adding a second tempo.
  const QString slow = QStringLiteral("slow tempo, around 70 BPM");
  const QString fast = QStringLiteral("fast tempo, around 130 BPM");
  const struct {
    QString style;
    QString value;
    // Empty when the result would be too long: 295 characters plus "; piano" make 302, over the
    // style limit of 300. The second row shows that pieces are split at semicolons and trimmed,
    // and that empty ones are dropped.
    std::optional<QString> result;
  } cases[] = {
      {QString(), QStringLiteral("piano"), QStringLiteral("piano")},
      {QStringLiteral(" piano ;; warm mood"), QStringLiteral("piano"), QStringLiteral("warm mood")},
      {QStringLiteral("piano; ") + slow, fast, QStringLiteral("piano; ") + fast},
      {QStringLiteral("my own"), QStringLiteral("dombra"), QStringLiteral("my own; dombra")},
      {QString(295, 'x'), QStringLiteral("piano"), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mavuToggleStylePreset(c.style, c.value), c.result) << c.style.toStdString();
  EXPECT_TRUE(mavuHasStylePreset(QStringLiteral("a; piano"), QStringLiteral("piano")));
  // A preset matches a whole piece between semicolons, not a part of a word.
  EXPECT_FALSE(mavuHasStylePreset(QStringLiteral("pianos"), QStringLiteral("piano")));
  const auto& groups = mavuStylePresetGroups();
  ASSERT_EQ(groups.size(), 4);
  EXPECT_EQ(groups.at(0).presets.size(), 9);
  EXPECT_EQ(groups.at(3).title, QStringLiteral("Темп"));
}

// Comparing bytes pins the order of the keys as well as their values. QJsonObject sorts its keys,
// so writing the draft through one would put "custom" first and fail here. The title keeps its
// blanks, since trimming belongs to the order and not to the draft.
TEST(MusicStudioForm, DraftValueByteForByte) {
  MavuMusicStudioForm form;
  form.title = QStringLiteral(" Т ");
  form.description = QStringLiteral("о море");
  form.variants = 1;
  EXPECT_EQ(
      mavuStudioDraftValue(form),
      QByteArray(R"({"title":" Т ","description":"о море","style":"","lyrics":"","custom":false,)"
                 R"("instrumental":false,"language":"ru","voice":"auto","duration":30,)"
                 R"("variant_count":1,"remixing":false,"remix_mode":"remix",)"
                 R"("source_strength":50,"original_lyrics":"","keep_original_vocals":false})"));
  // The stored source is a short form of the record: the name stands in for a missing title, the
  // artist is dropped, and an unknown length is written as null.
  form.source = MavuTrackRecord(QJsonObject{{"id", "s"}, {"name", "Имя"}, {"artist", "x"}});
  EXPECT_TRUE(
      mavuStudioDraftValue(form).endsWith(R"("source":{"id":"s","title":"Имя","duration":null}})"));
}

TEST(MusicStudioForm, RestoringAStoredDraft) {
  // The service's bound takes part in restoring: a stored 600 comes back as 300, while a stored 10
  // is raised to 30.
  const MavuSongStudioSettings settings(json(R"({"max_duration":300})"));
  const struct {
    const char* stored;
    int duration;
    // A stored strength of 10 comes back as 70 when the original vocals are kept; the rows without
    // a strength get 50.
    int strength;
    // A draft without original_lyrics takes its lyrics as the source's words, unless remix_mode is
    // "lyrics", where they are the user's new text. When original_lyrics is there, it wins.
    const char* sourceWords;
  } cases[] = {
      {R"({"duration":10,"lyrics":"слова"})", 30, 50, "слова"},
      {R"({"duration":600})", 300, 50, ""},
      {R"({"source_strength":10,"keep_original_vocals":true})", 30, 70, ""},
      {R"({"remix_mode":"lyrics","lyrics":"слова"})", 30, 50, ""},
      {R"({"original_lyrics":"было","lyrics":"стало"})", 30, 50, "было"},
  };
  for (const auto& c : cases) {
    MavuMusicStudioForm form;
    // read() gives an empty optional for text it cannot use, so this needs every row to be a JSON
    // object.
    mavuRestoreStudioDraft(form, *MavuSongStudioDraft::read(c.stored), settings);
    EXPECT_EQ(form.duration, c.duration) << c.stored;
    EXPECT_EQ(form.sourceInfluence, c.strength) << c.stored;
    EXPECT_EQ(form.sourceLyricsText, QString::fromUtf8(c.sourceWords)) << c.stored;
    // Stored lyrics alone do not switch the advanced mode on.
    EXPECT_FALSE(form.advanced) << c.stored;
  }
  // Round trip.
  MavuMusicStudioForm form = described();
  // These values differ from a new form's, so a field lost on the way shows up as a difference
  // below.
  form.advanced = true;
  form.remixing = true;
  form.source = MavuTrackRecord(QJsonObject{{"id", "s"}, {"title", "Т"}, {"duration", 201}});
  form.sourceInfluence = 80;
  MavuMusicStudioForm back;
  mavuRestoreStudioDraft(back, *MavuSongStudioDraft::read(mavuStudioDraftValue(form)), settings);
  // Comparing the written values covers what the draft stores; a field that is not written would
  // go unnoticed here.
  EXPECT_EQ(mavuStudioDraftValue(back), mavuStudioDraftValue(form));
  EXPECT_FALSE(MavuSongStudioDraft::read("[1]").has_value());
  EXPECT_FALSE(MavuSongStudioDraft::read("nonsense").has_value());
}

TEST(MusicStudioForm, DraftKeyIsPerSiteAndAccount) {
  const QString key = mavuStudioDraftKey(QStringLiteral("mavu.example"), QStringLiteral("a"));
  EXPECT_TRUE(key.startsWith(QStringLiteral("mavu_music_studio_draft_v1_")));
  // The prefix has 27 characters and the rest is a fixed 64, whatever the lengths of the site and
  // the account.
  EXPECT_EQ(key.size(), 27 + 64);
  // The same pair must give the same key each time, or a stored draft could not be found again.
  EXPECT_EQ(key, mavuStudioDraftKey(QStringLiteral("mavu.example"), QStringLiteral("a")));
  EXPECT_NE(key, mavuStudioDraftKey(QStringLiteral("mavu.example"), QStringLiteral("b")));
  EXPECT_NE(key, mavuStudioDraftKey(QStringLiteral("other.example"), QStringLiteral("a")));
}

TEST(MusicStudioForm, SourceLengthAndTitle) {
  const struct {
    // The track's length goes before the job's: 201 with a job of 30 gives 210. Lengths are
    // rounded up to the next ten, so 215 becomes 220.
    std::optional<double> track;
    std::optional<int> job;
    // The bound is applied to the result, so 400 with a bound of 300 gives 300. At the other end
    // 10 is raised to 30, and with no length known the answer is 60.
    int max;
    int duration;
  } cases[] = {{215, std::nullopt, 420, 220}, {10, std::nullopt, 420, 30},
               {std::nullopt, 95, 420, 100},  {std::nullopt, std::nullopt, 420, 60},
               {400, std::nullopt, 300, 300}, {201, 30, 420, 210}};
  for (const auto& c : cases) EXPECT_EQ(mavuSourceDuration(c.track, c.job, c.max), c.duration);
  EXPECT_EQ(mavuRemixTitle(MavuTrackRecord(json(R"({"title":"Набережная"})"))),
            QStringLiteral("Набережная · Новая версия"));
  EXPECT_EQ(mavuRemixTitle(MavuTrackRecord(json(R"({"name":"Имя"})"))),
            QStringLiteral("Имя · Новая версия"));
  EXPECT_EQ(mavuRemixTitle(MavuTrackRecord()), QStringLiteral("Песня · Новая версия"));
  // 79 letters and the suffix are cut at 80, which leaves just the blank that starts the suffix.
  // The cut title is not trimmed again.
  const QString title = mavuRemixTitle(MavuTrackRecord(QJsonObject{{"title", QString(79, 'x')}}));
  EXPECT_EQ(title.size(), 80);
  EXPECT_EQ(title, QString(79, 'x') + QStringLiteral(" "));
}

TEST(MusicStudioLibrary, FiltersAndSearch) {
  // Job 3 failed with one of its two variants made, so it belongs under both "ready" and "retry".
  // Job 2 is ready but is a lyrics draft, so "ready" leaves it out. The cancelled job 5 counts as
  // one to retry.
  const QList<MavuSongJob> jobs{
      MavuSongJob(json(R"({"id":"1","title":"Ежевика","status":"ready","track_id":"t"})")),
      MavuSongJob(json(R"({"id":"2","kind":"lyrics","status":"ready","description":"ЁЛКА"})")),
      MavuSongJob(json(R"({"id":"3","status":"failed","variant_count":2,"tracks":[{"id":"a"}]})")),
      MavuSongJob(json(R"({"id":"4","status":"working","source_id":"s","source_title":"Море"})")),
      MavuSongJob(json(R"({"id":"5","status":"cancelled","style":"lo-fi"})")),
  };
  // Joined ids show in a single string which jobs were listed and in what order.
  const auto ids = [](const QList<MavuSongJob>& listed) {
    QStringList out;
    for (const MavuSongJob& job : listed) out.append(job.id());
    return out.join(',');
  };
  const struct {
    const char* filter;
    // The search ignores case and outer blanks and treats "ё" as "е", so "ЕЖ" finds "Ежевика" and
    // "елка" finds "ЁЛКА". The rows find text in the title, the description, the style and the
    // source's title.
    const char* search;
    // Turns the list round; without it the jobs keep the order they were given in.
    bool oldest;
    const char* ids;
  } cases[] = {
      {"all", "", false, "1,2,3,4,5"}, {"all", "", true, "5,4,3,2,1"}, {"ready", "", false, "1,3"},
      {"active", "", false, "4"},      {"remix", "", false, "4"},      {"lyrics", "", false, "2"},
      {"retry", "", false, "3,5"},     {"all", " ёж ", false, "1"},    {"all", "ЕЖ", false, "1"},
      {"all", "елка", false, "2"},     {"all", "море lo", false, ""},  {"all", "LO-FI", false, "5"},
      {"all", "мор", false, "4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(mavuListedJobs(jobs, c.filter, QString::fromUtf8(c.search), c.oldest)),
              QString::fromLatin1(c.ids))
        << c.filter << " " << c.search;
  }
  EXPECT_EQ(mavuLibraryFilters().size(), 7);
}

TEST(MusicStudioLibrary, TileLines) {
  const struct {
    const char* job;
    const char* badge;
    // The vocal kind and the length appear once a length is known. The job's own 60 goes before
    // its track's 58; without it, a track of 61.6 seconds is rounded to 62 and shown as 1 min 2 s.
    // Part 4 of 3 is left out, while zero elapsed seconds are still shown.
    const char* details;
  } cases[] = {
      {R"({"status":"cancelled"})", "Отменено", ""},
      {R"({"status":"ready","kind":"lyrics"})", "Черновик готов", ""},
      {R"({"status":"ready","duration":60,"variant_count":2,"tracks":[{"id":"a","duration":58},{"id":"b"}]})",
       "Готово · в «Моих треках»", "С вокалом · 1 мин · Готово 2 из 2"},
      {R"({"status":"failed","variant_count":2,"tracks":[{"id":"a","duration":61.6}],"instrumental":true})",
       "Готово 1 из 2", "Инструментал · 1 мин 2 с"},
      {R"({"status":"failed"})", "Генерация не удалась", ""},
      {R"({"status":"working","duration":30,"variant_count":2,"variant_index":2,"part_index":1,"part_count":3,"elapsed_seconds":75,"phase_seconds":5})",
       "Создаём аудио",
       "С вокалом · 30 с · Вариант 2 из 2 · Часть 1 из 3 · Прошло 1 мин 15 с · На этапе 5 с"},
      {R"({"status":"working","phase":"saving","part_index":4,"part_count":3})",
       "Сохраняем в «Моих треках»", ""},
      {R"({"status":"queued","queue_position":3,"kind":"lyrics","elapsed_seconds":0})", "В очереди",
       "Место в очереди 3 · Прошло 0 с"},
  };
  for (const auto& c : cases) {
    const MavuSongJob job(json(c.job));
    EXPECT_EQ(mavuStudioJobBadgeText(job), QString::fromUtf8(c.badge)) << c.job;
    EXPECT_EQ(mavuStudioJobDetailsLine(job), QString::fromUtf8(c.details)) << c.job;
  }
  // A kilobyte is 1024 bytes here: 1024000 and 2048000 bytes become 1000 and 2000. With no byte
  // counts, the next check gets a general sentence about the work.
  EXPECT_EQ(
      mavuStudioJobProgressLine(MavuSongJob(json(
          R"({"status":"working","phase":"uploading","uploaded_bytes":1024000,"total_bytes":2048000})"))),
      QStringLiteral("50% · 1000 из 2000 КБ"));
  EXPECT_EQ(mavuStudioJobProgressLine(MavuSongJob(json(R"({"status":"working"})"))),
            QStringLiteral("Модель синтезирует аудио в выбранном режиме."));
}
