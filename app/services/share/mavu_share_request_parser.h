// The head of one HTTP/1.1 request as the nearby receiver reads it, fed in
// pieces as they arrive. Bounded: the head may hold at most 8 KiB and 64
// fields; anything looser than the plain form a sender writes is refused.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

#include <optional>

class MavuShareRequestParser {
 public:
  static constexpr qsizetype kMaxHead = 8 * 1024;
  static constexpr int kMaxFields = 64;

  enum class State { Reading, Done, Bad };

  struct Head {
    QByteArray method;
    QByteArray target;
    // Lower-case names, values without surrounding blanks, in order.
    QList<QPair<QByteArray, QByteArray>> fields;
    // The one Content-Length; none when absent or not exactly one valid one.
    std::optional<qint64> contentLength;
    // More than one Content-Length, or one that is not a plain number.
    bool lengthInvalid = false;
    // Any Transfer-Encoding: the receiver takes no framing but the length.
    bool transferEncoding = false;
    bool expectContinue = false;
  };

  // Takes bytes of the head and answers how many it used: once the head
  // ended (or went bad) the rest belongs to the body and is left alone.
  qsizetype feed(QByteArrayView bytes);

  State state() const { return _state; }
  const Head& head() const { return _head; }

 private:
  bool takeLine(QByteArrayView line);
  bool takeRequestLine(QByteArrayView line);
  bool takeField(QByteArrayView line);

  State _state = State::Reading;
  QByteArray _line;
  qsizetype _headBytes = 0;
  bool _requestLine = true;
  Head _head;
};
