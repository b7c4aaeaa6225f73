// The private storage's reading rules: the type sent for a file name, and the
// targets, files and statuses read with the texts the rows and dialogs show.
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

#include "services/profile/mavu_profile_storage.h"

namespace {

// Checks how a file name maps to a content type and how loosely typed JSON records become the
// texts shown for stored files and their storages. json() turns a literal into an object, the
// read() functions turn that into a record, and the tests compare its derived texts or the whole
// record. A literal that is no JSON object would silently become an empty one.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

}  // namespace

TEST(ProfileStorage, TypesByEndingAndStatusTexts) {
  EXPECT_EQ(mavuStorageFileType(QStringLiteral("REPORT.PDF")), QStringLiteral("application/pdf"));
  EXPECT_EQ(mavuStorageFileType(QStringLiteral("a.JPEG")), QStringLiteral("image/jpeg"));
  EXPECT_EQ(mavuStorageFileType(QStringLiteral("song.mp3")), QStringLiteral("audio/mpeg"));
  // A refused name gives no value rather than a general type. The bare "pdf" is refused too: it
  // has no dot, hence no ending.
  EXPECT_FALSE(mavuStorageFileType(QStringLiteral("archive.zip")).has_value());
  EXPECT_FALSE(mavuStorageFileType(QStringLiteral("pdf")).has_value());

  // An unlisted status comes back as its own text and the number 3 as "3", while null and a
  // missing key both read as "unknown".
  const std::pair<const char*, const char*> statuses[] = {
      {R"({"status":"local"})", "Сохранено в хранилище MAVU"},
      {R"({"status":"queued"})", "Ожидает обработки"},
      {R"({"status":"transferring"})", "Передаётся в хранилище"},
      {R"({"status":"mirror_unverified"})",
       "Копия отправлена, подтверждение размера не получено; локальная копия сохранена"},
      {R"({"status":"remote"})", "Файл сохранён в хранилище MAVU"},
      {R"({"status":"odd"})", "odd"},
      {R"({"status":3})", "3"},
      {R"({"status":null})", "unknown"},
      {R"({})", "unknown"},
  };
  for (const auto& [answer, text] : statuses) {
    EXPECT_EQ(MavuStorageStatus::read(json(answer)).text(), QString::fromUtf8(text)) << answer;
  }
  // Without a storage_id the message ends in "локальное", while line() below fills the same gap
  // with "локально".
  EXPECT_EQ(MavuStorageStatus::read(json(R"({"status":"queued"})")).message(QStringLiteral("ab")),
            QStringLiteral("ID: ab\nОжидает обработки\nХранилище: локальное"));
  EXPECT_EQ(MavuStorageStatus::read(json(R"({"status":"remote","storage_id":"nas"})"))
                .message(QStringLiteral("ab")),
            QStringLiteral("ID: ab\nФайл сохранён в хранилище MAVU\nХранилище: nas"));
  EXPECT_EQ(MavuStoredFile::read(json(R"({"status":"local","storage_id":"nas"})")).line(),
            QStringLiteral("local · nas"));
  EXPECT_EQ(MavuStoredFile::read(json(R"({"status":"local"})")).line(),
            QStringLiteral("local · локально"));
}

TEST(ProfileStorage, RecordsTakeEveryFieldInTextForm) {
  // The numeric id 7 is kept as "7", and the unlisted key "x" has no effect on equality.
  EXPECT_EQ(MavuStoredFile::read(
                json(R"({"id":7,"name":"a.pdf","status":"queued","storage_id":"nas","x":1})")),
            (MavuStoredFile{QStringLiteral("7"), QStringLiteral("a.pdf"), QStringLiteral("queued"),
                            QStringLiteral("nas")}));
  EXPECT_EQ(
      MavuStorageTarget::read(json(R"({"id":"nas","label":"NAS","protocol":"sftp"})")),
      (MavuStorageTarget{QStringLiteral("nas"), QStringLiteral("NAS"), QStringLiteral("sftp")}));
  EXPECT_EQ(MavuStorageTarget::read(json(R"({})")), MavuStorageTarget{});
}
