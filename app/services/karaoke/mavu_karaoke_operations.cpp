/*
 * Turns the server's loosely typed JSON answers about lyrics and the stems mix into plain reply
 * structs. Each operation builds a short-lived music operations object over the shared API
 * reference, awaits its request and passes the JSON to the matching read(). The readers accept
 * missing or mistyped fields and fall back to defaults or empty optionals, so a caller judges a
 * reply by its status, which becomes "error" when absent. Nothing is caught here: an exception
 * from a request reaches whoever awaits the operation.
 */
#include "services/karaoke/mavu_karaoke_operations.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

#include "services/gateway/mavu_json.h"
#include "services/music/mavu_music_operations.h"

namespace {

// Missing and JSON null both give no value; a value of another type is still turned into text.
std::optional<QString> text(const QJsonObject& data, QLatin1String key) {
  const QJsonValue value = data.value(key);
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  return mavuValueText(value);
}

// Stricter than text(): a number or a bool counts as absent instead of being converted.
std::optional<QString> onlyText(const QJsonObject& data, QLatin1String key) {
  const QJsonValue value = data.value(key);
  return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

}  // namespace

MavuLyricsReply MavuLyricsReply::read(const QJsonObject& data) {
  MavuLyricsReply reply;
  reply.status = text(data, QLatin1String("status")).value_or(QStringLiteral("error"));
  reply.message = text(data, QLatin1String("message"));
  const QJsonValue progress = data.value(QLatin1String("progress"));
  // Without the finite check a NaN would pass through clamp unchanged, since its comparisons are
  // all false. A progress of 1.7 becomes 1.
  if (progress.isDouble() && std::isfinite(progress.toDouble())) {
    reply.progress = std::clamp(progress.toDouble(), 0.0, 1.0);
  }
  const QJsonValue languages = data.value(QLatin1String("languages"));
  if (languages.isArray()) {
    QStringList codes;
    for (const QJsonValue& code : languages.toArray()) {
      // Entries that are not strings and repeated codes are dropped; the stable sort below keeps
      // the server's order for codes whose labels are equal.
      if (code.isString() && !codes.contains(code.toString())) codes.append(code.toString());
    }
    // By label, compared by UTF-16 code units.
    std::stable_sort(codes.begin(), codes.end(), [](const QString& a, const QString& b) {
      return mavuLyricLanguageLabel(a) < mavuLyricLanguageLabel(b);
    });
    reply.languages = codes;
  }
  reply.requestedLanguage = onlyText(data, QLatin1String("requested_language"));
  reply.language = onlyText(data, QLatin1String("language"));
  // Just a JSON true counts; 1 or "true" leaves the flag false.
  reply.languageUncertain = data.value(QLatin1String("language_uncertain")) == QJsonValue(true);
  // Tests for the key, not its value, so a null under "lines" still goes through parse and sets
  // the field.
  if (data.contains(QLatin1String("lines"))) {
    reply.lines = MavuLyricLine::parse(data.value(QLatin1String("lines")));
  }
  return reply;
}

MavuKaraokeMixReply MavuKaraokeMixReply::read(const QJsonObject& data) {
  MavuKaraokeMixReply reply;
  reply.status = text(data, QLatin1String("status")).value_or(QStringLiteral("error"));
  reply.message = text(data, QLatin1String("message"));
  const QJsonValue progress = data.value(QLatin1String("progress"));
  // Zero, negative and NaN values leave the progress empty, so "no progress yet" differs from a
  // real fraction.
  if (progress.isDouble() && progress.toDouble() > 0) {
    reply.progress = std::clamp(progress.toDouble(), 0.0, 1.0);
  }
  reply.url = text(data, QLatin1String("url"));
  return reply;
}

QCoro::Task<MavuLyricsReply> MavuKaraokeOperations::lyrics(QString trackId,
                                                           MavuLyricsOptions options) {
  // Lives in the coroutine frame, so it outlasts the suspended request made through it.
  MavuMusicOperations music(_api);
  auto asking = music.musicLyrics(std::move(trackId), std::move(options));
  const QJsonObject data = co_await std::move(asking);
  co_return MavuLyricsReply::read(data);
}

QCoro::Task<MavuKaraokeMixReply> MavuKaraokeOperations::karaokeMix(QString trackId, bool generate) {
  MavuMusicOperations music(_api);
  auto asking = music.musicKaraokeMix(std::move(trackId), generate);
  const QJsonObject data = co_await std::move(asking);
  co_return MavuKaraokeMixReply::read(data);
}
