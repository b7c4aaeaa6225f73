// One WebRTC data channel of a MavuRtcPeer: text messages, open and closed
// states, all announced on the UI thread. Closing it stops every later
// signal.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

typedef struct _GstWebRTCDataChannel GstWebRTCDataChannel;
class MavuThreadRelay;

class MavuRtcDataChannel : public QObject {
  Q_OBJECT

 public:
  enum class State { connecting, open, closing, closed };

  // Takes a reference of `channel`.
  explicit MavuRtcDataChannel(GstWebRTCDataChannel* channel, QObject* parent = nullptr);
  ~MavuRtcDataChannel() override;

  QString label() const { return _label; }
  State state() const { return _state; }
  // False when the channel is not open or the send failed.
  bool send(const QString& text);
  // A binary message; the same rules.
  bool sendBytes(const QByteArray& bytes);
  void close();

 Q_SIGNALS:
  void stateChanged(MavuRtcDataChannel::State state);
  void textMessage(QString text);
  void binaryMessage();

 private:
  friend struct MavuRtcDataChannelCallbacks;
  void setState(State state);

  std::shared_ptr<MavuThreadRelay> _relay;
  GstWebRTCDataChannel* _channel;
  QString _label;
  State _state = State::connecting;
};
