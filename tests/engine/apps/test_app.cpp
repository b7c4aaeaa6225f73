// A stand-in application library. The "ok" variant returns a root that keeps
// its arguments and pings the program over "test/echo" at once; "null"
// returns no root; "throws" fails with an exception; "missing_entry" exports
// nothing.
#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <memory>

#include "engine/app_entry.h"
#include "engine/method_channel.h"

#if defined(MAVU_TEST_APP_OK)
namespace {

// What the tests can observe is kept in Qt dynamic properties ("arguments", "reply", "paints"),
// read by name without knowing this class. The object name set in the constructor is how the
// widget is found.
class TestRoot : public QWidget {
 public:
  TestRoot(const QStringList& arguments, mavu::engine::BinaryMessenger* messenger)
      : _echo(std::make_unique<mavu::engine::MethodChannel>(messenger, "test/echo")) {
    setObjectName(QStringLiteral("test-root"));
    setProperty("arguments", arguments);
    // The answer comes back later, through the event loop, when the widget may already be
    // destroyed. QPointer then reads as null and the callback does nothing.
    QPointer<QWidget> self(this);
    _echo->invokeMethod("ping", mavu::engine::EncodableValue("from app"),
                        [self](const mavu::engine::MethodResponse& response) {
                          if (!self) {
                            return;
                          }
                          // getIf gives null when the value is not a string, so a wrong type shows
                          // up as "not a text".
                          const std::string* text = response.value().getIf<std::string>();
                          self->setProperty("reply",
                                            QString::fromStdString(text ? *text : "not a text"));
                        });
  }

 protected:
  // An unset property converts to 0, so the first paint stores 1.
  void paintEvent(QPaintEvent*) override { setProperty("paints", property("paints").toInt() + 1); }

 private:
  std::unique_ptr<mavu::engine::MethodChannel> _echo;
};

}  // namespace

MAVU_APP_EXPORT QWidget* mavu_app_main(int argc, const char* const* argv,
                                       mavu::engine::BinaryMessenger* messenger) {
  return new TestRoot(mavu::engine::entryArgumentList(argc, argv), messenger);
}
#elif defined(MAVU_TEST_APP_NULL)
MAVU_APP_EXPORT QWidget* mavu_app_main(int, const char* const*, mavu::engine::BinaryMessenger*) {
  return nullptr;
}
#elif defined(MAVU_TEST_APP_THROWS)
#include <stdexcept>
MAVU_APP_EXPORT QWidget* mavu_app_main(int, const char* const*, mavu::engine::BinaryMessenger*) {
  throw std::runtime_error("start-up failed");
}
#else
// Another symbol is exported, so the library itself can load while a lookup of mavu_app_main finds
// nothing.
MAVU_APP_EXPORT int mavu_app_other_symbol() { return 0; }
#endif
