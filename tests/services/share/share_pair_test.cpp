// The pairing code and its sealing: the code's rules one case a row, the
// round trip, and sealed messages checked against an independent AES-GCM
// (python3-cryptography) both ways.
#include <gtest/gtest.h>

#include <QProcess>

#include "gateway/mavu_test_wait.h"
#include "services/share/mavu_share_pair.h"

namespace {

// Keeps the Base64 padding, which the reader insists on. The prefix has 10 characters, so n bytes
// of JSON give a code of 10 + 4 * ceil(n / 3) characters.
QString codeOf(const QByteArray& json) {
  return QStringLiteral("mavushare:") +
         QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding));
}

const QByteArray kKey = QByteArray(32, '\x5a');
// The quotes are part of the result, ready to be put into JSON. Sizes 31, 32 and 33 all encode to
// 44 characters and differ just in padding, so a reader must check the decoded size and not the
// length of the text.
QByteArray keyText(qsizetype size = 32) {
  return '"' + QByteArray(size, '\x5a').toBase64(QByteArray::Base64UrlEncoding) + '"';
}

// A valid code's JSON with one member replaced ("" leaves it out).
QByteArray codeJson(const QByteArray& hosts = "[\"192.168.1.5\"]", const QByteArray& port = "40000",
                    const QByteArray& key = keyText(), const QByteArray& extra = "") {
  // Arguments are pasted in as raw JSON, so a caller can pass a value of the wrong type. Texts
  // need their own quotes, and `extra` has to start with its own comma.
  QByteArray json = "{\"v\":1";
  if (!hosts.isEmpty()) json += ",\"hosts\":" + hosts;
  if (!port.isEmpty()) json += ",\"port\":" + port;
  if (!key.isEmpty()) json += ",\"key\":" + key;
  return json + extra + '}';
}

QByteArray hostList(int count) {
  QByteArray list = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) list += ',';
    list += "\"10.0.0." + QByteArray::number(i + 1) + '"';
  }
  return list + ']';
}

struct CodeCase {
  const char* name;
  QString code;
  bool read;
};

TEST(SharePairCode, ReadsOnlyWholeValidCodes) {
  const QByteArray wifi = ",\"wifi\":{\"ssid\":\"DIRECT-ab\",\"password\":\"12345678\"}";
  // A padding member brings the code to the length asked for (10 + 4k).
  const auto padded = [](qsizetype length) {
    QByteArray json = codeJson("[\"10.0.0.1\"]", "40000", keyText(), ",\"x\":\"\"");
    // Three more bytes of JSON make the code 4 characters longer, so the loop lands on the length
    // exactly just when it has the form 10 + 4k: 1498 is 10 + 4 * 372, and 1502 is the next step
    // up.
    while (codeOf(json).size() < length) {
      // The JSON ends in a quote and a brace, so size() - 2 is the place just before the closing
      // quote, inside the text of "x".
      json.insert(json.size() - 2, 'a');
    }
    EXPECT_EQ(codeOf(json).size(), length);
    return codeOf(json);
  };
  const CodeCase cases[] = {
      {"Plain", codeOf(codeJson()), true},
      {"NoPrefix", QString::fromLatin1(codeJson().toBase64(QByteArray::Base64UrlEncoding)), false},
      {"OtherPrefix",
       QStringLiteral("mavuvideo:") +
           QString::fromLatin1(codeJson().toBase64(QByteArray::Base64UrlEncoding)),
       false},
      {"LongestLength", padded(1498), true},
      {"OverTheLength", padded(1502), false},
      {"NotBase64", QStringLiteral("mavushare:!!!!"), false},
      {"StandardAlphabet",
       QStringLiteral("mavushare:") +
           QString::fromLatin1(
               codeJson("[\"10.0.0.1\"]", "40000", "\"" + QByteArray(32, '\xff').toBase64() + "\"")
                   .toBase64()),
       false},
      {"PaddingLeftOff", codeOf(codeJson()).remove(QLatin1Char('=')),
       !codeOf(codeJson()).contains(QLatin1Char('='))},
      {"NotUtf8", codeOf("{\"v\":1,\"x\":\"\xff\"}"), false},
      {"NotJson", codeOf("{\"v\":1,"), false},
      {"NotAnObject", codeOf("[1]"), false},
      {"VersionTwo", codeOf(codeJson().replace("\"v\":1", "\"v\":2")), false},
      {"VersionAsText", codeOf(codeJson().replace("\"v\":1", "\"v\":\"1\"")), false},
      {"NoHosts", codeOf(codeJson("")), false},
      {"ZeroHosts", codeOf(codeJson("[]")), false},
      {"EightHosts", codeOf(codeJson(hostList(8))), true},
      {"NineHosts", codeOf(codeJson(hostList(9))), false},
      {"HostsNotAList", codeOf(codeJson("\"10.0.0.1\"")), false},
      {"HostNumber", codeOf(codeJson("[\"10.0.0.1\",7]")), false},
      {"Loopback", codeOf(codeJson("[\"127.0.0.1\"]")), true},
      {"OtherLoopback", codeOf(codeJson("[\"127.0.0.2\"]")), false},
      {"Private10", codeOf(codeJson("[\"10.1.2.3\"]")), true},
      {"Private172", codeOf(codeJson("[\"172.31.0.1\"]")), true},
      {"Hotspot", codeOf(codeJson("[\"192.168.137.1\"]")), true},
      {"LinkLocal", codeOf(codeJson("[\"169.254.10.20\"]")), true},
      {"Outside172", codeOf(codeJson("[\"172.32.0.1\"]")), false},
      {"Public", codeOf(codeJson("[\"8.8.8.8\"]")), false},
      {"IPv6", codeOf(codeJson("[\"fd00::1\"]")), false},
      {"ShortForm", codeOf(codeJson("[\"10.1\"]")), false},
      {"Port1023", codeOf(codeJson(hostList(1), "1023")), false},
      {"Port1024", codeOf(codeJson(hostList(1), "1024")), true},
      {"Port65535", codeOf(codeJson(hostList(1), "65535")), true},
      {"Port65536", codeOf(codeJson(hostList(1), "65536")), false},
      {"PortAsText", codeOf(codeJson(hostList(1), "\"40000\"")), false},
      {"PortAsReal", codeOf(codeJson(hostList(1), "40000.0")), false},
      {"NoPort", codeOf(codeJson(hostList(1), "")), false},
      {"Key31", codeOf(codeJson(hostList(1), "40000", keyText(31))), false},
      {"Key33", codeOf(codeJson(hostList(1), "40000", keyText(33))), false},
      {"KeyNotText", codeOf(codeJson(hostList(1), "40000", "5")), false},
      {"KeyUnpadded",
       codeOf(codeJson(hostList(1), "40000", QByteArray(keyText()).replace("=", ""))), false},
      {"Wifi", codeOf(codeJson(hostList(1), "40000", keyText(), wifi)), true},
      {"WifiNull", codeOf(codeJson(hostList(1), "40000", keyText(), ",\"wifi\":null")), true},
      {"WifiNotAnObject", codeOf(codeJson(hostList(1), "40000", keyText(), ",\"wifi\":\"x\"")),
       false},
      {"Ssid33",
       codeOf(codeJson(
           hostList(1), "40000", keyText(),
           ",\"wifi\":{\"ssid\":\"" + QByteArray(33, 's') + "\",\"password\":\"12345678\"}")),
       false},
      {"Ssid32",
       codeOf(codeJson(
           hostList(1), "40000", keyText(),
           ",\"wifi\":{\"ssid\":\"" + QByteArray(32, 's') + "\",\"password\":\"12345678\"}")),
       true},
      {"Password7",
       codeOf(codeJson(hostList(1), "40000", keyText(),
                       ",\"wifi\":{\"ssid\":\"n\",\"password\":\"1234567\"}")),
       false},
      {"Password63",
       codeOf(codeJson(hostList(1), "40000", keyText(),
                       ",\"wifi\":{\"ssid\":\"n\",\"password\":\"" + QByteArray(63, 'p') + "\"}")),
       true},
      {"Password64",
       codeOf(codeJson(hostList(1), "40000", keyText(),
                       ",\"wifi\":{\"ssid\":\"n\",\"password\":\"" + QByteArray(64, 'p') + "\"}")),
       false},
      {"NumericPassword",
       codeOf(codeJson(hostList(1), "40000", keyText(),
                       ",\"wifi\":{\"ssid\":\"n\",\"password\":123456789}")),
       false},
      {"NoSsid",
       codeOf(codeJson(hostList(1), "40000", keyText(), ",\"wifi\":{\"password\":\"12345678\"}")),
       false},
  };
  for (const CodeCase& c : cases) {
    // Compares whether a value came back, so a bad code that is read and a good code that is
    // refused both fail, with the row's name and code length.
    EXPECT_EQ(MavuSharePair::parse(c.code).has_value(), c.read)
        << c.name << " (" << c.code.size() << " characters)";
  }
}

TEST(SharePairCode, ReadsTheFieldsAndTheProbeOnlyWhenTrue) {
  const std::optional<MavuSharePair> pair = MavuSharePair::parse(codeOf(
      codeJson("[\"192.168.1.5\",\"10.0.0.2\"]", "40000", keyText(),
               ",\"probe\":true,\"wifi\":{\"password\":\"12345678\",\"ssid\":\"DIRECT-ab\"}")));
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->hosts(),
            (QStringList{QStringLiteral("192.168.1.5"), QStringLiteral("10.0.0.2")}));
  EXPECT_EQ(pair->port(), 40000);
  // keyText() encodes the same 32 bytes as kKey, so the decoded key can be compared directly.
  EXPECT_EQ(pair->key(), kKey);
  EXPECT_TRUE(pair->probe());
  // The credentials keep the order they came in.
  const MavuSharePair::Wifi wifi{{QStringLiteral("password"), QStringLiteral("12345678")},
                                 {QStringLiteral("ssid"), QStringLiteral("DIRECT-ab")}};
  EXPECT_EQ(pair->wifi(), wifi);

  // A probe that is text, a number, false or absent does not make the code invalid. It is read as
  // no probe, and a code without the member "wifi" has no credentials.
  for (const QByteArray& probe : {QByteArray(",\"probe\":\"true\""), QByteArray(",\"probe\":1"),
                                  QByteArray(",\"probe\":false"), QByteArray()}) {
    const auto read =
        MavuSharePair::parse(codeOf(codeJson(hostList(1), "40000", keyText(), probe)));
    ASSERT_TRUE(read) << probe.toStdString();
    EXPECT_FALSE(read->probe()) << probe.toStdString();
    EXPECT_FALSE(read->wifi()) << probe.toStdString();
  }
}

// Runs the Python tool with `input` on its standard input and returns its standard output. Without
// `exitCode` a non-zero exit fails the test and shows the tool's error text; with it, the caller
// judges the exit, which is how an expected refusal is tested.
QByteArray runTool(const QStringList& arguments, const QByteArray& input, int* exitCode = nullptr) {
  QProcess tool;
  tool.start(QStringLiteral("/usr/bin/python3"),
             QStringList{QStringLiteral(MAVU_SHARE_CRYPTO_TOOL)} + arguments);
  EXPECT_TRUE(tool.waitForStarted());
  tool.write(input);
  // Closing the input tells the tool that the data is complete; a tool that reads to the end would
  // otherwise wait until the timeout.
  tool.closeWriteChannel();
  EXPECT_TRUE(tool.waitForFinished(60000));
  if (exitCode) {
    *exitCode = tool.exitCode();
  } else {
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  }
  return tool.readAllStandardOutput();
}

TEST(SharePairCode, EncodesMembersInOrderAndReadsBack) {
  const MavuSharePair plain({QStringLiteral("192.168.1.5")}, 40000, kKey, std::nullopt, false);
  const QByteArray key = kKey.toBase64(QByteArray::Base64UrlEncoding);
  // The tool decodes the code, so the encoder is not judged by its own parser. The text is
  // compared whole: a pair without probe and credentials writes neither member, not even as false
  // or null.
  EXPECT_EQ(runTool({QStringLiteral("decode"), plain.encode()}, {}),
            "{\"v\":1,\"hosts\":[\"192.168.1.5\"],\"port\":40000,\"key\":\"" + key + "\"}");

  // The ssid has a non-ASCII letter and the password a quote and a backslash, to show that JSON
  // escapes the latter two and keeps the letter as UTF-8.
  const MavuSharePair full(
      {QStringLiteral("192.168.137.1"), QStringLiteral("10.0.0.2")}, 1024,
      MavuSharePair::freshKey(),
      MavuSharePair::Wifi{{QStringLiteral("ssid"), QStringLiteral("DIRECT-щ")},
                          {QStringLiteral("password"), QStringLiteral("pa\"ss\\word")}},
      true);
  const QByteArray json = runTool({QStringLiteral("decode"), full.encode()}, {});
  // The key is fresh on each run, so the text before it and the text after it are checked
  // separately.
  EXPECT_TRUE(json.startsWith("{\"v\":1,\"hosts\":[\"192.168.137.1\",\"10.0.0.2\"],\"port\":1024,"))
      << json.toStdString();
  EXPECT_TRUE(
      json.contains(",\"probe\":true,\"wifi\":{\"ssid\":\"DIRECT-щ\","
                    "\"password\":\"pa\\\"ss\\\\word\"}}"))
      << json.toStdString();
  EXPECT_FALSE(plain.encode().contains(QLatin1String("probe")));
  EXPECT_FALSE(runTool({QStringLiteral("decode"), plain.encode()}, {}).contains("probe"));

  // Equality covers the round trip both with and without the optional parts, so what encode()
  // writes, parse() must accept.
  for (const MavuSharePair& pair : {plain, full}) {
    const std::optional<MavuSharePair> back = MavuSharePair::parse(pair.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, pair);
  }
  // A code made elsewhere reads the same.
  const QString elsewhere = QString::fromLatin1(
      runTool({QStringLiteral("encode")}, codeJson("[\"10.0.0.9\"]", "50000", keyText())));
  const auto read = MavuSharePair::parse(elsewhere);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->port(), 50000);

  // A local service gets a key of its own, with no probe mark and no credentials. The second call
  // below has the same hosts and port and must still give another key.
  const MavuSharePair service =
      mavuWait(MavuSharePair::localService({QStringLiteral("10.0.0.3")}, 45000));
  EXPECT_EQ(service.key().size(), 32);
  EXPECT_FALSE(service.probe());
  EXPECT_FALSE(service.wifi());
  EXPECT_NE(service.key(),
            mavuWait(MavuSharePair::localService({QStringLiteral("10.0.0.3")}, 45000)).key());
}

// 31 and 253 share no factor, so the pattern runs through 253 different values before it repeats,
// and misplaced blocks do not compare equal.
QByteArray sealedSample(qsizetype size) {
  QByteArray bytes(size, '\0');
  for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 % 253);
  return bytes;
}

TEST(SharePairSeal, SealsBoundToThePathWithAFreshNonce) {
  const MavuSharePair pair({QStringLiteral("10.0.0.1")}, 40000, MavuSharePair::freshKey(),
                           std::nullopt, true);
  const QByteArray empty = mavuWait(pair.seal({}, QStringLiteral("/probe")));
  // Sealing adds 28 bytes: a 12-byte nonce in front and the 16-byte tag of AES-GCM. An empty
  // message is therefore 28 bytes long, and it opens to an empty one without an error.
  EXPECT_EQ(empty.size(), 28);
  EXPECT_TRUE(mavuWait(pair.open(empty, QStringLiteral("/probe"))).isEmpty());

  // One byte, one cipher block of 16, a size that is not a multiple of the block, and 3 MiB.
  for (const qsizetype size : {qsizetype(1), qsizetype(16), qsizetype(1000), qsizetype(3) << 20}) {
    const QByteArray plain = sealedSample(size);
    const QByteArray sealed = mavuWait(pair.seal(plain, QStringLiteral("/offer")));
    ASSERT_EQ(sealed.size(), size + 28);
    // The same bytes sealed twice for the same path must start with different nonces, since
    // repeating a nonce under one key breaks the protection GCM gives.
    EXPECT_NE(sealed.left(12), mavuWait(pair.seal(plain, QStringLiteral("/offer"))).left(12));
    EXPECT_EQ(mavuWait(pair.open(sealed, QStringLiteral("/offer"))), plain) << size;
    // The path is authenticated but not carried in the message, whose size leaves no room for it.
    // Both sides must name the same path, so a sealed offer cannot be passed off as a file.
    EXPECT_THROW(mavuWait(pair.open(sealed, QStringLiteral("/file"))), MavuShareSealError) << size;
    QByteArray altered = sealed;
    // Flips a single bit in the middle. For 1000 bytes that is index 514, in the encrypted data;
    // for one byte it is index 14, in the tag. Both must be noticed.
    altered[altered.size() / 2] = static_cast<char>(altered[altered.size() / 2] ^ 1);
    EXPECT_THROW(mavuWait(pair.open(altered, QStringLiteral("/offer"))), MavuShareSealError);
    // Differs from `pair` just in its key, so the failure to open comes from the key and not from
    // another field.
    const MavuSharePair other({QStringLiteral("10.0.0.1")}, 40000, MavuSharePair::freshKey(),
                              std::nullopt, true);
    EXPECT_THROW(mavuWait(other.open(sealed, QStringLiteral("/offer"))), MavuShareSealError);
  }
  // One byte short of the nonce and tag together, so it cannot be a sealed message; like the empty
  // input, it must give the seal error.
  EXPECT_THROW(mavuWait(pair.open(QByteArray(27, 'x'), QStringLiteral("/file"))),
               MavuShareSealError);
  EXPECT_THROW(mavuWait(pair.open(QByteArray(), QStringLiteral("/file"))), MavuShareSealError);
  // A path outside ASCII is refused on both sides, and already when sealing, so no message is made
  // for it.
  EXPECT_THROW(mavuWait(pair.seal("x", QStringLiteral("/файл"))), MavuShareSealError);
  EXPECT_THROW(mavuWait(pair.open(empty, QStringLiteral("/пробa"))), MavuShareSealError);
}

// A round trip through one's own code would also pass if both directions shared a mistake. Here
// each side opens what the other sealed, which fixes the key, the layout and the way the path is
// bound.
TEST(SharePairSeal, AgreesWithAnIndependentCipherBothWays) {
  const QByteArray key = MavuSharePair::freshKey();
  const MavuSharePair pair({QStringLiteral("10.0.0.1")}, 40000, key, std::nullopt, true);
  const QString hex = QString::fromLatin1(key.toHex());
  for (const qsizetype size : {qsizetype(0), qsizetype(44), qsizetype(200000)}) {
    const QByteArray plain = sealedSample(size);
    const QByteArray ours = mavuWait(pair.seal(plain, QStringLiteral("/file")));
    EXPECT_EQ(runTool({QStringLiteral("open"), hex, QStringLiteral("/file")}, ours), plain);
    int exit = 0;
    // Taking the exit code keeps runTool from reporting the refusal as a failure. "/file/ack"
    // begins with the right path, so a comparison of the beginning alone would wrongly let it
    // through.
    runTool({QStringLiteral("open"), hex, QStringLiteral("/file/ack")}, ours, &exit);
    EXPECT_EQ(exit, 1);
    const QByteArray theirs =
        runTool({QStringLiteral("seal"), hex, QStringLiteral("/file")}, plain);
    // The nonce was chosen by the tool this time, so open() has to take it from the message
    // itself.
    EXPECT_EQ(mavuWait(pair.open(theirs, QStringLiteral("/file"))), plain);
    EXPECT_THROW(mavuWait(pair.open(theirs, QStringLiteral("/offer"))), MavuShareSealError);
  }
}

}  // namespace
