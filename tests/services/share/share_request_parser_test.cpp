// The receiver's request head reader: what it takes, what it refuses, and
// that it never holds more than its bound, however the bytes are cut.
#include <gtest/gtest.h>

#include "services/share/mavu_share_request_parser.h"

namespace {

using State = MavuShareRequestParser::State;

// A head and the reading expected of it. The fields after the state count only for Done. A faulty
// length is not a Bad head: it is expected as Done with no length and lengthInvalid set, which
// leaves the refusal to the caller.
struct HeadCase {
  const char* name;
  QByteArray bytes;
  State state;
  std::optional<qint64> length = std::nullopt;
  bool lengthInvalid = false;
  bool transferEncoding = false;
  bool expectContinue = false;
};

TEST(ShareRequestParser, ReadsPlainHeadsAndRefusesLooseOnes) {
  // Exactly 64 fields, X-0 to X-63, the most a head may have; the case that adds X-last to them
  // must fail.
  const QByteArray many = [] {
    QByteArray fields;
    for (int i = 0; i < 64; ++i) fields += "X-" + QByteArray::number(i) + ": v\r\n";
    return fields;
  }();
  // Where length and transfer coding appear together, both are reported and neither wins. The
  // twenty nines do not fit into 64 bits and must be flagged, not wrapped. EndlessLine has no line
  // end at all, so the bound has to act on unfinished input and not wait for the line to close.
  const HeadCase cases[] = {
      {"Post", "POST /offer HTTP/1.1\r\nHost: a\r\nContent-Length: 44\r\n\r\n", State::Done, 44},
      {"NoLength", "POST /offer HTTP/1.1\r\nHost: a\r\n\r\n", State::Done},
      {"Http10", "GET / HTTP/1.0\r\n\r\n", State::Done},
      {"Unfinished", "POST /offer HTTP/1.1\r\nHost: a\r\n", State::Reading},
      {"TwoLengths", "POST /f HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 4\r\n\r\n",
       State::Done, std::nullopt, true},
      {"SignedLength", "POST /f HTTP/1.1\r\nContent-Length: +4\r\n\r\n", State::Done, std::nullopt,
       true},
      {"HugeLength", "POST /f HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
       State::Done, std::nullopt, true},
      {"ListLength", "POST /f HTTP/1.1\r\nContent-Length: 4, 4\r\n\r\n", State::Done, std::nullopt,
       true},
      {"BlanksAroundLength", "POST /f HTTP/1.1\r\nContent-Length:  7 \r\n\r\n", State::Done, 7},
      {"Chunked", "POST /f HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", State::Done,
       std::nullopt, false, true},
      {"BothFramings",
       "POST /f HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", State::Done,
       5, false, true},
      {"Continue", "POST /f HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 1\r\n\r\n",
       State::Done, 1, false, false, true},
      {"BareLineFeed", "POST /f HTTP/1.1\nHost: a\n\n", State::Bad},
      {"FoldedField", "POST /f HTTP/1.1\r\nHost: a\r\n  b\r\n\r\n", State::Bad},
      {"BlankBeforeColon", "POST /f HTTP/1.1\r\nContent-Length : 4\r\n\r\n", State::Bad},
      {"NoColon", "POST /f HTTP/1.1\r\nHost\r\n\r\n", State::Bad},
      {"OtherVersion", "POST /f HTTP/2.0\r\n\r\n", State::Bad},
      {"NoTarget", "POST  HTTP/1.1\r\n\r\n", State::Bad},
      {"ControlInTarget", "POST /f\x01 HTTP/1.1\r\n\r\n", State::Bad},
      {"SixtyFourFields", "POST /f HTTP/1.1\r\n" + many + "\r\n", State::Done},
      {"SixtyFiveFields", "POST /f HTTP/1.1\r\n" + many + "X-last: v\r\n\r\n", State::Bad},
      {"NineKibHead", "POST /f HTTP/1.1\r\nX-Pad: " + QByteArray(9 * 1024, 'a') + "\r\n\r\n",
       State::Bad},
      {"EndlessLine", "POST /f HTTP/1.1\r\nX-Pad: " + QByteArray(20 * 1024, 'a'), State::Bad},
  };
  for (const HeadCase& c : cases) {
    // Whole, and a byte at a time: the cut never changes the reading.
    for (const bool bytewise : {false, true}) {
      MavuShareRequestParser parser;
      if (bytewise) {
        // Feeding stops as soon as the state leaves Reading, so a Bad verdict may come before the
        // last byte. A parser serves for one head, hence a new one for each pass.
        for (qsizetype i = 0; i < c.bytes.size() && parser.state() == State::Reading; ++i) {
          parser.feed(QByteArrayView(c.bytes).sliced(i, 1));
        }
      } else {
        parser.feed(c.bytes);
      }
      EXPECT_EQ(parser.state(), c.state) << c.name << (bytewise ? " bytewise" : "");
      // For a head that is unfinished or bad, the state is the whole result; its partly read
      // contents are not compared.
      if (c.state != State::Done) continue;
      EXPECT_EQ(parser.head().contentLength, c.length) << c.name;
      EXPECT_EQ(parser.head().lengthInvalid, c.lengthInvalid) << c.name;
      EXPECT_EQ(parser.head().transferEncoding, c.transferEncoding) << c.name;
      EXPECT_EQ(parser.head().expectContinue, c.expectContinue) << c.name;
    }
  }
}

TEST(ShareRequestParser, LeavesTheBodyAndKeepsFieldsInOrder) {
  MavuShareRequestParser parser;
  const QByteArray bytes = "POST /file?x=1 HTTP/1.1\r\nHost: 10.0.0.1\r\nX-A:b\r\n\r\nBODY";
  // The return value is the number of bytes taken, blank line included: here 50 of 54, so the
  // caller finds the four bytes of the body at that offset and must pass them on itself.
  const qsizetype used = parser.feed(bytes);
  ASSERT_EQ(parser.state(), State::Done);
  EXPECT_EQ(bytes.sliced(used), "BODY");
  EXPECT_EQ(parser.head().method, "POST");
  EXPECT_EQ(parser.head().target, "/file?x=1");
  ASSERT_EQ(parser.head().fields.size(), 2);
  // Field names come out in lower case and values without the blanks around them, whether or not
  // one follows the colon, so lookups need a single spelling.
  EXPECT_EQ(parser.head().fields[0], (QPair<QByteArray, QByteArray>("host", "10.0.0.1")));
  EXPECT_EQ(parser.head().fields[1], (QPair<QByteArray, QByteArray>("x-a", "b")));
  // Nothing more is taken once the head is done.
  EXPECT_EQ(parser.feed("more"), 0);
}

}  // namespace
