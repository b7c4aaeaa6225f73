/*
 * Derives a GStreamer element from `audiotestsrc` that remembers its newest instance, so a test
 * can make a running pipeline's source ask for pause or play. `description` gives the text to
 * build the pipeline from, and building it runs the `constructed` hook, which stores the element.
 * Requests are then posted as messages from that element: the pipeline's owner has to act on them,
 * and `paused` reads the state that results.
 */
#include "services/messenger/corking_tone_source.h"

#include <gst/gst.h>

#include <mutex>

namespace mavu::test {

namespace {

// The element made last; cleared when it goes.
GWeakRef lastMade;
GObjectClass* parentClass = nullptr;

void constructed(GObject* object) {
  // The parent's hook runs first, so the element is fully built before other code can find it.
  if (parentClass->constructed) parentClass->constructed(object);
  g_weak_ref_set(&lastMade, object);
}

void classInit(gpointer klass, gpointer) {
  parentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
  G_OBJECT_CLASS(klass)->constructed = constructed;
}

// audiotestsrc with every property of its own, registered under a name of
// its own so that a description can make one.
void registerElement() {
  static std::once_flag once;
  std::call_once(once, [] {
    gst_init(nullptr, nullptr);
    // The weak reference must be initialised before any read or write, which is why the public
    // calls go through `registerElement`.
    g_weak_ref_init(&lastMade, nullptr);
    GstElementFactory* factory = gst_element_factory_find("audiotestsrc");
    if (!factory) return;
    auto* loaded = GST_ELEMENT_FACTORY(gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)));
    gst_object_unref(factory);
    if (!loaded) return;
    // The factory knows its element type only once its plugin is loaded.
    const GType parent = gst_element_factory_get_element_type(loaded);
    gst_object_unref(loaded);
    GTypeQuery query{};
    g_type_query(parent, &query);
    GTypeInfo info{};
    // The new type adds no fields, so it takes both sizes from the parent.
    info.class_size = static_cast<guint16>(query.class_size);
    info.class_init = classInit;
    info.instance_size = static_cast<guint16>(query.instance_size);
    const GType type = g_type_register_static(parent, "MavuCorkingTone", &info, GTypeFlags(0));
    gst_element_register(nullptr, "mavucorkingtone", GST_RANK_NONE, type);
  });
}

bool request(GstState state) {
  registerElement();
  // Getting the weak reference yields a strong one, or null when no element lives, so it must be
  // released after use.
  auto* element = static_cast<GstElement*>(g_weak_ref_get(&lastMade));
  if (!element) return false;
  const bool posted =
      gst_element_post_message(element, gst_message_new_request_state(GST_OBJECT(element), state));
  gst_object_unref(element);
  return posted;
}

}  // namespace

QString CorkingToneSource::description() {
  registerElement();
  return QStringLiteral("mavucorkingtone is-live=true wave=sine freq=440 volume=0.1");
}

bool CorkingToneSource::requestPause() { return request(GST_STATE_PAUSED); }

bool CorkingToneSource::requestPlay() { return request(GST_STATE_PLAYING); }

bool CorkingToneSource::paused() {
  registerElement();
  auto* element = static_cast<GstElement*>(g_weak_ref_get(&lastMade));
  if (!element) return false;
  GstState current = GST_STATE_VOID_PENDING;
  // A timeout of zero reads the present state without waiting for a change under way.
  gst_element_get_state(element, &current, nullptr, 0);
  gst_object_unref(element);
  return current == GST_STATE_PAUSED;
}

}  // namespace mavu::test
