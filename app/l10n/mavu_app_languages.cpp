/*
 * Keeps two fixed tables, each built on first use and unchanged afterwards: the interface
 * languages, and deprecated language codes with their replacements. The two lookups do not call
 * each other. A caller holding an old code such as "in" must first turn it into "id" with
 * mavuCanonicalLanguageCode, or mavuAppLanguage will not find Indonesian.
 */
#include "l10n/mavu_app_languages.h"

#include <QtCore/QHash>

// Each row follows the field order of MavuAppLanguage: code, flag, own name, Russian name. The
// list is const and static, so references and pointers to its rows stay valid between calls.
const QList<MavuAppLanguage>& mavuAppLanguages() {
  static const QList<MavuAppLanguage> languages = {
      {QStringLiteral("ru"), QStringLiteral("🇷🇺"), QStringLiteral("Русский"),
       QStringLiteral("Русский")},
      {QStringLiteral("en"), QStringLiteral("🇬🇧"), QStringLiteral("English"),
       QStringLiteral("Английский")},
      {QStringLiteral("kk"), QStringLiteral("🇰🇿"), QStringLiteral("Қазақша"),
       QStringLiteral("Казахский")},
      {QStringLiteral("uk"), QStringLiteral("🇺🇦"), QStringLiteral("Українська"),
       QStringLiteral("Украинский")},
      {QStringLiteral("uz"), QStringLiteral("🇺🇿"), QStringLiteral("Oʻzbekcha"),
       QStringLiteral("Узбекский")},
      {QStringLiteral("ko"), QStringLiteral("🇰🇷"), QStringLiteral("한국어"),
       QStringLiteral("Корейский")},
      {QStringLiteral("tr"), QStringLiteral("🇹🇷"), QStringLiteral("Türkçe"),
       QStringLiteral("Турецкий")},
      {QStringLiteral("de"), QStringLiteral("🇩🇪"), QStringLiteral("Deutsch"),
       QStringLiteral("Немецкий")},
      {QStringLiteral("fr"), QStringLiteral("🇫🇷"), QStringLiteral("Français"),
       QStringLiteral("Французский")},
      {QStringLiteral("es"), QStringLiteral("🇪🇸"), QStringLiteral("Español"),
       QStringLiteral("Испанский")},
      {QStringLiteral("pt"), QStringLiteral("🇵🇹"), QStringLiteral("Português"),
       QStringLiteral("Португальский")},
      {QStringLiteral("it"), QStringLiteral("🇮🇹"), QStringLiteral("Italiano"),
       QStringLiteral("Итальянский")},
      {QStringLiteral("pl"), QStringLiteral("🇵🇱"), QStringLiteral("Polski"),
       QStringLiteral("Польский")},
      {QStringLiteral("ar"), QStringLiteral("🇸🇦"), QStringLiteral("العربية"),
       QStringLiteral("Арабский")},
      {QStringLiteral("zh"), QStringLiteral("🇨🇳"), QStringLiteral("简体中文"),
       QStringLiteral("Китайский (упрощённый)")},
      {QStringLiteral("ja"), QStringLiteral("🇯🇵"), QStringLiteral("日本語"),
       QStringLiteral("Японский")},
      {QStringLiteral("id"), QStringLiteral("🇮🇩"), QStringLiteral("Bahasa Indonesia"),
       QStringLiteral("Индонезийский")},
      {QStringLiteral("vi"), QStringLiteral("🇻🇳"), QStringLiteral("Tiếng Việt"),
       QStringLiteral("Вьетнамский")},
      {QStringLiteral("th"), QStringLiteral("🇹🇭"), QStringLiteral("ภาษาไทย"),
       QStringLiteral("Тайский")},
      {QStringLiteral("hi"), QStringLiteral("🇮🇳"), QStringLiteral("हिन्दी"),
       QStringLiteral("Хинди")},
  };
  return languages;
}

// A linear scan with an exact, case-sensitive match: "pt" is found, while "PT", "pt-BR" and an
// empty code give nullptr. The pointer leads into the static list, so the caller must not delete
// it.
const MavuAppLanguage* mavuAppLanguage(const QString& code) {
  for (const auto& language : mavuAppLanguages()) {
    if (language.code == code) return &language;
  }
  return nullptr;
}

// Looks up the whole string and does not split off a region or script: "iw" becomes "he", but
// "iw-IL" comes back as it was.
QString mavuCanonicalLanguageCode(const QString& code) {
  // Deprecated language subtags of the IANA registry with their preferred values.
  static const QHash<QString, QString> replacements = [] {
    // Deprecated code first, preferred one second. Several old codes may share a replacement, as
    // "kzj", "kzt" and "tdu" do with "dtp". The lookup is done once, so a preferred value must not
    // itself stand in the first column, or callers would get another deprecated code.
    static const char* const pairs[][2] = {
        {"in", "id"},   {"iw", "he"},   {"ji", "yi"},   {"jw", "jv"},   {"mo", "ro"},
        {"aam", "aas"}, {"adp", "dz"},  {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"},
        {"bjd", "drl"}, {"ccq", "rki"}, {"cjr", "mom"}, {"cka", "cmr"}, {"cmk", "xch"},
        {"coy", "pij"}, {"cqu", "quh"}, {"drh", "khk"}, {"drw", "prs"}, {"gav", "dev"},
        {"gfx", "vaj"}, {"ggn", "gvr"}, {"gti", "nyc"}, {"guv", "duz"}, {"hrr", "jal"},
        {"ibi", "opa"}, {"ilw", "gal"}, {"jeg", "oyb"}, {"kgc", "tdf"}, {"kgh", "kml"},
        {"koj", "kwv"}, {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"},
        {"kxe", "tvd"}, {"kzj", "dtp"}, {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"},
        {"meg", "cir"}, {"mst", "mry"}, {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"},
        {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"}, {"oun", "vaj"}, {"pcr", "adx"},
        {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"}, {"pry", "prt"},
        {"puz", "pub"}, {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"},
        {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"}, {"tmp", "tyj"},
        {"tne", "kak"}, {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"},
        {"xia", "acn"}, {"xkh", "waw"}, {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"},
        {"ymt", "mtm"}, {"yos", "zom"}, {"yuu", "yug"},
    };
    QHash<QString, QString> map;
    // A repeated first column would replace the earlier row without notice.
    for (const auto& pair : pairs) map.insert(QLatin1String(pair[0]), QLatin1String(pair[1]));
    return map;
  }();
  // The second argument is the fallback, so "ru" yields "ru".
  return replacements.value(code, code);
}
