// Photos for the AI: preparation of real images (transparency, orientation,
// a lying header, a cut file, noise that needs the quality ladder), reading
// a picked file, and the per-account photo folder with its limits.
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/stat.h>
#include <turbojpeg.h>

#include "operations_fixture.h"
#include "services/ai_chat/mavu_assistant_photo.h"
#include "services/ai_chat/mavu_assistant_photo_cache.h"
#include "services/appearance/mavu_jpeg_encoder.h"

namespace {

QByteArray encoded(
    const QImage& image, const char* format,
    QImageIOHandler::Transformations transform = QImageIOHandler::TransformationNone) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setTransformation(transform);
  // EXPECT and not ASSERT, because GoogleTest's fatal assertions need a function that returns
  // void. On failure the test is marked as failed and whatever was written is returned.
  EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
  return bytes;
}

// Bytes that cannot be decoded give a null image, whose size matches none of the sizes the tests
// expect.
QImage decoded(const QByteArray& bytes) { return QImage::fromData(bytes); }

// Empty text means that nothing was thrown. Only MavuFormatException is turned into text; any
// other exception passes through and fails the test.
QString failureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const MavuFormatException& error) {
    return QString::fromUtf8(error.what());
  }
  return {};
}

quint32 crc32(const QByteArray& data) {
  quint32 crc = 0xffffffffu;
  for (const char byte : data) {
    // The cast matters where char is signed: a byte such as 0x89 would otherwise be sign-extended
    // and change the upper bits of the checksum.
    crc ^= quint8(byte);
    // Subtracting the low bit from zero gives all ones when it is set and zero when it is not, so
    // the polynomial is applied only for set bits, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG that is only its header: the signature and an IHDR of that size.
QByteArray pngHeader(quint32 width, quint32 height) {
  QByteArray ihdr("IHDR");
  char field[4];
  qToBigEndian(width, field);
  ihdr.append(field, 4);
  qToBigEndian(height, field);
  ihdr.append(field, 4);
  // The length is passed explicitly because the bytes contain zeros, at which a plain C string
  // would end.
  ihdr.append("\x08\x06\x00\x00\x00", 5);
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  // A PNG chunk's length counts only its data: 4 bytes of width, 4 of height and the 5 above make
  // 13, without the name "IHDR".
  qToBigEndian(quint32(13), field);
  png.append(field, 4);
  png.append(ihdr);
  // The checksum covers the chunk's name and data but not its length, which is why the name is the
  // first thing in `ihdr`.
  qToBigEndian(crc32(ihdr), field);
  png.append(field, 4);
  // The decoder reads the header up to the first data chunk.
  const QByteArray idat("IDAT");
  // A length of zero: the data chunk is empty, and the whole file comes to 45 bytes however large
  // an image it announces.
  png.append(QByteArray(4, '\0'));
  png.append(idat);
  qToBigEndian(crc32(idat), field);
  png.append(field, 4);
  return png;
}

int subsampling(const QByteArray& jpeg) {
  std::unique_ptr<void, int (*)(tjhandle)> decoder(tjInitDecompress(), &tjDestroy);
  // `samp` starts at -1 so that a header that could not be read is not mistaken for TJSAMP_444,
  // which is 0.
  int width = 0, height = 0, samp = -1, colours = 0;
  tjDecompressHeader3(decoder.get(), reinterpret_cast<const unsigned char*>(jpeg.constData()),
                      jpeg.size(), &width, &height, &samp, &colours);
  return samp;
}

const QString kCut = "Файл фото повреждён или не поддерживается.";

}  // namespace

TEST(AiChatPhoto, TransparencyBecomesWhiteAndTheLongerSideShrinksTo3072) {
  QImage png(4000, 3000, QImage::Format_ARGB32);
  png.fill(Qt::transparent);
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 1000; ++x) png.setPixel(x, y, qRgba(200, 0, 0, 255));
  const QByteArray jpeg = prepareMavuAssistantPhoto(encoded(png, "png"));
  const QImage out = decoded(jpeg);
  // The scale is 3072 / 4000 = 0.768, and 3000 × 0.768 = 2304.
  EXPECT_EQ(out.size(), QSize(3072, 2304));
  // This point comes from about (3906, 2865) in the source, well inside the transparent area. Its
  // stored colour is black, so simply dropping the alpha channel would fail here. The margins in
  // these checks allow for JPEG loss.
  EXPECT_GT(qGray(out.pixel(3000, 2200)), 245);
  EXPECT_GT(qRed(out.pixel(100, 100)), 180);
  EXPECT_LT(qGreen(out.pixel(100, 100)), 40);
  EXPECT_EQ(subsampling(jpeg), TJSAMP_444);
}

TEST(AiChatPhoto, AnOrientedPhotoComesOutUpright) {
  QImage wide(80, 40, QImage::Format_RGB32);
  wide.fill(Qt::blue);
  QByteArray jpeg = encoded(wide, "jpeg");
  // An EXIF segment right after the start marker: orientation 6 (turn right).
  const QByteArray exif = QByteArray::fromHex(
      "ffe10022457869660000"
      "49492a0008000000"
      "0100"
      "120103000100000006000000"
      "00000000");
  jpeg.insert(2, exif);
  QBuffer source(&jpeg);
  // Confirms first that Qt sees the tag in the handmade segment; otherwise a wrong size below
  // could come from the test data and not from the preparation.
  ASSERT_EQ(QImageReader(&source).transformation(), QImageIOHandler::TransformationRotate90);
  EXPECT_EQ(decoded(prepareMavuAssistantPhoto(jpeg)).size(), QSize(40, 80));
}

TEST(AiChatPhoto, RefusesWhatItCannotOrMustNotDecode) {
  struct Case {
    QByteArray bytes;
    QString message;
  };
  QImage small(300, 200, QImage::Format_RGB32);
  small.fill(Qt::green);
  const QByteArray png = encoded(small, "png");
  // The cases run from cheap checks to costly ones: byte count, format, announced dimensions, and
  // only then the pixels. 8000 × 7000 is 56 megapixels, over the limit without any overflow. The
  // PNG cut to a third still announces a valid size, so it fails only when decoded.
  const QList<Case> cases{
      {QByteArray(), "Выберите фото размером до 25 МБ."},
      {QByteArray(kMavuAssistantPhotoFileMax + 1, 'x'), "Выберите фото размером до 25 МБ."},
      {QByteArray("not an image at all"),
       "Не удалось прочитать формат фото. Выберите JPEG, PNG или WebP."},
      // 65,535² wraps to a negative int; it is far above 48 megapixels.
      {pngHeader(65535, 65535),
       "Фото слишком большое для обработки. Выберите изображение до 48 мегапикселей."},
      {pngHeader(8000, 7000),
       "Фото слишком большое для обработки. Выберите изображение до 48 мегапикселей."},
      {png.left(png.size() / 3), kCut}};
  for (const Case& c : cases) {
    // A photo that is accepted gives empty text, which equals none of the messages. The first
    // bytes are printed to tell which case failed.
    EXPECT_EQ(failureOf([&] { prepareMavuAssistantPhoto(c.bytes); }), c.message)
        << c.bytes.left(16).toHex().toStdString();
  }
}

TEST(AiChatPhoto, NoiseGoesDownTheQualityLadderAndStays444) {
  QImage noise(3072, 3072, QImage::Format_RGB32);
  auto* random = QRandomGenerator::global();
  for (int y = 0; y < noise.height(); ++y) {
    auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
    for (int x = 0; x < noise.width(); ++x)
      line[x] = 0xff000000u | (random->generate() & 0xffffffu);
  }
  // Noise hardly compresses, and its raw pixels take 3072 × 3072 × 3 = 28,311,552 bytes, over the
  // 25 MB file limit. Encoding it as JPEG first gets it under that limit while it stays hard to
  // compress again.
  const QByteArray source = mavuEncodeJpeg444(noise, 92);
  // Without this precondition the photo might fit at high quality, and the test would pass without
  // any step down the ladder.
  ASSERT_GT(mavuEncodeJpeg444(decoded(source), 94).size(), kMavuAssistantPhotoJpegMax);
  ASSERT_LE(source.size(), kMavuAssistantPhotoFileMax);
  const QByteArray jpeg = prepareMavuAssistantPhoto(source);
  EXPECT_LE(jpeg.size(), kMavuAssistantPhotoJpegMax);
  EXPECT_EQ(subsampling(jpeg), TJSAMP_444);
}

TEST(AiChatPhoto, APickedFileIsReadOnlyWhenItIsARegularFileWithinTheLimit) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath("pipe");
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here, so
  // a reader that did not check the file type could hang.
  ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  const auto readFailure = [](const QString& path) {
    try {
      mavuWait(readMavuAssistantPhotoFile(path));
    } catch (const MavuFormatException& error) {
      return QString::fromUtf8(error.what());
    }
    return QString();
  };
  EXPECT_EQ(readFailure(fifo), "Не удалось прочитать выбранное фото.");
  EXPECT_EQ(readFailure(dir.path()), "Не удалось прочитать выбранное фото.");
  QFile big(dir.filePath("big.jpg"));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  // Sets the length without writing any content, so going over the limit costs no 30 MB of
  // writing.
  ASSERT_TRUE(big.resize(30'000'000));
  big.close();
  EXPECT_EQ(readFailure(big.fileName()), "Выберите фото размером до 25 МБ.");
  QFile empty(dir.filePath("empty.jpg"));
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  // An empty file counts as unreadable here, while prepareMavuAssistantPhoto answers empty bytes
  // with the size message.
  EXPECT_EQ(readFailure(empty.fileName()), "Не удалось прочитать выбранное фото.");
  QFile fine(dir.filePath("fine.jpg"));
  ASSERT_TRUE(fine.open(QIODevice::WriteOnly));
  fine.write("0123456789");
  fine.close();
  EXPECT_EQ(mavuWait(readMavuAssistantPhotoFile(fine.fileName())), "0123456789");
}

class AiChatPhotoCache : public OperationsFixture {
 protected:
  void SetUp() override { MavuAssistantPhotoCache::useBaseFolderForTesting(dir.path()); }
  // The base folder is a static setting, so it is cleared here; otherwise it would go on pointing
  // at a temporary folder that is deleted with the fixture.
  void TearDown() override { MavuAssistantPhotoCache::useBaseFolderForTesting({}); }
  // Pads to 32 characters, so id(1) is 31 times "a" and then "1". The letter is lower case because
  // upper-case ids are refused.
  static QString id(int n) { return QString::number(n).rightJustified(32, u'a'); }
  // Saves a photo modified `ageSeconds` ago.
  void saveAged(const QString& folder, const QString& photo, qsizetype size, int ageSeconds) {
    MavuAssistantPhotoCache::saveIn(folder, photo, QByteArray(size, 'j'));
    QFile file(QDir(folder).filePath(photo + ".jpg"));
    // saveIn reports no refusal, so a missing file is how one shows; opening it for writing below
    // would create an empty one.
    if (!file.exists()) return;
    file.open(QIODevice::ReadWrite);
    file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds),
                     QFileDevice::FileModificationTime);
  }
  QStringList names(const QString& folder) const {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
  }
  QTemporaryDir dir;
};

TEST_F(AiChatPhotoCache, KeepsTheNewestEightWithinSixtyFourMebibytes) {
  const QString folder = dir.filePath("one");
  // Ages run from 100 down to 92 seconds, so id(0) is the oldest. Nine files of 1 MiB are far
  // below the size limit, so only the count applies, and saving alone enforces it, as nothing here
  // calls prune.
  for (int n = 0; n < 9; ++n) saveAged(folder, id(n), 1 << 20, 100 - n);
  EXPECT_EQ(names(folder).size(), 8);
  EXPECT_FALSE(names(folder).contains(id(0) + ".jpg"));

  const QString big = dir.filePath("big");
  // Six files of 12 MiB make 72 MiB, over the limit of 64 though under the count of eight.
  // Dropping the oldest leaves 60.
  for (int n = 0; n < 6; ++n) saveAged(big, id(n), 12 << 20, 100 - n);
  MavuAssistantPhotoCache::prune(big, QDateTime::currentDateTimeUtc());
  EXPECT_EQ(names(big).size(), 5);
  EXPECT_FALSE(names(big).contains(id(0) + ".jpg"));
}

TEST_F(AiChatPhotoCache, RefusesBadIdsAndSizesAndDropsAgedFiles) {
  const QString folder = dir.filePath("rules");
  // One byte above 12 MiB, the largest size the previous test stores.
  MavuAssistantPhotoCache::saveIn(folder, id(1), QByteArray(12'582'913, 'j'));
  MavuAssistantPhotoCache::saveIn(folder, id(2), QByteArray());
  MavuAssistantPhotoCache::saveIn(folder, id(3).toUpper(), QByteArray(10, 'j'));
  EXPECT_TRUE(names(folder).isEmpty());
  saveAged(folder, id(4), 10, 0);
  QFile(QDir(folder).filePath("notes.txt")).open(QIODevice::WriteOnly);
  QFile upper(QDir(folder).filePath("x.JPG"));
  upper.open(QIODevice::WriteOnly);
  upper.write("12345678");
  // The bytes must be written out before the time is set; a write left for close() would make the
  // file look new again.
  upper.flush();
  upper.setFileTime(QDateTime::currentDateTimeUtc().addDays(-15),
                    QFileDevice::FileModificationTime);
  upper.close();
  MavuAssistantPhotoCache::prune(folder, QDateTime::currentDateTimeUtc());
  // The aged file went although its name is no valid id and its extension is in upper case, while
  // a file of another type stays.
  EXPECT_EQ(names(folder), (QStringList{id(4) + ".jpg", "notes.txt"}));
  const QDateTime now = QDateTime::currentDateTimeUtc();
  EXPECT_EQ(MavuAssistantPhotoCache::readIn(folder, id(4), now), QByteArray(10, 'j'));
  // Reading checks the age as well: with the clock moved 15 days ahead the photo is refused and
  // deleted, without waiting for a prune.
  EXPECT_EQ(MavuAssistantPhotoCache::readIn(folder, id(4), now.addDays(15)), std::nullopt);
  EXPECT_FALSE(QFile::exists(QDir(folder).filePath(id(4) + ".jpg")));
  MavuAssistantPhotoCache::removeIn(folder, "notes");
  EXPECT_TRUE(QFile::exists(QDir(folder).filePath("notes.txt")));
}

TEST_F(AiChatPhotoCache, FollowsTheAccountNotTheToken) {
  wait(MavuAssistantPhotoCache::save(api(), id(1), "photo-bytes"));  // nobody signed in
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
  signInDemo();
  wait(MavuAssistantPhotoCache::save(api(), id(1), "photo-bytes"));
  signInDemo();  // a new token
  EXPECT_EQ(wait(MavuAssistantPhotoCache::read(api(), id(1))), QByteArray("photo-bytes"));
  signInAs("ivan");
  // The same photo id finds nothing under another account, so ids need to be unique only within
  // one account.
  EXPECT_EQ(wait(MavuAssistantPhotoCache::read(api(), id(1))), std::nullopt);
  signInDemo();
  wait(MavuAssistantPhotoCache::clear(api()));
  EXPECT_EQ(wait(MavuAssistantPhotoCache::read(api(), id(1))), std::nullopt);
}
