// The AI chat's record at its caps (100 messages with sources, 100 events,
// 20 notes) encoded and written whole into the settings file, then read back
// and filtered as a load does; a 12 MP camera photo prepared into the bounded
// JPEG the assistant receives.
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "services/ai_chat/mavu_assistant_photo.h"
#include "services/ai_chat/mavu_assistant_record.h"
#include "services/preferences/mavu_preferences.h"

namespace {

// Shared by the save and load benchmarks, each of which works in its own temporary file.
const QString kKey = QStringLiteral("mavu_assistant_brain_v1_bench");

// Fills messages, events and memory up to the record's own limits, so the benchmarks follow if
// those constants change. The content depends only on the index, which keeps the encoded size the
// same from run to run.
MavuAssistantRecord fullRecord() {
  MavuAssistantRecord record;
  const QString answer = QStringLiteral(
      "Небо голубое из-за рассеяния Рэлея: короткие волны рассеиваются сильнее длинных. ");
  for (int i = 0; i < MavuAssistantRecord::kMessages; ++i) {
    // Even indices are questions and odd ones answers. Integer division gives both halves of a
    // pair the same turn: messages 2 and 3 both get the base plus 1.
    const bool user = i % 2 == 0;
    QJsonObject message{
        {QStringLiteral("role"), user ? QStringLiteral("user") : QStringLiteral("assistant")},
        {QStringLiteral("content"),
         user ? QStringLiteral("Вопрос номер %1?").arg(i) : answer.repeated(6)},
        {QStringLiteral("time"), qint64(1'770'000'000'000) + i * 1000},
        {QStringLiteral("turn"), qint64(1'770'000'000'000'000) + i / 2}};
    // Only answers carry a source, which must be inserted before the message is copied into the
    // list.
    if (!user) {
      message.insert(QStringLiteral("sources"),
                     QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("Источник")},
                                            {QStringLiteral("url"),
                                             QStringLiteral("https://example.org/%1").arg(i)}}});
    }
    record.messages.append(message);
  }
  for (int i = 0; i < MavuAssistantRecord::kEvents; ++i) {
    record.events.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("ask")},
                                     {QStringLiteral("time"), qint64(1'770'000'000'000) + i}});
  }
  for (int i = 0; i < MavuAssistantRecord::kMemory; ++i)
    record.memory.append(QStringLiteral("Заметка номер %1 о пользователе").arg(i));
  return record;
}

void BM_RecordSave100(benchmark::State& state) {
  QTemporaryDir dir;
  MavuPreferences::useFileForTesting(dir.filePath(QStringLiteral("prefs.ini")));
  const MavuAssistantRecord record = fullRecord();
  // Encoding and writing are timed together; building the record is not.
  for (auto _ : state) {
    const QByteArray text = record.encode();
    if (!MavuPreferences::setValueChecked(kKey, QString::fromUtf8(text)))
      state.SkipWithError("the settings file could not be written");
  }
  // Encoded once more after the loop, so measuring the size costs no timed work.
  state.counters["bytes"] = double(record.encode().size());
}
BENCHMARK(BM_RecordSave100)->Unit(benchmark::kMillisecond);

void BM_RecordLoad100(benchmark::State& state) {
  QTemporaryDir dir;
  MavuPreferences::useFileForTesting(dir.filePath(QStringLiteral("prefs.ini")));
  // Stored before the loop, so only reading and decoding are timed.
  MavuPreferences::setValueChecked(kKey, QString::fromUtf8(fullRecord().encode()));
  const auto isCommand = [](const QString&) { return true; };
  for (auto _ : state) {
    const std::optional<QVariant> stored = MavuPreferences::checkedValue(kKey);
    // SkipWithError marks the run as failed but does not leave the loop, so the next statement
    // still has to cope with an empty optional.
    if (!stored) state.SkipWithError("the record could not be read");
    const MavuAssistantRecordRead read =
        mavuReadAssistantRecord(stored ? stored->toString().toUtf8() : QByteArray(), isCommand);
    benchmark::DoNotOptimize(read.record.messages.size());
  }
}
BENCHMARK(BM_RecordLoad100)->Unit(benchmark::kMillisecond);

// A camera-like JPEG: a gradient with fine noise, so the encoder has work.
QByteArray cameraPhoto(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  // The fixed seed gives the same picture, and so comparable timings, on each run.
  QRandomGenerator random(7);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int noise = int(random.bounded(24));
      // The mask wraps instead of clamping: at x = 3999 of 4000 the ramp is 254, and noise of 23
      // makes 277, which becomes 21. Blue stays within 128 to 151 and does not wrap.
      line[x] = qRgb((x * 255 / width + noise) & 255, (y * 255 / height + noise) & 255,
                     (128 + noise) & 255);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // A buffer has no file name to take the format from, so it is named here.
  image.save(&buffer, "JPEG", 92);
  return bytes;
}

void BM_Photo12MP(benchmark::State& state) {
  const bool smoke = qEnvironmentVariableIsSet("MAVU_BENCH_SMOKE");
  // The smoke run uses a small picture to finish quickly; 4000 by 3000 is the 12 MP case. Either
  // is made outside the timed loop.
  const QByteArray photo = smoke ? cameraPhoto(800, 600) : cameraPhoto(4000, 3000);
  for (auto _ : state) benchmark::DoNotOptimize(prepareMavuAssistantPhoto(photo).size());
}
BENCHMARK(BM_Photo12MP)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
