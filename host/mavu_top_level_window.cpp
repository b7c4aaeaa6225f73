/*
 * Wraps one content widget in a window that stays hidden until reveal(). open() sets the geometry,
 * creates the theme watcher once and hands over to onCreate(), whose result it returns. The first
 * accepted close sets _destroyed, which blocks later reveals, and queues onWindowDestroyed(). The
 * title bar variant is applied on open, on show and whenever the theme watcher reports a change.
 */
#include "host/mavu_top_level_window.h"

#include <QtGui/qguiapplication_platform.h>
#include <QtCore/QCoreApplication>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QVBoxLayout>

#include <cstring>

#include "host/mavu_system_theme.h"

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define MAVU_HAVE_XCB 1
#endif

namespace {

#ifdef MAVU_HAVE_XCB
// Waits for a round trip to the X server. The 0 passed as only_if_exists makes the server create a
// missing atom, so XCB_ATOM_NONE here means the request failed.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (!reply) {
    return XCB_ATOM_NONE;
  }
  xcb_atom_t atom = reply->atom;
  free(reply);
  return atom;
}
#endif

// X11 window managers that draw themed title bars (GNOME's among them) read
// the variant from this window property.
void setTitleBarVariant(QWidget* window, bool dark) {
#ifdef MAVU_HAVE_XCB
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  // On a platform other than X11, such as Wayland, there is no such interface and the property is
  // left alone.
  if (!x11 || !x11->connection()) {
    return;
  }
  xcb_connection_t* connection = x11->connection();
  xcb_atom_t variant = internAtom(connection, "_GTK_THEME_VARIANT");
  xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
  if (variant == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) {
    return;
  }
  const char* value = dark ? "dark" : "light";
  // Format 8 counts the length in bytes without the terminator: 4 for "dark", 5 for "light".
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                      variant, utf8, 8, static_cast<uint32_t>(std::strlen(value)), value);
  xcb_flush(connection);
#else
  Q_UNUSED(window);
  Q_UNUSED(dark);
#endif
}

}  // namespace

MavuTopLevelWindow::MavuTopLevelWindow() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

MavuTopLevelWindow::~MavuTopLevelWindow() = default;

bool MavuTopLevelWindow::open(const QString& title, const QPoint& origin, const QSize& size) {
  setWindowTitle(title);
  setGeometry(QRect(origin, size));
  if (!_theme) {
    _theme = new MavuSystemTheme(this);
    connect(_theme, &MavuSystemTheme::darkChanged, this, [this] { applySystemTheme(); });
  }
  applySystemTheme();
  return onCreate();
}

bool MavuTopLevelWindow::reveal() {
  // A closed window stays closed, also when a frame arrives late.
  if (_destroyed) {
    return false;
  }
  showNormal();
  return isVisible();
}

void MavuTopLevelWindow::embedContent(QWidget* content) {
  if (_content && _content != content) {
    layout()->removeWidget(_content);
  }
  _content = content;
  content->setParent(this);
  layout()->addWidget(content);
  setFocusProxy(content);
  content->setFocus();
}

void MavuTopLevelWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (!event->isAccepted() || _destroyed) {
    return;
  }
  // Set before the release is queued, so a second close returns above and onWindowDestroyed() is
  // queued only once.
  _destroyed = true;
  // Released from the event loop, not here: the close may come from inside
  // the content (a handler of the application's root), which must not be
  // deleted under its own feet.
  QMetaObject::invokeMethod(
      this, [this] { onWindowDestroyed(); }, Qt::QueuedConnection);
  if (_quitWhenClosed) {
    QCoreApplication::exit(0);
  }
}

void MavuTopLevelWindow::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // _content is a QPointer and turns null when the widget is deleted, so late focus events find
  // nothing to forward to.
  if (_content) {
    _content->setFocus();
  }
}

void MavuTopLevelWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  applySystemTheme();
}

void MavuTopLevelWindow::applySystemTheme() {
  _dark = _theme ? _theme->dark() : MavuSystemTheme::darkFromPalette();
  // winId() would force a native window into being. Before one exists only _dark is stored, and
  // showEvent() applies the variant later.
  if (testAttribute(Qt::WA_WState_Created)) {
    setTitleBarVariant(this, _dark);
  }
}
