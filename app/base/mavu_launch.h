// Starts a task nobody awaits. QCoro tasks run eagerly, so a discarded task
// still runs to its end; what it loses is its failure. mavuLaunch keeps it:
// a failure is logged with `what` and its message. `context` names the owner
// in the log, and a failure that arrives after the owner has gone is expected
// (its calls were cut off with it) and logged at debug level only.
#pragma once

#include <QCoro/QCoroTask>

class QObject;

void mavuLaunch(QObject* context, QCoro::Task<> task, const char* what);
