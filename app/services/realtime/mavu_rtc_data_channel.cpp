/*
 * Wraps a GStreamer data channel as a QObject. GStreamer's signal handlers copy what they need and
 * post it through the relay to the object, which then emits its own signals. After construction
 * the cached state changes only through those posts, and both send methods check it before calling
 * GStreamer directly.
 */
#include "services/realtime/mavu_rtc_data_channel.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include "services/realtime/mavu_thread_relay.h"

using ChannelReach = MavuRelayReach<MavuRtcDataChannel>;

namespace {

// Each signal connection owns its own ChannelReach; GLib calls this when the connection's closure
// goes away.
void deleteChannelReach(gpointer data, GClosure*) { delete static_cast<ChannelReach*>(data); }

MavuRtcDataChannel::State stateOf(GstWebRTCDataChannel* channel) {
  GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
  g_object_get(channel, "ready-state", &state, nullptr);
  switch (state) {
    case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN:
      return MavuRtcDataChannel::State::open;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING:
      return MavuRtcDataChannel::State::closing;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED:
      return MavuRtcDataChannel::State::closed;
    // An unexpected value counts as connecting, so sending stays refused.
    default:
      return MavuRtcDataChannel::State::connecting;
  }
}

}  // namespace

struct MavuRtcDataChannelCallbacks {
  static void readyState(GObject* object, GParamSpec*, gpointer data) {
    auto* reach = static_cast<ChannelReach*>(data);
    // The state is read while the notification is handled, so quick changes are posted one by one
    // with the value seen at each.
    const auto state = stateOf(reinterpret_cast<GstWebRTCDataChannel*>(object));
    reach->relay->post([channel = reach->receiver, state] { channel->setState(state); });
  }
  static void text(GstWebRTCDataChannel*, gchar* text, gpointer data) {
    auto* reach = static_cast<ChannelReach*>(data);
    // The text belongs to the signal emission, so it is copied before the post; the posted step
    // runs without it.
    const QString message = QString::fromUtf8(text);
    reach->relay->post(
        [channel = reach->receiver, message] { Q_EMIT channel->textMessage(message); });
  }
  static void binary(GstWebRTCDataChannel*, GBytes*, gpointer data) {
    auto* reach = static_cast<ChannelReach*>(data);
    // Only the arrival is passed on; the bytes are dropped.
    reach->relay->post([channel = reach->receiver] { Q_EMIT channel->binaryMessage(); });
  }
};

MavuRtcDataChannel::MavuRtcDataChannel(GstWebRTCDataChannel* channel, QObject* parent)
    : QObject(parent),
      _relay(std::make_shared<MavuThreadRelay>(this)),
      _channel(static_cast<GstWebRTCDataChannel*>(g_object_ref(channel))) {
  gchar* label = nullptr;
  g_object_get(_channel, "label", &label, nullptr);
  _label = QString::fromUtf8(label);
  g_free(label);
  const auto connectReach = [this](const char* signal, GCallback callback) {
    g_signal_connect_data(_channel, signal, callback, new ChannelReach{_relay, this},
                          deleteChannelReach, GConnectFlags(0));
  };
  connectReach("notify::ready-state", G_CALLBACK(MavuRtcDataChannelCallbacks::readyState));
  connectReach("on-message-string", G_CALLBACK(MavuRtcDataChannelCallbacks::text));
  connectReach("on-message-data", G_CALLBACK(MavuRtcDataChannelCallbacks::binary));
  // Read after the handlers are connected, because a change between an earlier read and the
  // connection would be missed. A change reported twice is dropped by setState.
  _state = stateOf(_channel);
}

MavuRtcDataChannel::~MavuRtcDataChannel() {
  // The handlers are not disconnected here, and others may still hold the channel. The relay is
  // therefore closed before anything else; each ChannelReach keeps its own share of it, so a late
  // handler still finds a relay object.
  _relay->close();
  g_object_unref(_channel);
}

void MavuRtcDataChannel::setState(State state) {
  if (_state == state) return;
  _state = state;
  Q_EMIT stateChanged(state);
}

bool MavuRtcDataChannel::send(const QString& text) {
  if (_state != State::open) return false;
  GError* error = nullptr;
  const gboolean sent =
      gst_webrtc_data_channel_send_string_full(_channel, text.toUtf8().constData(), &error);
  if (error) g_error_free(error);
  return sent;
}

bool MavuRtcDataChannel::sendBytes(const QByteArray& bytes) {
  if (_state != State::open) return false;
  // g_bytes_new copies the data, and the reference made here is dropped after the send whether it
  // worked or not.
  GBytes* data = g_bytes_new(bytes.constData(), static_cast<gsize>(bytes.size()));
  GError* error = nullptr;
  const gboolean sent = gst_webrtc_data_channel_send_data_full(_channel, data, &error);
  g_bytes_unref(data);
  if (error) g_error_free(error);
  return sent;
}

void MavuRtcDataChannel::close() {
  // The cached state is left alone here; it follows once the channel's ready-state notification is
  // delivered.
  if (_state == State::closed) return;
  gst_webrtc_data_channel_close(_channel);
}
