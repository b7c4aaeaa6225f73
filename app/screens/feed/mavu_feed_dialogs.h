// Waiting for the feed's dialogs: the code a dialog closed with, or Rejected
// when it went away without closing (its window closed first).
#pragma once

#include <QCoro/QCoroTask>

class QDialog;

// Opens the dialog and completes when it has finished.
QCoro::Task<int> mavuFeedDialogResult(QDialog* dialog);
