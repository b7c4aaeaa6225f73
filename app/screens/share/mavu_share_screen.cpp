/*
 * Builds the sharing widgets once and afterwards only redraws them from a single state object.
 * Clicks call methods of that state, its changed signal leads back to rebuild(), and rebuild()
 * reads the whole state again, so the widgets hold no decisions of their own. What needs the
 * desktop, such as the question, the save dialog and opening a file, is handed to the state as a
 * set of functions before it is created. Inbox rows are the one part created and removed at run
 * time, and they are replaced only when the listed ids change.
 */
#include "screens/share/mavu_share_screen.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QSaveFile>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroFuture>

#include "base/mavu_launch.h"
#include "services/session/mavu_services.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_card.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_live_region.h"
#include "widgets/common/mavu_qr_code.h"

namespace {

using Mode = MavuShareScreenState::Mode;

// Plain text is forced because these labels also show file names and people's names that come from
// elsewhere. QLabel guesses the format by default and would render a name such as <b>a</b> as bold
// markup instead of showing it as typed.
QLabel* plainLabel(const QString& name, bool wrap = true) {
  auto* label = new QLabel;
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  return label;
}

// Writes the bytes where the user chose, committed whole or not at all.
QCoro::Task<std::optional<QString>> saveThroughDialog(QPointer<QWidget> screen, QString title,
                                                      QString name, QByteArray bytes) {
  // The coroutine holds the screen through a QPointer, which reads null once the widget is
  // destroyed, so no dialog is opened over a screen that has gone.
  if (!screen) co_return std::nullopt;
  const QString path =
      QFileDialog::getSaveFileName(screen, title, QDir(QDir::homePath()).filePath(name));
  // An empty path means the user closed the dialog. It comes back as nullopt rather than as an
  // error, and the state shows it as a canceled save.
  if (path.isEmpty()) co_return std::nullopt;
  // The write runs on a pool thread so that a large file or a slow disk does not freeze the
  // window. The path is copied and the bytes are moved into the closure, so the worker shares
  // nothing with the screen.
  auto writing = QtConcurrent::run([path, bytes = std::move(bytes)] {
    QSaveFile file(path);
    // The checks stop at the first failure, and a QSaveFile destroyed without commit() drops its
    // temporary file and leaves an existing target as it was. A short write, or -1 from write(),
    // differs from the full size and so also prevents the commit.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
  });
  // Failure is thrown to keep it apart from a cancel. The state's callers turn the exception into
  // a message for the user, while nullopt only ends the save.
  if (!co_await std::move(writing)) throw std::runtime_error("the file could not be written");
  co_return path;
}

}  // namespace

// Builds the functions through which the state reaches the desktop. They are stored in the state
// and may be called late, so they hold the screen weakly and treat a closed one as a refusal. The
// foreground test is left unset here, and the network functions get their defaults in the state's
// constructor.
MavuShareScreenSeams MavuShareScreen::systemSeams(QWidget* screen) {
  MavuShareScreenSeams seams;
  const QPointer<QWidget> owner(screen);
  seams.ask = [owner](QString title, QString text, QString confirm) -> QCoro::Task<bool> {
    if (!owner) co_return false;
    auto* dialog = new MavuDialog(title, owner);
    // The dialog is created on the heap and outlives this statement, because the coroutine is
    // suspended while it is open. With this attribute Qt deletes it on closing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMessage(text);
    dialog->addButton(QStringLiteral("Отмена"), MavuButton::Kind::Outlined, QDialog::Rejected);
    dialog->addButton(confirm, MavuButton::Kind::Filled, QDialog::Accepted);
    // Closing the dialog in some other way than with the confirm button gives a result other than
    // Accepted and so counts as no.
    co_return co_await mavuDialogResult(dialog) == QDialog::Accepted;
  };
  seams.saveFile = [owner](QString title, QString name, QByteArray bytes) {
    return saveThroughDialog(owner, std::move(title), std::move(name), std::move(bytes));
  };
  seams.open = [](const QString& path) {
    // fromLocalFile() turns a native path into a proper file URL, including drive letters and
    // spaces. The returned bool tells openSaved() whether to report that the file could not be
    // opened.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  };
  return seams;
}

MavuShareScreen::MavuShareScreen(std::shared_ptr<MavuServices> services,
                                 std::function<bool()> foreground, QWidget* parent)
    : QWidget(parent), _services(std::move(services)) {
  // Only the foreground test comes from the caller. The other functions are the desktop ones,
  // bound to this widget.
  MavuShareScreenSeams seams = systemSeams(this);
  seams.foreground = std::move(foreground);
  build(std::move(seams));
}

MavuShareScreen::MavuShareScreen(std::shared_ptr<MavuServices> services, MavuShareScreenSeams seams,
                                 QWidget* parent)
    : QWidget(parent), _services(std::move(services)) {
  build(std::move(seams));
}

// Runs once, from either constructor. The state must exist before the widgets are connected to it,
// and all widgets must exist before the closing rebuild(), which uses them without null checks.
void MavuShareScreen::build(MavuShareScreenSeams seams) {
  setObjectName(QStringLiteral("mavuShareScreen"));
  // The screen is the state's QObject parent, so the state is deleted with it and needs no delete
  // of its own.
  _state = new MavuShareScreenState(MavuShareOperations(_services->api()), std::move(seams), this);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  _scroll = new QScrollArea;
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(_scroll);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(20, 16, 20, 20);
  column->setSpacing(12);
  _scroll->setWidget(body);

  auto* title = plainLabel(QStringLiteral("title"));
  title->setText(QStringLiteral("MavuShare"));
  QFont big = mavuTheme().text.titleLarge.font();
  big.setWeight(QFont::Bold);
  title->setFont(big);
  column->addWidget(title);
  _subtitle = plainLabel(QStringLiteral("subtitle"));
  column->addWidget(_subtitle);

  auto* modes = new QHBoxLayout;
  // The order matters: rebuild() compares a button's index in _modes with int(mode), so this list
  // has to follow the numbering of the enum.
  for (const Mode mode : {Mode::qr, Mode::nearby, Mode::remote}) {
    auto* button = new MavuButton(MavuShareScreenState::modeLabel(mode));
    button->setObjectName(QStringLiteral("mode%1").arg(int(mode)));
    button->setCheckable(true);
    connect(button, &QPushButton::clicked, this, [this, mode] {
      _state->setMode(mode);
      // A checkable button flips its own check mark on a click, yet setMode() emits nothing when
      // it refuses the change or the mode is already chosen. Redrawing here puts the marks back in
      // line with the state in those cases.
      rebuild();
    });
    _modes << button;
    modes->addWidget(button);
  }
  column->addLayout(modes);

  // The QR section.
  _qrSection = new QWidget;
  auto* qr = new QVBoxLayout(_qrSection);
  qr->setContentsMargins(0, 0, 0, 0);
  _qr = new MavuQrCode(238, 12);
  _qr->setObjectName(QStringLiteral("qr"));
  qr->addWidget(_qr, 0, Qt::AlignHCenter);
  _countdown = plainLabel(QStringLiteral("countdown"));
  _countdown->setAlignment(Qt::AlignHCenter);
  qr->addWidget(_countdown);
  _qrHint = plainLabel(QStringLiteral("qrHint"));
  qr->addWidget(_qrHint);
  _quickQr = new MavuButton(QString(), MavuButton::Kind::Filled);
  _quickQr->setObjectName(QStringLiteral("quickQr"));
  // This button and the renew button below call the same operation. rebuild() shows this one while
  // nothing is being received and the other while a code is on display.
  connect(_quickQr, &QPushButton::clicked, this, [this] { _state->renewQr(); });
  qr->addWidget(_quickQr);
  _withoutRouter = new MavuButton(QStringLiteral("Без роутера"));
  _withoutRouter->setObjectName(QStringLiteral("withoutRouter"));
  connect(_withoutRouter, &QPushButton::clicked, this, [this] { _state->receiveWithoutRouter(); });
  qr->addWidget(_withoutRouter);
  _renew = new MavuButton(QStringLiteral("Обновить QR"));
  _renew->setObjectName(QStringLiteral("renewQr"));
  connect(_renew, &QPushButton::clicked, this, [this] { _state->renewQr(); });
  qr->addWidget(_renew);
  column->addWidget(_qrSection);

  // The nearby transfer's card.
  _card = new MavuCard;
  _card->setObjectName(QStringLiteral("localTransfer"));
  auto* card = new QVBoxLayout(_card);
  card->setContentsMargins(16, 14, 16, 14);
  _cardStage = plainLabel(QStringLiteral("stage"));
  QFont bold = _cardStage->font();
  bold.setBold(true);
  _cardStage->setFont(bold);
  card->addWidget(_cardStage);
  _cardName = plainLabel(QStringLiteral("fileName"));
  card->addWidget(_cardName);
  _cardSize = plainLabel(QStringLiteral("fileSize"));
  card->addWidget(_cardSize);
  _cardMessage = plainLabel(QStringLiteral("cardMessage"));
  card->addWidget(_cardMessage);
  auto* actions = new QHBoxLayout;
  _accept = new MavuButton(QStringLiteral("Принять"), MavuButton::Kind::Filled);
  _accept->setObjectName(QStringLiteral("accept"));
  connect(_accept, &QPushButton::clicked, this, [this] { _state->answerReceive(true); });
  _decline = new MavuButton(QStringLiteral("Отклонить"));
  _decline->setObjectName(QStringLiteral("decline"));
  connect(_decline, &QPushButton::clicked, this, [this] { _state->answerReceive(false); });
  _openFile = new MavuButton(QStringLiteral("Открыть файл"));
  _openFile->setObjectName(QStringLiteral("openFile"));
  connect(_openFile, &QPushButton::clicked, this, [this] { _state->openSaved(); });
  actions->addWidget(_accept);
  actions->addWidget(_decline);
  actions->addWidget(_openFile);
  actions->addStretch(1);
  card->addLayout(actions);
  _cardProgress = new QProgressBar;
  // Minimum and maximum both zero make QProgressBar show a moving busy indicator. The card tells
  // only that something is going on, while the bar at the bottom of the screen can show a
  // fraction.
  _cardProgress->setRange(0, 0);
  _cardProgress->setTextVisible(false);
  _cardProgress->setMaximumHeight(4);
  card->addWidget(_cardProgress);
  column->addWidget(_card);

  // The inbox of the nearby and remote modes.
  _inboxSection = new QWidget;
  auto* inbox = new QVBoxLayout(_inboxSection);
  inbox->setContentsMargins(0, 0, 0, 0);
  auto* heading = new QHBoxLayout;
  _inboxHeading = plainLabel(QStringLiteral("inboxHeading"));
  _inboxHeading->setFont(bold);
  heading->addWidget(_inboxHeading, 1);
  _refresh = new MavuButton(QStringLiteral("Обновить входящие"));
  _refresh->setObjectName(QStringLiteral("refresh"));
  connect(_refresh, &QPushButton::clicked, this,
          [this] { mavuLaunch(_state, _state->loadInbox(), "Share inbox"); });
  heading->addWidget(_refresh);
  inbox->addLayout(heading);
  _inboxLine = plainLabel(QStringLiteral("inboxLine"));
  inbox->addWidget(_inboxLine);
  _cancelReceive = new MavuButton(QStringLiteral("Отменить приём"));
  _cancelReceive->setObjectName(QStringLiteral("cancelReceive"));
  connect(_cancelReceive, &QPushButton::clicked, this, [this] { _state->cancelReceive(); });
  inbox->addWidget(_cancelReceive);
  // Stays empty here; rebuildLists() fills it with one card per entry.
  _inboxList = new QVBoxLayout;
  inbox->addLayout(_inboxList);
  column->addWidget(_inboxSection);

  _status = mavuMessageLabel();
  _status->setObjectName(QStringLiteral("status"));
  column->addWidget(_status);
  _progress = new QProgressBar;
  _progress->setObjectName(QStringLiteral("progress"));
  _progress->setAccessibleName(QStringLiteral("Передача файла"));
  _progress->setTextVisible(false);
  column->addWidget(_progress);
  column->addStretch(1);

  // A single signal covers every kind of change, so rebuild() has to be cheap enough to run on
  // each countdown tick and each progress step.
  connect(_state, &MavuShareScreenState::changed, this, &MavuShareScreen::rebuild);
  // Emitted when an incoming offer needs an answer. The card may be scrolled out of view at that
  // moment, and the time to answer is limited.
  connect(_state, &MavuShareScreenState::scrollToTop, this,
          [this] { _scroll->verticalScrollBar()->setValue(0); });
  // Nothing has been drawn yet and the state's signal comes only with its next change, so the
  // first drawing is done by hand.
  rebuild();
}

// Sets text, visibility and enabled state from the current state, without relying on what was
// shown before. It can therefore be called at any time and repeatedly. Only the stage announcement
// and the inbox rows compare with the previous drawing.
void MavuShareScreen::rebuild() {
  const Mode mode = _state->mode();
  _subtitle->setText(MavuShareScreenState::modeSubtitle(mode));
  for (qsizetype i = 0; i < _modes.size(); ++i) {
    // Signed out, only the QR code is there.
    _modes[i]->setVisible(_state->signedIn());
    _modes[i]->setChecked(int(mode) == i);
    // The current mode's button stays enabled even when changing is not allowed, so the active
    // choice is not greyed out.
    _modes[i]->setEnabled(_state->canChangeMode() || int(mode) == i);
  }
  const bool busy = _state->busy();
  const bool receiving = _state->receiving();

  _qrSection->setVisible(mode == Mode::qr);
  _qr->setVisible(receiving);
  // Without a receiver the pairing code is an empty string, which clears the old code from the
  // hidden widget.
  _qr->setText(_state->pairingCode());
  _countdown->setVisible(receiving);
  _countdown->setText(QStringLiteral("Код действует ещё ") +
                      MavuShareScreenState::timeLeftText(_state->timeLeft()));
  _qrHint->setText(receiving ? QStringLiteral("Отсканируйте QR на телефоне, чтобы отправить файл.")
                             : QStringLiteral("Покажите телефону QR-код, чтобы принять файл."));
  _quickQr->setText(_state->qrExpired() ? QStringLiteral("Создать новый QR")
                                        : QStringLiteral("Быстрое подключение по QR"));
  _quickQr->setVisible(!receiving);
  _withoutRouter->setVisible(!receiving);
  _renew->setVisible(receiving);
  // While an operation runs, the state ignores a further one without a message, so the buttons are
  // disabled to show that.
  for (MavuButton* button : {_quickQr, _withoutRouter, _renew}) button->setEnabled(!busy);

  const auto& transfer = _state->localTransfer();
  _card->setVisible(transfer.has_value());
  if (transfer) {
    const QString stage = MavuShareScreenState::stageLabel(_state->localStage());
    // rebuild() runs on every tick, so the stage is announced to assistive technology only when
    // its text differs from the one shown. Without the comparison a screen reader would repeat it.
    if (_cardStage->text() != stage) {
      _cardStage->setText(stage);
      mavuAnnounce(_cardStage, stage);
    }
    _cardName->setText(transfer->name);
    _cardSize->setText(MavuShareScreenState::formatSize(transfer->size));
    // While there is a transfer its message belongs to the card; the status line further down then
    // stays empty, so the same text never appears twice.
    _cardMessage->setVisible(_state->message().has_value());
    _cardMessage->setText(_state->message().value_or(QString()));
    _accept->setVisible(_state->awaitingAnswer());
    _decline->setVisible(_state->awaitingAnswer());
    _openFile->setVisible(_state->savedLocation().has_value());
    _cardProgress->setVisible(MavuShareScreenState::stageActive(_state->localStage()));
  }

  _inboxSection->setVisible(mode != Mode::qr);
  _refresh->setEnabled(!busy);
  // Cancelling is offered only once the service has confirmed the acceptance, as the request id is
  // stored after that.
  _cancelReceive->setVisible(mode == Mode::nearby && _state->acceptedRequestId().has_value());
  const qsizetype incoming = _state->incomingFiles().size();
  _inboxHeading->setText(mode == Mode::remote && incoming > 0
                             ? QStringLiteral("Входящие · ") + QString::number(incoming)
                             : QStringLiteral("Входящие"));
  QString line;
  // Failure is tested first because the loaded flag stays set after an earlier success. When a
  // later refresh fails, this line reports it while the entries loaded before remain listed below.
  if (_state->inboxFailed()) {
    line = mode == Mode::nearby ? QStringLiteral("Не удалось загрузить входящие.")
                                : QStringLiteral("Не удалось обновить входящие.");
  } else if (_state->inboxLoaded()) {
    const bool empty = mode == Mode::nearby ? _state->nearbyRequests().isEmpty() : incoming == 0;
    if (empty) {
      line = mode == Mode::nearby ? QStringLiteral("Новых файлов пока нет.")
                                  : QStringLiteral("Новых файлов пока нет");
    }
  } else {
    line = QStringLiteral("Загрузка входящих");
  }
  // With entries in the list the line stays empty and is hidden, so it leaves no gap above the
  // rows.
  _inboxLine->setVisible(!line.isEmpty());
  _inboxLine->setText(line);
  rebuildLists();

  const bool hasMessage = _state->message().has_value() && !transfer;
  if (hasMessage) {
    mavuShowMessage(_status, *_state->message());
  } else {
    mavuShowMessage(_status, QString());
  }
  _progress->setVisible(busy);
  if (const auto& fraction = _state->progress()) {
    _progress->setRange(0, 1000);
    // The bar counts in thousandths: a fraction of 0.25 is shown as 250 of 1000. Without a
    // fraction the range collapses to 0..0, the busy indicator.
    _progress->setValue(int(*fraction * 1000));
  } else {
    _progress->setRange(0, 0);
  }
  // Comes last, after rebuildLists() may have replaced rows, so that the tab order takes in the
  // new buttons.
  mavuTabInReadingOrder(this);
}

// Keeps the inbox rows in step with the entries of the current mode; in the QR mode the list is
// empty. Rows are recreated only when the ids or their order change, so a periodic refresh with
// the same entries does not take the keyboard focus from a row.
void MavuShareScreen::rebuildLists() {
  const Mode mode = _state->mode();
  const QList<MavuShareEntry> entries =
      mode == Mode::nearby
          ? _state->nearbyRequests()
          : (mode == Mode::remote ? _state->incomingFiles() : QList<MavuShareEntry>());
  QStringList ids;
  for (const MavuShareEntry& entry : entries) ids << entry.id;
  // Also off while a receiver is running, since accepting another entry would replace that
  // receiver.
  const bool enabled = !_state->busy() && !_state->receiving();
  // Only ids are compared, so an entry's name, sender and size are read once, when its row is
  // built.
  if (ids == _listedIds) {
    for (QPushButton* button :
         _inboxSection->findChildren<QPushButton*>(QStringLiteral("entryAction"))) {
      button->setEnabled(enabled);
    }
    return;
  }
  _listedIds = ids;
  while (QLayoutItem* item = _inboxList->takeAt(0)) {
    // takeAt() hands over the layout item but not its widget, so both need deleting. The widget
    // goes through deleteLater() because a click in this very row can lead here synchronously,
    // with its button still on the call stack.
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  for (const MavuShareEntry& entry : entries) {
    auto* row = new MavuCard;
    row->setObjectName(QStringLiteral("entry"));
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(14, 10, 14, 10);
    auto* name = plainLabel(QStringLiteral("entryName"));
    name->setText(entry.filename);
    layout->addWidget(name);
    auto* meta = plainLabel(QStringLiteral("entryMeta"));
    meta->setText(MavuShareScreenState::person(entry) + QStringLiteral(" · ") +
                  MavuShareScreenState::formatSize(entry.bytes));
    layout->addWidget(meta);
    auto* buttons = new QHBoxLayout;
    const bool nearby = mode == Mode::nearby;
    auto* take = new MavuButton(nearby ? QStringLiteral("Принять") : QStringLiteral("Скачать"),
                                MavuButton::Kind::Filled);
    // Both buttons of a row carry the same object name, by which the early path above finds them
    // to switch them on or off.
    take->setObjectName(QStringLiteral("entryAction"));
    take->setEnabled(enabled);
    // The entry is captured by value: the list it comes from is local to this call, and the click
    // happens long after it.
    connect(take, &QPushButton::clicked, this, [this, entry, nearby] {
      if (nearby) {
        _state->acceptNearby(entry);
      } else {
        _state->downloadIncoming(entry);
      }
    });
    auto* refuse = new MavuButton(QStringLiteral("Отклонить"));
    refuse->setObjectName(QStringLiteral("entryAction"));
    refuse->setEnabled(enabled);
    // Used in both modes; the state needs only the entry's id to decline it.
    connect(refuse, &QPushButton::clicked, this, [this, entry] { _state->declineNearby(entry); });
    buttons->addWidget(take);
    buttons->addWidget(refuse);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    _inboxList->addWidget(row);
  }
}
