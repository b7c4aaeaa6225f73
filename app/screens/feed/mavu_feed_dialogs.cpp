/*
 * Opens a dialog without blocking and turns its two possible ends, finished or destroyed, into one
 * signal that a coroutine awaits.
 */
#include "screens/feed/mavu_feed_dialogs.h"

#include <QtWidgets/QDialog>

#include <QCoro/QCoroSignal>

#include <utility>

namespace {

// Tells the end once, also when the dialog is destroyed without finishing.
class FeedDialogRelay : public QObject {
  Q_OBJECT

 public:
  explicit FeedDialogRelay(QDialog* dialog) {
    connect(dialog, &QDialog::finished, this, &FeedDialogRelay::end);
    connect(dialog, &QObject::destroyed, this, [this] { end(QDialog::Rejected); });
  }

 Q_SIGNALS:
  void ended(int result);

 private:
  void end(int result) {
    // A dialog can finish and then be destroyed: the first result wins over the later Rejected.
    if (std::exchange(_done, true)) return;
    Q_EMIT ended(result);
  }

  bool _done = false;
};

}  // namespace

QCoro::Task<int> mavuFeedDialogResult(QDialog* dialog) {
  // Has no parent, because it must outlive the dialog to report its destruction.
  auto* relay = new FeedDialogRelay(dialog);
  dialog->open();
  auto ending = qCoro(relay, &FeedDialogRelay::ended);
  const int result = co_await std::move(ending);
  relay->deleteLater();
  co_return result;
}

#include "mavu_feed_dialogs.moc"
