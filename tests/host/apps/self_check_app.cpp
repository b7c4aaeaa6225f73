// A stand-in application library for the program's end-to-end run: shows its
// its arguments and, once the window shows, prints the
// window's geometry and its arguments, calls both program channels one after
// the other, prints each answer on standard output and closes the window.
// MAVU_SELF_CHECK_FOLDER is the folder asked about; MAVU_SELF_CHECK_SCREENSHOT
// names a PNG file to save the window into.
#include <QtCore/QTimer>
#include <QtGui/QPixmap>
#include <QtGui/QShowEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>

#include "engine/app_entry.h"
#include "engine/method_channel.h"

namespace {

using mavu::engine::EncodableList;
using mavu::engine::EncodableMap;
using mavu::engine::EncodableValue;
using mavu::engine::MethodChannel;
using mavu::engine::MethodResponse;

// Turns a channel value into compact one-line text. The types are tried in turn and the first
// match wins, with "?" for a value that fits none of them. Maps and lists recurse, so a map
// holding 1 under the key "free" prints as {"free":1}. Quotes inside a string are not escaped.
std::string describe(const EncodableValue& value) {
  if (value.isNull()) {
    return "null";
  }
  if (auto b = value.getIf<bool>()) {
    return *b ? "true" : "false";
  }
  int64_t i = 0;
  if (value.toInt64(&i)) {
    return std::to_string(i);
  }
  if (auto s = value.getIf<std::string>()) {
    return "\"" + *s + "\"";
  }
  if (auto m = value.getIf<EncodableMap>()) {
    std::string out = "{";
    for (const auto& [k, v] : *m) {
      // A length above 1 means an entry already follows the opening brace. The first entry sees
      // just "{" and gets no comma. Entries come in the map's own iteration order.
      out += (out.size() > 1 ? "," : "") + describe(k) + ":" + describe(v);
    }
    return out + "}";
  }
  if (auto l = value.getIf<EncodableList>()) {
    std::string out = "[";
    for (const auto& v : *l) {
      out += (out.size() > 1 ? "," : "") + describe(v);
    }
    return out + "]";
  }
  return "?";
}

// An error prints its code alone, so the output does not depend on the wording of a message.
std::string describe(const MethodResponse& response) {
  switch (response.kind()) {
    case MethodResponse::Kind::Success:
      return "success " + describe(response.value());
    case MethodResponse::Kind::Error:
      return "error " + response.error().code;
    case MethodResponse::Kind::NotImplemented:
      break;
  }
  return "not-implemented";
}

// The root widget that drives the whole check. The first show starts selfCheck(), which prints the
// window and arguments and fills _calls. After that next() sends a call, and each answer triggers
// the following one until the queue is empty.
class SelfCheckRoot : public QWidget {
 public:
  SelfCheckRoot(const QStringList& arguments, mavu::engine::BinaryMessenger* messenger)
      : _arguments(arguments),
        _storage(std::make_unique<MethodChannel>(messenger, "mavu/device_storage")),
        _share(std::make_unique<MethodChannel>(messenger, "mavu/share_network")) {
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Mavu"), this);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 2);
    title->setFont(font);
    layout->addWidget(title);
    // Scrolls instead of widening the window for a long argument.
    auto* list = new QPlainTextEdit(this);
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    list->setPlainText(arguments.isEmpty() ? QStringLiteral("Без аргументов")
                                           : arguments.join(QLatin1Char('\n')));
    // The stretch factor of 1 gives the list the height that the title does not need.
    layout->addWidget(list, 1);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    // A widget can be shown more than once, so _checked limits the check to one run. Without a
    // folder in the environment the window just stays open.
    if (_checked || qEnvironmentVariableIsEmpty("MAVU_SELF_CHECK_FOLDER")) {
      return;
    }
    _checked = true;
    // The zero timer lets the current show finish before anything is printed or closed. Passing
    // this as context cancels the call if the widget is destroyed first.
    QTimer::singleShot(0, this, [this] { selfCheck(); });
  }

 private:
  void print(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    // Standard output is usually block-buffered on a pipe. The flush hands over each line at once,
    // even if the process ends abnormally later.
    std::fflush(stdout);
  }

  void selfCheck() {
    QWidget* top = window();
    // For a top-level window geometry() leaves out the window manager's frame, despite the
    // variable's name.
    QRect frame = top->geometry();
    print("window \"" + top->windowTitle().toStdString() + "\" " + std::to_string(frame.x()) + " " +
          std::to_string(frame.y()) + " " + std::to_string(frame.width()) + " " +
          std::to_string(frame.height()) + " visible=" + (top->isVisible() ? "1" : "0"));
    const QString shot = qEnvironmentVariable("MAVU_SELF_CHECK_SCREENSHOT");
    if (!shot.isEmpty()) {
      top->grab().save(shot);
    }
    print("args " + std::to_string(_arguments.size()));
    for (const QString& argument : _arguments) {
      // Hex keeps any argument on one ASCII line, even with line breaks in it: "--one" prints as
      // 2d2d6f6e65. An empty argument leaves nothing after "arg ".
      print("arg " + argument.toUtf8().toHex().toStdString());
    }
    const std::string folder = qEnvironmentVariable("MAVU_SELF_CHECK_FOLDER").toStdString();
    // The order matters: the status is asked before the hotspot starts, after that attempt and
    // after the stop, so each effect shows up. The number 7 and the capital "Space" probe a wrong
    // argument type and a wrong method name.
    _calls = {
        {_storage.get(), "space", EncodableValue(folder)},
        {_storage.get(), "space", EncodableValue(7)},
        {_storage.get(), "Space", EncodableValue(folder)},
        {_share.get(), "hotspotStatus", {}},
        {_share.get(), "hotspot", {}},
        {_share.get(), "hotspotStatus", {}},
        {_share.get(), "stopHotspot", {}},
        {_share.get(), "hotspotStatus", {}},
        {_share.get(), "portal", {}},
    };
    next();
  }

  // One call at a time, so the printed order is the call order.
  void next() {
    if (_calls.empty()) {
      print("done");
      window()->close();
      return;
    }
    // Copied, not referenced, because pop_front() destroys the element.
    auto call = _calls.front();
    _calls.pop_front();
    // Becomes null when the widget is destroyed, so a late answer can tell before it touches this.
    // The name is captured by value since call is gone once next() returns.
    QPointer<QWidget> self(this);
    call.channel->invokeMethod(call.method, call.arguments,
                               [this, self, name = call.channel->name() + " " + call.method](
                                   const MethodResponse& response) {
                                 if (!self) {
                                   return;
                                 }
                                 print("call " + name + " " + describe(response));
                                 next();
                               });
  }

  QStringList _arguments;
  std::unique_ptr<MethodChannel> _storage;
  std::unique_ptr<MethodChannel> _share;
  struct PendingCall {
    // Not owned: it points into _storage or _share, which belong to the same widget.
    MethodChannel* channel;
    std::string method;
    EncodableValue arguments;
  };
  std::deque<PendingCall> _calls;
  bool _checked = false;
};

}  // namespace

MAVU_APP_EXPORT QWidget* mavu_app_main(int argc, const char* const* argv,
                                       mavu::engine::BinaryMessenger* messenger) {
  return new SelfCheckRoot(mavu::engine::entryArgumentList(argc, argv), messenger);
}
