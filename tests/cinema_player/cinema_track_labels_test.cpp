// How the settings sheet names qualities, audio tracks and subtitles, and
// which tracks it offers.
#include <gtest/gtest.h>

#include "services/cinema/mavu_cinema_track_labels.h"

namespace {

// The id and language go through fromLatin1, so they must stay plain ASCII codes; only the title
// is read as UTF-8 and can carry Cyrillic text.
MavuMediaTrack audio(const char* id, const char* language, const char* title = "") {
  MavuMediaTrack track;
  track.kind = MavuMediaTrack::Kind::Audio;
  track.id = QString::fromLatin1(id);
  track.language = QString::fromLatin1(language);
  track.title = QString::fromUtf8(title);
  return track;
}

// Neither kind nor language is set here, so a video track keeps the defaults of MavuMediaTrack for
// both.
MavuMediaTrack video(const char* id, int width, int height, const char* title = "") {
  MavuMediaTrack track;
  track.id = QString::fromLatin1(id);
  track.width = width;
  track.height = height;
  track.title = QString::fromUtf8(title);
  return track;
}

// The arguments come in a different order from the fields: the braces fill name, label, language.
// The name is empty unless a test needs to match a track title.
MavuCinemaAudioDescription description(const char* language, const char* label,
                                       const char* name = "") {
  return {QString::fromUtf8(name), QString::fromUtf8(label), QString::fromLatin1(language)};
}

TEST(CinemaQualityLabels, TiersLabelsAndOrder) {
  const struct {
    // Heights up to two lines off a standard one snap to it: 1078 and 1082 both give 1080, while
    // 1077 is three off and stays 1077. A height near no standard, such as 100, is its own tier.
    int height;
    int tier;
  } tiers[] = {{1078, 1080}, {1082, 1080}, {1077, 1077}, {2160, 2160}, {718, 720}, {100, 100}};
  for (const auto& c : tiers) EXPECT_EQ(mavuCinemaQualityTier(c.height), c.tier) << c.height;

  const struct {
    const char* label;
    // Width alone can make a picture 4K: 3800x1600 qualifies, but one pixel less falls back to the
    // height, 1600p. Only a lowercase x is parsed as a size, so 1280X720 is shown unchanged.
    const char* shown;
  } labels[] = {{"3840x2160", "4K · 3840×2160"},
                {"1280x718", "720p · 1280×718"},
                {"3800x1600", "4K · 3800×1600"},
                {"3799x1600", "1600p · 3799×1600"},
                {"HD", "HD"},
                {"", "Оригинал"},
                {"1280X720", "1280X720"}};
  for (const auto& c : labels) {
    EXPECT_EQ(mavuCinemaQualityLabel(QString::fromUtf8(c.label)), QString::fromUtf8(c.shown))
        << c.label;
  }

  EXPECT_EQ(mavuCinemaQualityHeight(QStringLiteral("Ultra 4K")), 2160);
  EXPECT_EQ(mavuCinemaQualityHeight(QStringLiteral("720p")), 720);
  // A size goes through the same snapping as a tier, so 718 becomes 720. A label with no height in
  // it gives 0.
  EXPECT_EQ(mavuCinemaQualityHeight(QStringLiteral("1280x718")), 720);
  EXPECT_EQ(mavuCinemaQualityHeight(QStringLiteral("HD")), 0);
  // The highest quality comes first. HD yields height 0, which puts it last.
  const QList<CinemaRendition> sorted =
      mavuCinemaSortedRenditions({{"360p", "a"}, {"1080p", "b"}, {"720p", "c"}, {"HD", "d"}});
  QStringList order;
  for (const CinemaRendition& r : sorted) order << r.label;
  EXPECT_EQ(order, (QStringList{"1080p", "720p", "360p", "HD"}));
}

TEST(CinemaAudioLabels, TitleDescriptionsOrLanguage) {
  // With no title and no descriptions, the label is the language name plus the track id. The id
  // alone is used when the language is empty, an unknown code such as deu is shown as it is, and
  // case does not matter.
  EXPECT_EQ(mavuCinemaAudioLabel(audio("2", "rus"), {audio("2", "rus")}, {}),
            QStringLiteral("Русский · 2"));
  EXPECT_EQ(mavuCinemaAudioLabel(audio("5", ""), {audio("5", "")}, {}),
            QStringLiteral("Дорожка 5"));
  EXPECT_EQ(mavuCinemaAudioLabel(audio("3", "deu"), {audio("3", "deu")}, {}),
            QStringLiteral("deu · 3"));
  EXPECT_EQ(mavuCinemaAudioLabel(audio("4", "ENG"), {audio("4", "ENG")}, {}),
            QStringLiteral("Английский · 4"));
  EXPECT_EQ(mavuCinemaAudioLabel(audio("1", "ukr"), {audio("1", "ukr")}, {}),
            QStringLiteral("Украинский · 1"));
  // A title names the track, through the description that has that name.
  const QList<MavuCinemaAudioDescription> named{description("ru", "Дубляж", "Dub")};
  // The title is trimmed before it is compared with the description names, so " Dub " finds "Dub"
  // and shows its label. A title that matches no name is shown itself. The track list can be empty
  // here.
  EXPECT_EQ(mavuCinemaAudioLabel(audio("1", "rus", " Dub "), {}, named), QStringLiteral("Дубляж"));
  EXPECT_EQ(mavuCinemaAudioLabel(audio("1", "rus", "Авторский"), {}, named),
            QStringLiteral("Авторский"));

  // Untitled tracks take the descriptions in turn when the languages agree.
  const QList<MavuCinemaAudioDescription> two{description("ru", "Дубляж"),
                                              description("en", "Оригинал")};
  const QList<MavuMediaTrack> alternating{audio("1", "rus"), audio("2", "eng"), audio("3", "rus"),
                                          audio("4", "eng")};
  // Position 3 modulo two descriptions is 1, the English one, and position 2 wraps to 0, the
  // Russian one.
  EXPECT_EQ(mavuCinemaAudioLabel(alternating[3], alternating, two), QStringLiteral("Оригинал"));
  EXPECT_EQ(mavuCinemaAudioLabel(alternating[2], alternating, two), QStringLiteral("Дубляж"));
  const QList<MavuMediaTrack> grouped{audio("1", "rus"), audio("2", "rus"), audio("3", "eng"),
                                      audio("4", "eng")};
  // Track 4 would fit its own description, but track 2 is Russian where the turn calls for
  // English. One mismatch rejects the pairing for the whole list, and the label falls back to
  // language and id.
  EXPECT_EQ(mavuCinemaAudioLabel(grouped[3], grouped, two), QStringLiteral("Английский · 4"));
  const QList<MavuMediaTrack> three{audio("1", "rus"), audio("2", "eng"), audio("3", "rus")};
  // Every language agrees here, yet three tracks do not divide evenly between two descriptions, so
  // the pairing is rejected too.
  EXPECT_EQ(mavuCinemaAudioLabel(three[1], three, two), QStringLiteral("Английский · 2"));
}

TEST(CinemaAudioLabels, EqualLabelsCollapseIntoOneOptionHeldByTheSelectedTrack) {
  const QList<MavuCinemaAudioDescription> one{description("ru", "Дубляж")};
  const QList<MavuMediaTrack> tracks{audio("1", "rus"), audio("2", "rus")};
  QList<MavuMediaTrack> options = mavuCinemaAudioOptions(tracks, one, QStringLiteral("1"));
  // ASSERT rather than EXPECT, because the next line indexes the list and must not run if it is
  // empty.
  ASSERT_EQ(options.size(), 1);
  EXPECT_EQ(options[0].id, QStringLiteral("1"));
  options = mavuCinemaAudioOptions(tracks, one, QStringLiteral("2"));
  ASSERT_EQ(options.size(), 1);
  EXPECT_EQ(options[0].id, QStringLiteral("2"));
  // Without descriptions every track is its own option.
  EXPECT_EQ(mavuCinemaAudioOptions(tracks, {}, QStringLiteral("1")).size(), 2);
}

TEST(CinemaVideoTiers, OneOptionPerTierExactHeightsWin) {
  // Tracks 1 and 2 both fall in tier 1080. Track 2 wins with its exact height although it is
  // listed later, and 1077 forms a tier of its own.
  QList<MavuCinemaVideoTier> tiers = mavuCinemaVideoTiers(
      {video("1", 1920, 1078), video("2", 1920, 1080), video("3", 1440, 1077)});
  ASSERT_EQ(tiers.size(), 2);
  EXPECT_EQ(tiers[0].track.id, QStringLiteral("2"));
  EXPECT_EQ(mavuCinemaTierTitle(tiers[0]), QStringLiteral("1080p"));
  EXPECT_EQ(mavuCinemaTierTitle(tiers[1]), QStringLiteral("1077p"));

  tiers = mavuCinemaVideoTiers({video("1", 1920, 1078)});
  ASSERT_EQ(tiers.size(), 1);
  // The title would say 1080p, so the subtitle gives the real height of the stream.
  EXPECT_EQ(mavuCinemaTierSubtitle(tiers[0]),
            QStringLiteral("Фактическое разрешение потока · 1078p"));

  MavuMediaTrack cover = video("4", 600, 600);
  cover.albumArt = true;
  // The cover art and the track without a size are dropped, leaving two tiers. Track 5 is 4K by
  // its width but its title keeps the real 1600 lines. Track 7 takes tier 480 from its title,
  // since 470 is too far from 480 to snap.
  tiers = mavuCinemaVideoTiers(
      {video("5", 3840, 1600), cover, video("6", 0, 0), video("7", 854, 470, "MAVU Vidora 480p")});
  ASSERT_EQ(tiers.size(), 2);
  EXPECT_EQ(mavuCinemaTierTitle(tiers[0]), QStringLiteral("4K · 1600p"));
  EXPECT_EQ(tiers[1].tier, 480);
  EXPECT_EQ(mavuCinemaTierTitle({2160, 2160, video("8", 3840, 2160)}),
            QStringLiteral("4K · 2160p"));
}

TEST(CinemaSubtitleLabels, TitleLanguageOrId) {
  // One track is filled in step by step, so the order of the checks matters: each new field
  // overrides the previous label, from id to language to title. Unlike audio, the language is
  // shown as the bare code.
  MavuMediaTrack track;
  track.kind = MavuMediaTrack::Kind::Subtitle;
  track.id = QStringLiteral("3");
  EXPECT_EQ(mavuCinemaSubtitleLabel(track), QStringLiteral("Субтитры 3"));
  track.language = QStringLiteral("ru");
  EXPECT_EQ(mavuCinemaSubtitleLabel(track), QStringLiteral("ru"));
  track.title = QStringLiteral("Русские");
  EXPECT_EQ(mavuCinemaSubtitleLabel(track), QStringLiteral("Русские"));
  EXPECT_EQ(mavuCinemaShortLanguage(QStringLiteral("RUS")), QStringLiteral("ru"));
}

}  // namespace
