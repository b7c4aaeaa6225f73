/*
 * Runs one peer connection as a GStreamer pipeline around webrtcbin and presents it as Qt signals
 * and coroutines. GStreamer's callbacks arrive on its own threads; they copy what they need and
 * post it through the shared relay to the peer, which emits the signal. Requests go the other way:
 * a webrtcbin action gets a GstPromise whose reply completes a QFuture that the coroutine awaits.
 * Incoming media passes from webrtcbin to a decodebin and then to a branch for picture or sound.
 * Local tracks are added before the pipeline starts, which the first data channel, offer, answer
 * or remote description does. close() shuts the relay before it stops the pipeline.
 */
#include "services/realtime/mavu_rtc_peer.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <QtCore/QFuture>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPromise>

#include <QCoro/QCoroFuture>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "services/realtime/mavu_ice_servers.h"
#include "services/realtime/mavu_thread_relay.h"

namespace {

Q_LOGGING_CATEGORY(lcPeer, "mavu.realtime.peer")

std::atomic<int> gLivePipelines{0};

using PeerReach = MavuRelayReach<MavuRtcPeer>;

// Each signal connection or callback gets a PeerReach of its own on the heap, so each destroy
// notification can delete its own without counting users.
PeerReach* newPeerReach(const std::shared_ptr<MavuThreadRelay>& relay, MavuRtcPeer* peer) {
  return new PeerReach{relay, peer};
}
void deletePeerReach(gpointer data, GClosure*) { delete static_cast<PeerReach*>(data); }

// Gives the short text name of an enum property's present value, such as "connected" for
// connection-state. A missing property, one that is not an enum, or an unknown value gives an
// empty string.
QString enumNick(GObject* object, const char* property) {
  GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), property);
  if (!spec || !G_IS_PARAM_SPEC_ENUM(spec)) return {};
  gint value = 0;
  g_object_get(object, property, &value, nullptr);
  GEnumValue* found = g_enum_get_value(G_PARAM_SPEC_ENUM(spec)->enum_class, value);
  return found ? QString::fromUtf8(found->value_nick) : QString();
}

// The SDP text is a fresh GLib allocation, so it is copied into the QString and then freed here. A
// null description gives an empty string.
QString textOf(const GstWebRTCSessionDescription* description) {
  if (!description || !description->sdp) return {};
  gchar* text = gst_sdp_message_as_text(description->sdp);
  QString sdp = QString::fromUtf8(text);
  g_free(text);
  return sdp;
}

// The caller owns the result and frees it with gst_webrtc_session_description_free(), which also
// frees the parsed SDP it took over. Any type other than "offer" is treated as an answer.
GstWebRTCSessionDescription* descriptionOf(const MavuSessionDescription& description) {
  GstSDPMessage* sdp = nullptr;
  if (gst_sdp_message_new_from_text(description.sdp.toUtf8().constData(), &sdp) != GST_SDP_OK)
    throw std::invalid_argument("unreadable session description");
  const GstWebRTCSDPType type = description.type == QLatin1String("offer")
                                    ? GST_WEBRTC_SDP_TYPE_OFFER
                                    : GST_WEBRTC_SDP_TYPE_ANSWER;
  return gst_webrtc_session_description_new(type, sdp);
}

// A promise of webrtcbin answered on its thread into a QFuture.
template <typename T>
struct Pending {
  // The coroutine holds the future of this promise; the GstPromise callback fills it. Both sides
  // share the Pending, so it lives until the later of them is done.
  QPromise<T> promise;
  // Reads the reply (on webrtcbin's thread); throws on a failed reply.
  std::function<T(const GstStructure*)> read;
};

// Wraps the pending reply in a GstPromise that the caller owns. The C callback can carry one plain
// pointer, so the shared_ptr itself is put on the heap, and the destroy function at the end
// deletes it together with the GstPromise.
template <typename T>
GstPromise* promiseFor(std::shared_ptr<Pending<T>> pending) {
  // The promise is started before webrtcbin can see it, because a reply may come on another thread
  // before the emitting call has returned.
  pending->promise.start();
  auto* slot = new std::shared_ptr<Pending<T>>(std::move(pending));
  return gst_promise_new_with_change_func(
      [](GstPromise* promise, gpointer data) {
        auto& pending = *static_cast<std::shared_ptr<Pending<T>>*>(data);
        const GstStructure* reply = gst_promise_get_reply(promise);
        try {
          // The change function runs once the outcome is settled, so this wait returns at once. An
          // interrupted or expired promise becomes an exception like any other failure.
          if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED)
            throw std::runtime_error("webrtcbin gave no answer");
          GError* error = nullptr;
          // A reply can still report a failure: webrtcbin then puts a GError in the "error" field.
          // The reply may also be null on success, as for setting a description, hence the check
          // before reading it.
          if (reply && gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr) && error) {
            const std::string text = error->message;
            g_error_free(error);
            throw std::runtime_error(text);
          }
          // A request without a result may leave `read` unset; a request with one must set it,
          // since the other branch calls it unconditionally.
          if constexpr (std::is_void_v<T>) {
            if (pending->read) pending->read(reply);
          } else {
            pending->promise.addResult(pending->read(reply));
          }
        } catch (...) {
          // No exception may unwind through the GLib code that called this function. It is stored
          // in the future instead and rethrown where the coroutine awaits.
          pending->promise.setException(std::current_exception());
        }
        // Finishing comes after both the result and the exception path; without it the waiting
        // coroutine would not resume.
        pending->promise.finish();
      },
      slot, [](gpointer data) { delete static_cast<std::shared_ptr<Pending<T>>*>(data); });
}

// Emits a webrtcbin action signal that answers through a promise. webrtcbin
// holds its own reference while it works: ours goes once the signal returns,
// or the promise and its pending reply would outlive the peer.
template <typename T>
void emitWithPromise(GstElement* webrtc, const char* signal, gpointer argument,
                     std::shared_ptr<Pending<T>> pending) {
  GstPromise* promise = promiseFor(std::move(pending));
  g_signal_emit_by_name(webrtc, signal, argument, promise);
  gst_promise_unref(promise);
}

// The candidate's mid is left to the receiver: with max-bundle every
// m-line shares one transport.
void onIceCandidate(GstElement*, guint index, gchar* candidate, gpointer data) {
  // The candidate text belongs to the signal emission, so it is copied before the post. The raw
  // peer pointer in the posted function relies on the relay, which close() shuts before the peer
  // goes.
  auto* reach = static_cast<PeerReach*>(data);
  const QString line = QString::fromUtf8(candidate);
  const int mline = static_cast<int>(index);
  reach->relay->post([peer = reach->receiver, line, mline] {
    Q_EMIT peer->localCandidate(
        MavuIceCandidate(QJsonObject{{QStringLiteral("candidate"), line},
                                     {QStringLiteral("sdpMid"), QJsonValue::Null},
                                     {QStringLiteral("sdpMLineIndex"), mline}}));
  });
}

// One handler serves three properties and tells them apart by name. The value is read here, on the
// notifying thread, and travels with the post, so the peer reports the state as read now and not
// what it has become by delivery.
void onStateNotify(GObject* object, GParamSpec* spec, gpointer data) {
  auto* reach = static_cast<PeerReach*>(data);
  const QByteArray name = spec->name;
  const QString state = enumNick(object, spec->name);
  reach->relay->post([peer = reach->receiver, name, state] {
    if (name == "ice-gathering-state") Q_EMIT peer->iceGatheringStateChanged(state);
    if (name == "ice-connection-state") Q_EMIT peer->iceConnectionStateChanged(state);
    if (name == "connection-state") Q_EMIT peer->connectionStateChanged(state);
  });
}

// What the pad callbacks need to build playback. `output` is a borrowed pointer: the pipeline owns
// that bin.
struct DecodeContext {
  PeerReach reach;
  // The playback side made with the connection (holding the echo
  // canceller's probe); the first remote sound goes there.
  GstElement* output = nullptr;
  // The context is copied for each incoming stream, so the flag sits behind a shared_ptr: all
  // copies must agree on which sound took the single output.
  std::shared_ptr<std::atomic<bool>> outputTaken = std::make_shared<std::atomic<bool>>(false);
};

// Runs on a streaming thread for each decoded picture. The image is a deep copy, so the sample can
// be released before the peer gets the frame. A missing or unreadable sample still returns OK,
// which keeps the stream flowing.
GstFlowReturn onRemoteSample(GstAppSink* sink, gpointer data) {
  auto* reach = static_cast<PeerReach*>(data);
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_OK;
  QImage image = mavuImageOfSample(sample);
  gst_sample_unref(sample);
  if (!image.isNull())
    reach->relay->post([peer = reach->receiver, image] { Q_EMIT peer->remoteFrame(image); });
  return GST_FLOW_OK;
}

// Builds the receiving end for one decoded stream. The appsink holds at most two pictures and
// drops old ones, so a slow reader does not hold up decoding. The level element reports each 100
// ms (the interval is in nanoseconds). With `toOutput` the sound branch ends in an unlinked pad,
// which mavuMediaBin ghosts so that it can be linked to the playback bin; otherwise a fakesink
// ends it.
GstElement* branchFor(const QString& kind, bool toOutput) {
  return mavuMediaBin(
      kind == QLatin1String("video")
          ? QStringLiteral("queue ! videoconvert ! video/x-raw,format=RGBx ! appsink name=remote "
                           "sync=false max-buffers=2 drop=true")
          : QStringLiteral("queue ! audioconvert ! audioresample ! level interval=100000000 "
                           "post-messages=true") +
                (toOutput ? QString() : QStringLiteral(" ! fakesink sync=false")));
}

// The name of the first element of a factory inside a bin, or empty.
QString elementOfFactory(GstElement* bin, const char* factory, GstElement** found = nullptr) {
  // The search also goes into nested bins and stops at the first match. When `found` is given it
  // receives a new reference that the caller must release.
  QString name;
  GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(bin));
  GValue item = G_VALUE_INIT;
  while (name.isEmpty() && gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
    auto* element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* made = gst_element_get_factory(element);
    if (made && g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(made)), factory) == 0) {
      gchar* own = gst_object_get_name(GST_OBJECT(element));
      name = QString::fromUtf8(own);
      g_free(own);
      if (found) *found = GST_ELEMENT(gst_object_ref(element));
    }
    // The iterator stores a reference in the value for each element; resetting drops it before the
    // next round.
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(elements);
  return name;
}

// Runs when decodebin exposes a decoded pad: builds the matching branch, puts it in the running
// pipeline, links it and reports the track.
void onDecodedPad(GstElement* decoder, GstPad* pad, gpointer data) {
  auto* context = static_cast<DecodeContext*>(data);
  // The pad may have no negotiated caps yet; what it could produce is enough to tell picture from
  // sound. For example "video/x-raw" gives "video", and anything outside "video/" counts as audio.
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const QString media = QString::fromUtf8(gst_structure_get_name(gst_caps_get_structure(caps, 0)));
  gst_caps_unref(caps);
  const QString kind =
      media.startsWith(QLatin1String("video/")) ? QStringLiteral("video") : QStringLiteral("audio");
  // The exchange is the last condition, so a video pad or a connection without output leaves the
  // flag alone. The first sound reads false and gets the output; a second reads true and ends in a
  // fakesink, though its level is still measured.
  const bool toOutput =
      kind == QLatin1String("audio") && context->output && !context->outputTaken->exchange(true);
  GstElement* branch = branchFor(kind, toOutput);
  if (!branch) return;
  GstElement* pipeline = GST_ELEMENT(gst_element_get_parent(decoder));
  gst_bin_add(GST_BIN(pipeline), branch);
  if (kind == QLatin1String("video")) {
    // The callbacks are set while the branch is still stopped, so the first picture is not missed.
    // The appsink owns the new PeerReach and deletes it through the given function.
    if (GstElement* sink = gst_bin_get_by_name(GST_BIN(branch), "remote")) {
      GstAppSinkCallbacks callbacks{};
      callbacks.new_sample = onRemoteSample;
      gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks,
                                 newPeerReach(context->reach.relay, context->reach.receiver),
                                 [](gpointer data) { delete static_cast<PeerReach*>(data); });
      gst_object_unref(sink);
    }
  }
  if (toOutput && !gst_element_link(branch, context->output))
    qCWarning(lcPeer) << "Remote sound not linked to the playback";
  // An element added to a running pipeline does not take over its state by itself. The branch is
  // started before the pad is linked, so that its pads are active when the first buffer arrives.
  gst_element_sync_state_with_parent(branch);
  GstPad* sinkPad = gst_element_get_static_pad(branch, "sink");
  if (gst_pad_link(pad, sinkPad) != GST_PAD_LINK_OK) qCWarning(lcPeer) << "Remote pad not linked";
  gst_object_unref(sinkPad);
  gst_object_unref(pipeline);
  context->reach.relay->post(
      [peer = context->reach.receiver, kind] { Q_EMIT peer->remoteTrack(kind); });
}

// The signal also fires for the sink pads that addStream() requests; the direction check leaves
// those out. Each remote stream gets a decodebin of its own.
void onIncomingStream(GstElement* webrtc, GstPad* pad, gpointer data) {
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  auto* context = static_cast<DecodeContext*>(data);
  GstElement* decoder = gst_element_factory_make("decodebin", nullptr);
  // The copy belongs to this decoder's connection and is deleted with it, while the taken flag
  // stays common to all decoders.
  g_signal_connect_data(
      decoder, "pad-added", G_CALLBACK(onDecodedPad), new DecodeContext{*context},
      [](gpointer data, GClosure*) { delete static_cast<DecodeContext*>(data); }, GConnectFlags(0));
  GstElement* pipeline = GST_ELEMENT(gst_element_get_parent(webrtc));
  gst_bin_add(GST_BIN(pipeline), decoder);
  gst_element_sync_state_with_parent(decoder);
  GstPad* sinkPad = gst_element_get_static_pad(decoder, "sink");
  gst_pad_link(pad, sinkPad);
  gst_object_unref(sinkPad);
  gst_object_unref(pipeline);
}

void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
  auto* reach = static_cast<PeerReach*>(data);
  // The wrapper is made here so no message of the new channel is missed.
  // A channel of a closed peer is never handed over and goes with the handover.
  struct Handover {
    // Owned by the handover until the posted function takes it. If that function is dropped unrun,
    // the destructor disposes of the channel with deleteLater(), because it may run on a thread
    // other than the channel's.
    MavuRtcDataChannel* channel = nullptr;
    ~Handover() {
      if (channel) channel->deleteLater();
    }
  };
  auto handover = std::make_shared<Handover>();
  handover->channel = new MavuRtcDataChannel(channel);
  // An object can only be pushed to another thread from the one it lives on, and a parent must
  // share its child's thread. So the move happens here and setParent() waits for the posted
  // function.
  handover->channel->moveToThread(reach->receiver->thread());
  reach->relay->post([peer = reach->receiver, handover] {
    // Emptying the handover passes ownership on: from here the peer, as parent, deletes the
    // channel, and the handover's destructor finds null.
    MavuRtcDataChannel* wrapped = std::exchange(handover->channel, nullptr);
    wrapped->setParent(peer);
    Q_EMIT peer->dataChannel(wrapped);
  });
}

// A synchronous handler, called on whichever thread posts the message, so it needs no GLib main
// loop. Sound levels go on to the peer; a pipeline error is logged and emits no signal.
GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
  auto* reach = static_cast<PeerReach*>(data);
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) {
    const GstStructure* structure = gst_message_get_structure(message);
    if (structure && gst_structure_has_name(structure, "level")) {
      // One RMS value per channel, in a GValueArray (the element's own form).
      const GValue* rms = gst_structure_get_value(structure, "rms");
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      if (rms && G_VALUE_HOLDS(rms, g_value_array_get_type())) {
        auto* values = static_cast<GValueArray*>(g_value_get_boxed(rms));
        // The first channel stands for the whole sound: -20 and -26 dB in stereo report -20. An
        // empty array becomes minus infinity, as does complete silence.
        const double decibels = values && values->n_values > 0
                                    ? g_value_get_double(g_value_array_get_nth(values, 0))
                                    : -INFINITY;
        // Minus infinity is not passed on, so complete silence shows as an absence of
        // remoteAudioLevel signals, not as a very low value.
        if (std::isfinite(decibels)) {
          reach->relay->post(
              [peer = reach->receiver, decibels] { Q_EMIT peer->remoteAudioLevel(decibels); });
        }
      }
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
  } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    qCWarning(lcPeer) << "Pipeline error:" << (error ? error->message : "unknown");
    if (error) g_error_free(error);
  }
  return GST_BUS_DROP;
}

}  // namespace

// Builds the whole pipeline but leaves it stopped. The relay is made in the initialiser list
// because each callback connected below needs it.
MavuRtcPeer::MavuRtcPeer(const MavuRtcConfiguration& configuration, QObject* parent)
    : QObject(parent), _relay(std::make_shared<MavuThreadRelay>(this)) {
  if (!mavuEnsureGStreamer()) throw std::runtime_error("GStreamer is not available");
  _audioSink = configuration.audioSink;
  _pipeline = gst_pipeline_new(nullptr);
  _webrtc = gst_element_factory_make("webrtcbin", nullptr);
  // The destructor does not run when a constructor throws, so whichever of the two elements was
  // made is released here.
  if (!_pipeline || !_webrtc) {
    if (_webrtc) gst_object_unref(_webrtc);
    if (_pipeline) gst_object_unref(_pipeline);
    _pipeline = _webrtc = nullptr;
    throw std::runtime_error("webrtcbin is not available");
  }
  // Counted once both elements exist; close() takes the count back when it releases the pipeline.
  ++gLivePipelines;
  // From here the pipeline owns webrtcbin, and `_webrtc` is a plain pointer that is valid as long
  // as the pipeline is.
  gst_bin_add(GST_BIN(_pipeline), _webrtc);
  g_object_set(_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
  // Any other policy keeps webrtcbin's default.
  if (configuration.iceTransportPolicy == QLatin1String("relay"))
    g_object_set(_webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
  const MavuWebRtcIceServers servers = mavuWebRtcIceServers(configuration.iceServers);
  if (!servers.stunServer.isEmpty())
    g_object_set(_webrtc, "stun-server", servers.stunServer.toUtf8().constData(), nullptr);
  for (const QString& turn : servers.turnServers) {
    gboolean added = FALSE;
    g_signal_emit_by_name(_webrtc, "add-turn-server", turn.toUtf8().constData(), &added);
    // The URI carries the credentials: never logged.
    if (!added) qCWarning(lcPeer) << "A TURN server was refused";
  }
  if (!configuration.localAddress.isEmpty()) {
    GstWebRTCICE* agent = nullptr;
    g_object_get(_webrtc, "ice-agent", &agent, nullptr);
    if (agent) {
      gboolean added = FALSE;
      g_signal_emit_by_name(agent, "add-local-ip-address",
                            configuration.localAddress.toUtf8().constData(), &added);
      gst_object_unref(agent);
    }
  }
  // Gives each connection its own PeerReach, which deletePeerReach() frees when the handler is
  // disconnected or the element is destroyed.
  const auto connectReach = [this](gpointer instance, const char* signal, GCallback callback) {
    g_signal_connect_data(instance, signal, callback, newPeerReach(_relay, this), deletePeerReach,
                          GConnectFlags(0));
  };
  connectReach(_webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate));
  connectReach(_webrtc, "notify::ice-gathering-state", G_CALLBACK(onStateNotify));
  connectReach(_webrtc, "notify::ice-connection-state", G_CALLBACK(onStateNotify));
  connectReach(_webrtc, "notify::connection-state", G_CALLBACK(onStateNotify));
  connectReach(_webrtc, "on-data-channel", G_CALLBACK(onDataChannel));
  // The playback side exists before any sound arrives: the echo canceller
  // of the captured sound needs its probe when it starts.
  GstElement* output = _audioSink.isEmpty() ? nullptr : mavuMediaBin(_audioSink);
  // With no output bin, remote sound ends in a fakesink. With no probe in it, `_echoProbe` stays
  // empty and addStream() turns echo cancelling off.
  if (output) {
    gst_bin_add(GST_BIN(_pipeline), output);
    _echoProbe = elementOfFactory(output, "webrtcechoprobe");
  }
  g_signal_connect_data(
      _webrtc, "pad-added", G_CALLBACK(onIncomingStream),
      new DecodeContext{PeerReach{_relay, this}, output},
      [](gpointer data, GClosure*) { delete static_cast<DecodeContext*>(data); }, GConnectFlags(0));
  GstBus* bus = gst_element_get_bus(_pipeline);
  gst_bus_set_sync_handler(bus, onBusMessage, newPeerReach(_relay, this),
                           [](gpointer data) { delete static_cast<PeerReach*>(data); });
  gst_object_unref(bus);
}

MavuRtcPeer::~MavuRtcPeer() { close(); }

int MavuRtcPeer::livePipelines() { return gLivePipelines.load(); }

// Safe to call repeatedly; the destructor calls it too. The relay closes first, because streaming
// threads still run until the pipeline reaches the NULL state and must no longer reach the peer.
// The state change has to precede the last unref, as an element may not be disposed of while
// running.
void MavuRtcPeer::close() {
  if (_closed) return;
  _closed = true;
  _relay->close();
  if (!_pipeline) return;
  gst_element_set_state(_pipeline, GST_STATE_NULL);
  gst_object_unref(_pipeline);
  _pipeline = _webrtc = nullptr;
  --gLivePipelines;
}

// Puts the stream's bins into this pipeline and links each to a newly requested webrtcbin pad,
// audio before video. The bins are not started here: they start with the pipeline, so streams are
// to be added before ensurePlaying() has run. On a closed peer the stream is left untouched.
void MavuRtcPeer::addStream(MavuLocalStream& stream) {
  if (_closed) return;
  if (GstElement* audio = stream.audioBin()) {
    GstElement* canceller = nullptr;
    // The returned name is not needed, just the element. The canceller is set up before its bin
    // joins the pipeline, since it looks up its probe by name when it starts.
    elementOfFactory(audio, "webrtcdsp", &canceller);
    if (canceller) {
      // Without a probe of this connection the canceller would not start.
      if (_echoProbe.isEmpty())
        g_object_set(canceller, "echo-cancel", FALSE, nullptr);
      else
        g_object_set(canceller, "probe", _echoProbe.toUtf8().constData(), nullptr);
      gst_object_unref(canceller);
    }
  }
  for (GstElement* track : {stream.audioBin(), stream.videoBin()}) {
    if (!track) continue;
    gst_bin_add(GST_BIN(_pipeline), track);
    GstPad* source = gst_element_get_static_pad(track, "src");
    GstPad* sink = gst_element_request_pad_simple(_webrtc, "sink_%u");
    if (!source || !sink || gst_pad_link(source, sink) != GST_PAD_LINK_OK)
      qCWarning(lcPeer) << "A local track could not be linked";
    // Both calls returned a reference. Dropping the one on the sink pad does not give the
    // requested pad back; webrtcbin keeps it.
    if (source) gst_object_unref(source);
    if (sink) gst_object_unref(sink);
  }
}

// Adds a receive-only VP8 transceiver, so that an offer asks for the other side's picture even
// when no camera is sent. It has to be called before the offer is created to appear in it.
void MavuRtcPeer::receiveVideo() {
  if (_closed) return;
  GstCaps* caps = gst_caps_from_string(
      "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000");
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_signal_emit_by_name(_webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY,
                        caps, &transceiver);
  gst_caps_unref(caps);
  if (transceiver)
    gst_object_unref(transceiver);
  else
    qCWarning(lcPeer) << "No receiving video transceiver";
}

MavuRtcDataChannel* MavuRtcPeer::createDataChannel(const QString& label) {
  if (_closed) throw std::runtime_error("peer connection closed");
  // webrtcbin has to be started before it can make a channel, so this call may be what starts the
  // pipeline.
  ensurePlaying();
  GstStructure* options = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, TRUE, nullptr);
  GstWebRTCDataChannel* channel = nullptr;
  g_signal_emit_by_name(_webrtc, "create-data-channel", label.toUtf8().constData(), options,
                        &channel);
  gst_structure_free(options);
  if (!channel) throw std::runtime_error("data channel not created");
  // The peer is the parent, so a channel the caller does not delete goes with the peer. The
  // reference returned by the signal is dropped once the wrapper is made.
  auto* wrapped = new MavuRtcDataChannel(channel, this);
  g_object_unref(channel);
  return wrapped;
}

// Starts the pipeline once; later calls and calls after close() do nothing. setLocalDescription()
// does not call it and relies on the createOffer() or createAnswer() that produced its
// description.
void MavuRtcPeer::ensurePlaying() {
  if (_playing || _closed) return;
  _playing = true;
  gst_element_set_state(_pipeline, GST_STATE_PLAYING);
}

QCoro::Task<MavuSessionDescription> MavuRtcPeer::createOffer() {
  auto creating = createDescription(QStringLiteral("offer"));
  co_return co_await std::move(creating);
}

QCoro::Task<MavuSessionDescription> MavuRtcPeer::createAnswer() {
  auto creating = createDescription(QStringLiteral("answer"));
  co_return co_await std::move(creating);
}

// `type` serves three times: "offer" gives the signal "create-offer", names the reply's field and
// becomes the type of the result. After the wait only local values are used, not members of the
// peer.
QCoro::Task<MavuSessionDescription> MavuRtcPeer::createDescription(QString type) {
  if (_closed) throw std::runtime_error("peer connection closed");
  ensurePlaying();
  auto pending = std::make_shared<Pending<MavuSessionDescription>>();
  const QByteArray field = type.toLatin1();
  // Runs on webrtcbin's thread, so it captures copies. The structure hands out its own copy of the
  // description, which is freed once its text is taken.
  pending->read = [type, field](const GstStructure* reply) {
    GstWebRTCSessionDescription* made = nullptr;
    gst_structure_get(reply, field.constData(), GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &made,
                      nullptr);
    if (!made) throw std::runtime_error("no session description");
    MavuSessionDescription description{type, textOf(made)};
    gst_webrtc_session_description_free(made);
    return description;
  };
  QFuture<MavuSessionDescription> future = pending->promise.future();
  emitWithPromise(_webrtc, ("create-" + field).constData(), nullptr, pending);
  auto waiting = qCoro(future).waitForFinished();
  MavuSessionDescription made = co_await std::move(waiting);
  co_return made;
}

QCoro::Task<void> MavuRtcPeer::setLocalDescription(MavuSessionDescription description) {
  if (_closed) throw std::runtime_error("peer connection closed");
  // Unreadable SDP throws here, before webrtcbin is asked, and reaches the caller through the
  // awaited task.
  GstWebRTCSessionDescription* made = descriptionOf(description);
  auto pending = std::make_shared<Pending<void>>();
  QFuture<void> future = pending->promise.future();
  emitWithPromise(_webrtc, "set-local-description", made, pending);
  // webrtcbin copies the description during the emission, so this one can be freed before the
  // reply has come.
  gst_webrtc_session_description_free(made);
  auto waiting = qCoro(future).waitForFinished();
  co_await std::move(waiting);
}

QCoro::Task<void> MavuRtcPeer::setRemoteDescription(MavuSessionDescription description) {
  if (_closed) throw std::runtime_error("peer connection closed");
  // On the answering side this is usually the first call, and webrtcbin must be running to handle
  // the description.
  ensurePlaying();
  GstWebRTCSessionDescription* made = descriptionOf(description);
  auto pending = std::make_shared<Pending<void>>();
  QFuture<void> future = pending->promise.future();
  emitWithPromise(_webrtc, "set-remote-description", made, pending);
  gst_webrtc_session_description_free(made);
  auto waiting = qCoro(future).waitForFinished();
  co_await std::move(waiting);
}

// Empty after close() and until a local description is set. webrtcbin returns a copy, which is
// freed here.
std::optional<MavuSessionDescription> MavuRtcPeer::localDescription() const {
  if (_closed) return std::nullopt;
  GstWebRTCSessionDescription* local = nullptr;
  g_object_get(_webrtc, "local-description", &local, nullptr);
  if (!local) return std::nullopt;
  MavuSessionDescription found{
      local->type == GST_WEBRTC_SDP_TYPE_OFFER ? QStringLiteral("offer") : QStringLiteral("answer"),
      textOf(local)};
  gst_webrtc_session_description_free(local);
  return found;
}

// The mid is ignored, as all m-lines share one transport. A missing or negative index becomes 0:
// nothing and -1 both give 0, while 2 stays 2. Blank text throws, but webrtcbin sends no reply to
// this signal, so a candidate it rejects is not reported to the caller.
void MavuRtcPeer::addIceCandidate(const QString& candidate, std::optional<QString>,
                                  std::optional<int> sdpMLineIndex) {
  if (_closed) throw std::runtime_error("peer connection closed");
  if (candidate.trimmed().isEmpty()) throw std::invalid_argument("empty candidate");
  const guint index = static_cast<guint>(qMax(0, sdpMLineIndex.value_or(0)));
  g_signal_emit_by_name(_webrtc, "add-ice-candidate", index, candidate.toUtf8().constData());
}
