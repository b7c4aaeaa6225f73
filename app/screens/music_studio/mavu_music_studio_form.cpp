/*
 * Turns the studio's form into a song order, stores and restores it as a draft, and derives a
 * remix's length and title from its source track. Building an order leaves the form unchanged and
 * gives either a request or the text of a refusal. Restoring a draft first fills the form as from
 * a finished job, then overrides what a draft records more exactly. Style presets have no state of
 * their own: they are parts of the style text, separated by semicolons, and are found and toggled
 * there.
 */
#include "screens/music_studio/mavu_music_studio_form.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cmath>

namespace {

// Counts an emoji outside the basic plane as one character, where QString::size() would count two.
qsizetype codePoints(const QString& text) { return text.toUcs4().size(); }

// Blank parts vanish: " piano ;; dombra" gives "piano" and "dombra".
QStringList styleParts(const QString& style) {
  QStringList parts;
  for (const QString& part : style.split(QLatin1Char(';'))) {
    const QString trimmed = part.trimmed();
    if (!trimmed.isEmpty()) parts.append(trimmed);
  }
  return parts;
}

}  // namespace

// Spaces alone are no content, and neither are settings such as the language or the duration.
bool MavuMusicStudioForm::hasDraftContent() const {
  return !title.trimmed().isEmpty() || !description.trimmed().isEmpty() ||
         !style.trimmed().isEmpty() || !lyrics.trimmed().isEmpty() || source.has_value();
}

// The current settings outrank the job: an instrumental, a length or a second variant that they no
// longer allow is not carried over. The remix fields are left as they were, so a caller that needs
// them must set them itself.
void MavuMusicStudioForm::fillFromJob(const MavuSongJob& job,
                                      const MavuSongStudioSettings& settings) {
  // Without the advanced mode, mavuSongOrder would send neither the title nor the lyrics filled in
  // below.
  advanced = true;
  instrumental = settings.instrumentalEnabled() && job.instrumental();
  title = job.title();
  description = job.description();
  style = job.style();
  lyrics = job.lyrics();
  // A job whose words were written by the service has them only as generated lyrics.
  if (lyrics.isEmpty()) lyrics = job.generatedLyrics();
  language = job.language().isEmpty() ? QStringLiteral("ru") : job.language();
  voice = job.voice().isEmpty() ? QStringLiteral("auto") : job.voice();
  // Only the upper end is limited here: a job of 240 seconds under a maximum of 180 becomes 180,
  // and one without a length starts from 30.
  duration = std::min(job.duration().value_or(30), settings.maxDuration());
  variants = settings.canUseTwo() ? job.variantCount() : 1;
}

// The remix kind and the source influence keep their last values; an order reads them only while
// `remixing` is set.
void MavuMusicStudioForm::leaveRemix() {
  remixing = false;
  source.reset();
  keepSourceVocals = false;
  sourceLyricsText.clear();
}

// The checks run in order and the first one that fails gives the answer, so the user sees one
// reason at a time. The source check comes first because the request later reads the source
// without testing it again.
MavuSongOrder mavuSongOrder(const MavuMusicStudioForm& form, bool lyricsOnly,
                            const QString& requestId) {
  // An order for lyrics alone ignores the remix state, even when the form is in the middle of a
  // remix.
  const bool remixSong = !lyricsOnly && form.remixing;
  if (remixSong && !form.source) return QStringLiteral("Выберите песню-основу для новой версии.");
  if (remixSong && form.remixKind == QLatin1String("lyrics") && form.lyrics.trimmed().isEmpty())
    return QStringLiteral("Добавьте новый текст песни в редакторе.");
  const QString prompt = form.description.trimmed();
  const QString style = form.style.trimmed();
  QString words;
  // Simple mode and instrumentals send no words, though the editor's text stays in the form.
  // Otherwise a "remix" sends the source's words, while a new song, an order for lyrics alone and
  // a remix of the "lyrics" kind send the editor's.
  if (!form.advanced || form.instrumental) {
    words.clear();
  } else if (!form.remixing || lyricsOnly) {
    words = form.lyrics.trimmed();
  } else if (form.remixKind == QLatin1String("remix")) {
    words = form.sourceLyricsText;
  } else {
    words = form.lyrics.trimmed();
  }
  // A sung remix needs words from somewhere, unless the original vocals are kept.
  if (remixSong && form.remixKind == QLatin1String("remix") && !form.instrumental &&
      !form.keepSourceVocals && words.isEmpty()) {
    return QStringLiteral(
        "Загрузите слова оригинала, введите свой текст или сохраните оригинальный вокал.");
  }
  const QString title = form.title.trimmed();
  // The limits apply to the trimmed texts. The title counts only in the advanced mode, as simple
  // mode never sends it.
  if (codePoints(prompt) > MavuMusicStudioForm::kDescriptionLimit ||
      codePoints(words) > MavuMusicStudioForm::kLyricsLimit ||
      codePoints(style) > MavuMusicStudioForm::kStyleLimit ||
      (form.advanced && codePoints(title) > MavuMusicStudioForm::kTitleLimit)) {
    return QStringLiteral(
        "Проверьте длину полей: название — до 80 символов, описание — до 500, стиль — до 300, "
        "слова — до 2000.");
  }
  // Lyrics alone need a description, while a song is content with a description, a style or words.
  // A title is not enough, and a remix that keeps its vocals still needs one of the three.
  if (prompt.isEmpty() && (lyricsOnly || (style.isEmpty() && words.isEmpty()))) {
    return lyricsOnly ? QStringLiteral("Опишите, о чём должен быть текст песни.")
                      : QStringLiteral("Добавьте описание, стиль или слова песни.");
  }
  MavuStudioSongRequest request;
  request.lyricsOnly = lyricsOnly;
  request.id = requestId;
  request.title = (!lyricsOnly && form.advanced) ? title : QString();
  request.prompt = prompt;
  request.lyrics = words;
  request.duration = form.duration;
  request.language = form.language;
  request.instrumental = form.instrumental;
  request.style = style;
  // An instrumental drops the chosen voice from the request, but the form remembers it.
  request.voice = form.instrumental ? QStringLiteral("auto") : form.voice;
  // Lyrics are ordered one text at a time, whatever number of variants the form holds.
  request.variants = lyricsOnly ? 1 : form.variants;
  if (remixSong) {
    request.sourceId = form.source->id();
    request.remixMode = form.remixKind;
    request.sourceStrength = form.sourceInfluence;
    request.remixLyrics =
        form.remixKind == QLatin1String("lyrics") ? QStringLiteral("edit") : QStringLiteral("keep");
    request.keepOriginalVocals = form.keepSourceVocals;
  }
  return request;
}

// Built on the first call and kept until the program ends, so callers may hold the reference. The
// tempo group must stay last, because mavuToggleStylePreset finds it by that position. A value
// must not contain a semicolon: it would be split in the style text and never recognised again.
const QList<MavuStylePresetGroup>& mavuStylePresetGroups() {
  static const QList<MavuStylePresetGroup> groups{
      {QStringLiteral("Жанр"),
       {{QStringLiteral("Поп-баллада"),
         QStringLiteral(
             "Modern pop ballad, warm piano, gradual build, memorable emotional chorus")},
        {QStringLiteral("Акустика"),
         QStringLiteral(
             "Acoustic folk-pop, acoustic guitar, intimate vocal, organic live percussion")},
        {QStringLiteral("Танцевальный поп"),
         QStringLiteral("Upbeat dance-pop, bright synths, punchy drums, catchy melodic hook")},
        {QStringLiteral("Поп-рок"),
         QStringLiteral("Pop-rock, electric guitar riffs, live drums, powerful anthemic chorus")},
        {QStringLiteral("Хип-хоп"),
         QStringLiteral("Melodic hip-hop, deep bass, crisp beat, clear expressive vocal delivery")},
        {QStringLiteral("Этно-поп"),
         QStringLiteral(
             "Kazakh ethno-pop, dombra motifs, modern pop production, warm organic texture")},
        {QStringLiteral("Киношное"),
         QStringLiteral(
             "Cinematic orchestral pop, rising strings, wide dramatic arrangement and chorus")},
        {QStringLiteral("Lo-fi"),
         QStringLiteral("Warm lo-fi chillhop, mellow Rhodes, soft vinyl texture, relaxed beat")},
        {QStringLiteral("Синти-поп"),
         QStringLiteral("synth-pop, melodic analog synths and drum machines")}}},
      {QStringLiteral("Настроение"),
       {{QStringLiteral("Мечтательное"), QStringLiteral("dreamy mood")},
        {QStringLiteral("Тёплое"), QStringLiteral("warm mood")},
        {QStringLiteral("Энергичное"), QStringLiteral("energetic mood")},
        {QStringLiteral("Меланхоличное"), QStringLiteral("melancholic mood")}}},
      {QStringLiteral("Инструменты"),
       {{QStringLiteral("Фортепиано"), QStringLiteral("piano")},
        {QStringLiteral("Гитара"), QStringLiteral("acoustic guitar")},
        {QStringLiteral("Синтезаторы"), QStringLiteral("synthesizers")},
        {QStringLiteral("Домбра"), QStringLiteral("dombra")}}},
      {QStringLiteral("Темп"),
       {{QStringLiteral("Медленно"), QStringLiteral("slow tempo, around 70 BPM")},
        {QStringLiteral("Умеренно"), QStringLiteral("midtempo, around 100 BPM")},
        {QStringLiteral("Быстро"), QStringLiteral("fast tempo, around 130 BPM")}}},
  };
  return groups;
}

// Matches a whole part with its exact case, so "piano" is not found inside "warm piano".
bool mavuHasStylePreset(const QString& style, const QString& value) {
  return styleParts(style).contains(value);
}

// Switching on the fast tempo in "piano; slow tempo, around 70 BPM" gives "piano; fast tempo,
// around 130 BPM". The text is rebuilt from its parts, so odd spacing and empty parts disappear.
// None means that the result would be too long, and the caller still has its old style.
std::optional<QString> mavuToggleStylePreset(const QString& style, const QString& value) {
  QStringList parts = styleParts(style);
  if (parts.contains(value)) {
    parts.removeOne(value);
  } else {
    const MavuStylePresetGroup& tempo = mavuStylePresetGroups().last();
    const bool isTempo = std::any_of(tempo.presets.begin(), tempo.presets.end(),
                                     [&](const MavuStylePreset& p) { return p.value == value; });
    if (isTempo) {
      // Tempos exclude one another, while presets of the other groups add up.
      for (const MavuStylePreset& preset : tempo.presets) parts.removeAll(preset.value);
    }
    parts.append(value);
  }
  const QString joined = parts.join(QStringLiteral("; "));
  // This size is never below the code point count in mavuSongOrder, so a style accepted here
  // passes that check too.
  if (joined.size() > MavuMusicStudioForm::kStyleLimit) return std::nullopt;
  return joined;
}

// Texts are stored as typed, without trimming, so a restored draft looks as the user left it.
QByteArray mavuStudioDraftValue(const MavuMusicStudioForm& form) {
  MavuSongStudioDraft::Fields fields;
  fields.title = form.title;
  fields.description = form.description;
  fields.style = form.style;
  fields.lyrics = form.lyrics;
  fields.custom = form.advanced;
  fields.instrumental = form.instrumental;
  fields.language = form.language;
  fields.voice = form.voice;
  fields.duration = form.duration;
  fields.variantCount = form.variants;
  fields.remixing = form.remixing;
  fields.remixMode = form.remixKind;
  fields.sourceStrength = form.sourceInfluence;
  fields.originalLyrics = form.sourceLyricsText;
  fields.keepOriginalVocals = form.keepSourceVocals;
  fields.source = form.source;
  return MavuSongStudioDraft::write(fields);
}

void mavuRestoreStudioDraft(MavuMusicStudioForm& form, const MavuSongStudioDraft& stored,
                            const MavuSongStudioSettings& settings) {
  const MavuSongJob& job = stored.job();
  // Must run first: it switches the advanced mode on and sets the lyrics and the duration, which
  // the lines below override or build on.
  form.fillFromJob(job, settings);
  form.advanced = stored.custom();
  form.source = stored.source();
  form.remixing = stored.remixing();
  // Any mode other than "lyrics", a missing one included, becomes "remix", so the form holds one
  // of two kinds.
  form.remixKind = job.remixMode() == QLatin1String("lyrics") ? QStringLiteral("lyrics")
                                                              : QStringLiteral("remix");
  if (const std::optional<QString> original = stored.originalLyrics()) {
    // A stored original is used even when it is empty. Without one, a "remix" takes the draft's
    // lyrics as the source's words; in the "lyrics" kind those are the user's new text, so the
    // original stays empty.
    form.sourceLyricsText = *original;
  } else {
    form.sourceLyricsText = form.remixKind == QLatin1String("remix") ? form.lyrics : QString();
  }
  form.keepSourceVocals = job.keepOriginalVocals();
  // A draft without a strength starts from 50, raised if the form's minimum is higher. std::clamp
  // requires that minimum to be no more than 90.
  form.sourceInfluence =
      std::clamp(job.sourceStrength().value_or(50), form.minimumSourceStrength(), 90);
  // fillFromJob has limited only the upper end, so a stored length that is too short is raised
  // here. The maximum must not be below kShortestSeconds.
  form.duration =
      std::clamp(form.duration, MavuSongStudioSettings::kShortestSeconds, settings.maxDuration());
}

// Each pair of host and account has its own draft. Hashing gives a suffix of 64 hex digits
// whatever the names contain. Changing the prefix, the separator or the hash would leave stored
// drafts unreachable under the new key.
QString mavuStudioDraftKey(const QString& host, const QString& accountName) {
  const QByteArray digest = QCryptographicHash::hash(
      (host + QLatin1Char(':') + accountName).toUtf8(), QCryptographicHash::Sha256);
  return QStringLiteral("mavu_music_studio_draft_v1_") + QString::fromLatin1(digest.toHex());
}

int mavuSourceDuration(std::optional<double> trackSeconds, std::optional<int> jobSeconds,
                       int maxDuration) {
  double seconds = 60;
  // An infinite or NaN track length is passed over for the job's, and 60 seconds serve when
  // neither is known.
  if (trackSeconds && std::isfinite(*trackSeconds)) {
    seconds = *trackSeconds;
  } else if (jobSeconds) {
    seconds = *jobSeconds;
  }
  // Rounds up to a full ten seconds, so the source's end is not cut: 187.2 becomes 190, while 180
  // stays 180.
  const double rounded = std::ceil(seconds / 10.0) * 10.0;
  // Bounded while still a double, because converting a huge length to int first would be
  // undefined. The limits come after the rounding, so the result may be a maximum that is not a
  // multiple of ten.
  const double bounded =
      std::clamp(rounded, double(MavuSongStudioSettings::kShortestSeconds), double(maxDuration));
  return static_cast<int>(bounded);
}

// An empty title counts as missing and gives way to the name; the result is empty when the track
// has neither.
QString mavuSourceTitle(const MavuTrackRecord& track) {
  const QString title = track.titleText().value_or(QString());
  return title.isEmpty() ? track.nameText().value_or(QString()) : title;
}

QString mavuRemixTitle(const MavuTrackRecord& track) {
  QString title = mavuSourceTitle(track);
  if (title.isEmpty()) title = QStringLiteral("Песня");
  // The cut takes the end of the suffix first: with a limit of 80, its 15 characters stay whole
  // for titles of up to 65.
  return (title + QStringLiteral(" · Новая версия")).left(MavuMusicStudioForm::kTitleLimit);
}
