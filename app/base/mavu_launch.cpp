/*
 * Awaits a task inside a wrapper coroutine that turns its exception into a log line. The wrapper
 * keeps `what` as a bare pointer, so the text must outlive the task.
 */
#include "base/mavu_launch.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <exception>

namespace {

Q_LOGGING_CATEGORY(lcLaunch, "mavu.launch")

QCoro::Task<> watch(QPointer<QObject> context, bool hadContext, QCoro::Task<> task,
                    const char* what) {
  QString message;
  try {
    co_await std::move(task);
    co_return;
  } catch (const std::exception& e) {
    message = QString::fromUtf8(e.what());
  } catch (...) {
    message = QStringLiteral("unknown failure");
  }
  // A null context alone could also mean that no owner was given; hadContext tells the cases
  // apart.
  if (hadContext && !context) {
    qCDebug(lcLaunch) << what << "failed after its owner went:" << message;
    co_return;
  }
  const char* owner = context ? context->metaObject()->className() : "-";
  qCWarning(lcLaunch).noquote() << what << "failed (" << owner << "):" << message;
}

}  // namespace

void mavuLaunch(QObject* context, QCoro::Task<> task, const char* what) {
  watch(QPointer<QObject>(context), context != nullptr, std::move(task), what);
}
