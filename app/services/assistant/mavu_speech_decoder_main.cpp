// mavu_speech_decoder <libvosk.so> <model folder>: the speech decoder's child
// process. It answers kReady or kFailed first, then one kResult per audio
// chunk in arrival order, over framed stdin/stdout. A bad frame, a refused
// chunk or the end of stdin ends it.
#include <QtCore/QString>

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "services/assistant/mavu_speech_frames.h"
#include "services/assistant/mavu_vosk_decoder.h"

namespace {

bool writeAll(const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

bool send(char tag, const QByteArray& payload = {}) {
  const QByteArray frame = MavuSpeechFrames::encode(tag, payload);
  return !frame.isEmpty() && writeAll(frame);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mavu_speech_decoder <libvosk.so> <model folder>\n");
    return 2;
  }
  QString error;
  std::unique_ptr<MavuVoskDecoder> decoder =
      MavuVoskDecoder::create(QString::fromLocal8Bit(argv[1]), QString::fromUtf8(argv[2]), &error);
  if (!decoder) {
    send(MavuSpeechFrame::kFailed, error.left(1000).toUtf8());
    return 1;
  }
  if (!send(MavuSpeechFrame::kReady)) return 1;
  MavuSpeechFrames frames;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;  // the program closed the pipe or went
    frames.append(QByteArray(buffer, qsizetype(n)));
    while (std::optional<MavuSpeechFrame> frame = frames.next()) {
      switch (frame->tag) {
        case MavuSpeechFrame::kAudio: {
          const std::optional<MavuVoskDecoderResult> result = decoder->feed(frame->payload);
          if (!result || !send(MavuSpeechFrame::kResult, result->toJson())) return 1;
          break;
        }
        case MavuSpeechFrame::kReset:
          decoder->reset();
          break;
        case MavuSpeechFrame::kDispose:
          decoder.reset();
          return 0;
        default:
          break;  // what only the child sends is ignored
      }
    }
    if (frames.bad()) return 1;
  }
}
