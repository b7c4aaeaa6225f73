// The shared file's download from the local gateway: exact sizes, statuses,
// caps, stalls and progress.
#include <gtest/gtest.h>

#include <QScopeGuard>

#include <algorithm>

#include "gateway/mavu_test_client.h"
#include "gateway/mavu_test_gateway.h"
#include "gateway/mavu_test_wait.h"
#include "gateway/routes.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_json.h"
#include "services/media_cache/mavu_cache_errors.h"
#include "services/share/mavu_share_download.h"
#include "services/share/mavu_share_timings.h"

namespace {

using namespace std::chrono_literals;

// Downloads files from a gateway inside the test and checks either the bytes received or the type
// of error raised. A wrong size gives MavuFormatException, a wrong status MavuApiException, and a
// stall or broken connection MavuCacheError. content() makes bytes that depend on their position
// (0, 13, 26, and 9 at index 20, as 260 % 251), so lost or shifted data shows up in a comparison.
// Raw answers join head() and content(), whose lengths can be made to disagree on purpose.
QByteArray content(qsizetype size) {
  QByteArray bytes(size, '\0');
  for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 13 % 251);
  return bytes;
}

QByteArray head(qint64 length, const QByteArray& status = "200 OK") {
  return "HTTP/1.1 " + status + "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         QByteArray::number(length) + "\r\n\r\n";
}

class ShareDownloadTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The timings are shared by the whole process and one test shortens them, so they are saved
    // here and put back in TearDown().
    _saved = mavuShareTimings();
    registerAllRoutes(_gateway);
  }
  void TearDown() override { mavuShareTimings() = _saved; }

  QUrl url(const QString& path) const { return QUrl(_gateway.baseUrl() + path); }

  // The failure's own words, "" for none.
  template <typename Error>
  QString failure(const QString& path, qint64 size) {
    try {
      // An error of a type other than Error passes through the catch and fails the test, so
      // callers check the type as well as the words.
      mavuWait(mavuShareDownload(_api, url(path), size));
    } catch (const Error& error) {
      // what() holds UTF-8 bytes, while the other type has message(). With if constexpr just the
      // branch that fits Error is compiled.
      if constexpr (std::is_same_v<Error, MavuFormatException>) {
        return QString::fromUtf8(error.what());
      } else {
        return error.message();
      }
    }
    // The text returned differs from "", which is a real expected message in the size range test.
    ADD_FAILURE() << "no failure for " << path.toStdString();
    return QStringLiteral("<none>");
  }

  MavuShareTimings _saved;
  MavuTestGateway _gateway;
  // Built from _gateway, so it must stay declared after it; it is then also destroyed first.
  MavuApi _api{mavuTestClientOptions(_gateway)};
};

TEST_F(ShareDownloadTest, FetchesTheStoredFileWithProgressAndNothingElse) {
  const QByteArray bytes = content(300000);
  _gateway.blob(QStringLiteral("upload:abc")) = bytes;
  QList<double> reports;
  const QByteArray got = mavuWait(
      mavuShareDownload(_api, QUrl(mavuStoredFileLink(_gateway, QStringLiteral("abc"))),
                        bytes.size(), [&reports](double fraction) { reports << fraction; }));
  EXPECT_EQ(got, bytes);
  ASSERT_FALSE(reports.isEmpty());
  EXPECT_DOUBLE_EQ(reports.last(), 1.0);
  // is_sorted accepts equal neighbours, so a repeated fraction is fine but a step back is not.
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  // No token and no compression go with it.
  ASSERT_FALSE(_gateway.calls().isEmpty());
  const MavuGatewayCall& call = _gateway.calls().last();
  EXPECT_FALSE(call.authToken.has_value());
  // The default makes a missing header pass like an explicit identity; a value such as gzip fails.
  EXPECT_EQ(call.headers.value("accept-encoding", "identity"), QByteArray("identity"));
}

TEST_F(ShareDownloadTest, RefusesASizeOutOfRangeBeforeConnecting) {
  // The refusal carries an empty message, and the empty call list below shows that no request
  // reached the gateway.
  for (const qint64 size : {qint64(0), qint64(-1), kMavuShareMaxBytes + 1}) {
    EXPECT_EQ(failure<MavuFormatException>(QStringLiteral("/media/any"), size), QString()) << size;
  }
  EXPECT_TRUE(_gateway.calls().isEmpty());
}

TEST_F(ShareDownloadTest, AnyStatusButOkIsUnavailableAndRedirectsAreNotFollowed) {
  _gateway.serveMedia(QStringLiteral("/media/target.bin"), content(10));
  for (const QByteArray& status : {QByteArray("302 Found"), QByteArray("404 Not Found"),
                                   QByteArray("206 Partial Content"), QByteArray("500 Oops")}) {
    _gateway.serveRaw(QStringLiteral("/media/odd"), [status = status](const MavuGatewayCall&) {
      // Each answer has a full body of the requested 10 bytes, so the status alone can cause the
      // refusal. The target exists too: a followed redirect would succeed and appear among the
      // calls.
      return MavuRawAnswer{"HTTP/1.1 " + status +
                               "\r\nLocation: /media/target.bin\r\nContent-Length: 10\r\n\r\n" +
                               content(10),
                           true};
    });
    EXPECT_EQ(failure<MavuApiException>(QStringLiteral("/media/odd"), 10),
              QStringLiteral("Файл недоступен"))
        << status.toStdString();
  }
  for (const MavuGatewayCall& call : _gateway.calls()) {
    EXPECT_NE(call.path, QStringLiteral("/media/target.bin"));
  }
}

TEST_F(ShareDownloadTest, TheSizeMustComeExactly) {
  const QByteArray bytes = content(5000);
  struct Case {
    const char* name;
    QByteArray answer;
    QString message;
  };
  // In each case the transfer itself is complete, and just the comparison with the expected 5000
  // bytes can fail. Without a Content-Length the close marks the end of the body, so 100 bytes
  // look whole to HTTP and 9000 can be refused only by counting.
  const Case cases[] = {
      {"OneByteLonger", head(5001) + content(5001), QStringLiteral("File too large")},
      {"LongerWithoutALength", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + content(9000),
       QStringLiteral("File too large")},
      {"OneByteShorter", head(4999) + content(4999), QStringLiteral("Неполная загрузка")},
      {"ClosedWithoutALength", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + content(100),
       QStringLiteral("Неполная загрузка")},
      {"EmptyBody", head(0), QStringLiteral("Неполная загрузка")},
  };
  for (const Case& c : cases) {
    _gateway.serveRaw(QStringLiteral("/media/sized"), [answer = c.answer](const MavuGatewayCall&) {
      return MavuRawAnswer{answer, true};
    });
    EXPECT_EQ(failure<MavuFormatException>(QStringLiteral("/media/sized"), bytes.size()), c.message)
        << c.name;
  }
}

TEST_F(ShareDownloadTest, AStallFailsEvenWhenTheRestWouldFit) {
  // Both limits are lowered because one answer stops after its head and the other sends no head at
  // all.
  mavuShareTimings().downloadIdle = 300ms;
  mavuShareTimings().downloadHead = 300ms;
  _gateway.serveRaw(QStringLiteral("/media/stall"), [](const MavuGatewayCall&) {
    return MavuRawAnswer{head(4000) + content(1000), false, true};
  });
  _gateway.serveRaw(QStringLiteral("/media/silent"), [](const MavuGatewayCall&) {
    return MavuRawAnswer{QByteArray(), false, true};
  });
  for (const QString& path : {QStringLiteral("/media/stall"), QStringLiteral("/media/silent")}) {
    try {
      mavuWait(mavuShareDownload(_api, url(path), 4000));
      ADD_FAILURE() << "no failure for " << path.toStdString();
    } catch (const MavuCacheError& error) {
      EXPECT_EQ(error.kind(), MavuCacheError::Kind::Timeout) << path.toStdString();
    }
  }
}

TEST_F(ShareDownloadTest, ABrokenConnectionIsNoFile) {
  _gateway.serveRaw(QStringLiteral("/media/cut"), [](const MavuGatewayCall&) {
    // The same bytes as in the stall test, but here the connection closes, so the kind is Network
    // and not Timeout. It also differs from a short file with a matching length, which is a format
    // error: this head promised 4000 bytes and 1000 came.
    return MavuRawAnswer{head(4000) + content(1000), true};
  });
  try {
    mavuWait(mavuShareDownload(_api, url(QStringLiteral("/media/cut")), 4000));
    ADD_FAILURE() << "no failure";
  } catch (const MavuCacheError& error) {
    EXPECT_EQ(error.kind(), MavuCacheError::Kind::Network);
  }
}

}  // namespace
