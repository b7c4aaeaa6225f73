/*
 * Builds modal dialogs over a page and turns the button pressed into a typed answer for a
 * coroutine caller. A question method returns early if the page is gone, otherwise fills a
 * MavuDialog, hands it to run and maps the integer result back to a value, so a result code it
 * does not know ends as no choice. run shows the dialog without blocking, remembers it in _open,
 * waits for its end and schedules its deletion. closeAll works on that same list, which is how
 * pending questions get answered when the page is closing. fill connects these methods to the
 * seams, whose closures share ownership of the object.
 */
#include "screens/messenger/chat_screen_dialogs.h"
#include "screens/messenger/chat_feature_tile.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "base/mavu_signal_wait.h"
#include "services/gateway/mavu_json.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_switch.h"

namespace {

// Result codes for QDialog::done. They must stay clear of QDialog::Rejected (0) and
// QDialog::Accepted (1), or a plain close would read as a choice.
constexpr int kScopeMe = 10;
constexpr int kScopeEveryone = 11;
// A feature's answer is this plus the feature.
constexpr int kFeatureBase = 20;

// An option of the scope dialog: a title with its subline, one button.
QPushButton* scopeOption(const QString& title, const QString& subline, const QString& name) {
  // The line break puts the subline under the title inside one button. Assistive tools get the two
  // parts separately through the accessible name and description, instead of one run-on label.
  auto* button = new QPushButton(title + QLatin1Char('\n') + subline);
  button->setObjectName(name);
  button->setAccessibleName(title);
  button->setAccessibleDescription(subline);
  button->setMinimumHeight(52);
  button->setFocusPolicy(Qt::StrongFocus);
  return button;
}

// Plain text format keeps Qt from guessing that a text holding tags is rich text, so the
// characters appear as they are.
QLabel* wrappedPlainLabel(const QString& text, const QString& name = {}) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

}  // namespace

// A seam that is already set stays untouched, so a caller can replace single dialogs and take the
// rest from here. The closures hold the shared pointer by value, which keeps the dialogs object
// alive for as long as a seam can still be called.
void ChatScreenDialogs::fill(const std::shared_ptr<ChatScreenDialogs>& dialogs,
                             ChatScreenSeams& seams) {
  if (!seams.deletionScope) {
    seams.deletionScope = [dialogs](int count, bool everyone) {
      return dialogs->deletionScope(count, everyone);
    };
  }
  if (!seams.confirmPin) {
    seams.confirmPin = [dialogs](ChatPinQuestion question) {
      return dialogs->confirmPin(question);
    };
  }
  if (!seams.forwardTarget) {
    seams.forwardTarget = [dialogs](QList<MavuChatConversation> targets) {
      return dialogs->forwardTarget(std::move(targets));
    };
  }
  if (!seams.automationSheet) {
    seams.automationSheet = [dialogs](ChatAutomation current) {
      return dialogs->automationSheet(current);
    };
  }
  if (!seams.chooseFeature) seams.chooseFeature = [dialogs] { return dialogs->chooseFeature(); };
  if (!seams.outgoingActions) {
    seams.outgoingActions = [dialogs](MavuOutgoingText entry, bool composerHoldsText) {
      return dialogs->outgoingActions(std::move(entry), composerHoldsText);
    };
  }
  // Needs no page and no dialog, so unlike the other seams this one captures nothing.
  if (!seams.copyText) {
    seams.copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
  }
}

// The status picks one of two sets of texts. A rejected entry offers to send again and answers
// "retry"; with any other status the outcome is unknown, so the main button offers a history
// refresh and answers "check" instead of risking a second copy.
QCoro::Task<std::optional<QString>> ChatScreenDialogs::outgoingActions(MavuOutgoingText entry,
                                                                       bool composerHoldsText) {
  // _page is a QPointer and turns null when the page is destroyed. Without this test the dialog
  // would be created with no parent and open as a window of its own.
  if (!_page) co_return std::nullopt;
  const bool rejected = entry.status == MavuOutgoingStatus::rejected;
  auto* dialog = new MavuDialog(rejected ? QStringLiteral("Сообщение не отправлено")
                                         : QStringLiteral("Отправка не подтверждена"),
                                _page);
  dialog->setObjectName(QStringLiteral("outgoingActions"));
  dialog->setMessage(rejected
                         ? QStringLiteral("Повторите отправку или верните текст в поле ввода.")
                         : QStringLiteral("Обновите историю и проверьте, появилось ли сообщение."));
  // The values run 30, 31, 32, away from 0 and 1, so closing the dialog by Escape matches none of
  // them and falls through to no answer.
  enum { kDismiss = 30, kDraft, kMain };
  dialog->addButton(QStringLiteral("Скрыть"), MavuButton::Kind::Outlined, kDismiss)
      ->setObjectName(QStringLiteral("outgoingDismiss"));
  // Only the label depends on the composer. Both labels close with kDraft and answer "draft", so
  // the caller has to decide between copying and filling the composer by the same condition it
  // passed in.
  dialog
      ->addButton(composerHoldsText ? QStringLiteral("Копировать") : QStringLiteral("В черновик"),
                  MavuButton::Kind::Outlined, kDraft)
      ->setObjectName(QStringLiteral("outgoingDraft"));
  MavuButton* main = dialog->addButton(
      rejected ? QStringLiteral("Отправить снова") : QStringLiteral("Обновить историю"),
      MavuButton::Kind::Filled, kMain);
  main->setObjectName(QStringLiteral("outgoingMain"));
  main->setFocus();
  auto running = run(dialog);
  const int result = co_await std::move(running);
  if (result == kDismiss) co_return QStringLiteral("dismiss");
  if (result == kDraft) co_return QStringLiteral("draft");
  if (result == kMain) co_return rejected ? QStringLiteral("retry") : QStringLiteral("check");
  co_return std::nullopt;
}

// The controls write into a shared copy of the settings as they are switched, and the answer is
// read from that copy. Reading the widgets after the wait would be unsafe, because the dialog may
// already have been deleted with its page.
QCoro::Task<std::optional<ChatAutomation>> ChatScreenDialogs::automationSheet(
    ChatAutomation current) {
  if (!_page) co_return std::nullopt;
  auto* dialog = new MavuDialog(QStringLiteral("Функции переписки"), _page);
  dialog->setObjectName(QStringLiteral("automationSheet"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(wrappedPlainLabel(QStringLiteral("Автоудаление новых сообщений")));
  // Starts as the current settings, so whatever the user does not touch is returned unchanged.
  // With an auto-delete time outside the table no radio is checked, and saving keeps that time
  // until one is picked.
  auto choice = std::make_shared<ChatAutomation>(current);
  auto* group = new QButtonGroup(content);
  for (const auto& entry : ChatAutomationRules::choices()) {
    const qint64 seconds = entry.first;
    auto* radio = new QRadioButton(entry.second);
    radio->setObjectName(QStringLiteral("autoDelete-%1").arg(seconds));
    radio->setFocusPolicy(Qt::StrongFocus);
    // A value outside the table selects none.
    radio->setChecked(seconds == current.autoDeleteSeconds);
    group->addButton(radio);
    column->addWidget(radio);
    // Changing the selection toggles two buttons, the old one off and the new one on. Writing only
    // on "on" makes the result independent of the order of those two signals.
    QObject::connect(radio, &QRadioButton::toggled, radio, [choice, seconds](bool on) {
      if (on) choice->autoDeleteSeconds = seconds;
    });
  }
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  column->addWidget(divider);
  auto* row = new QHBoxLayout;
  auto* texts = new QVBoxLayout;
  texts->addWidget(wrappedPlainLabel(QStringLiteral("Расшифровывать голосовые")));
  QLabel* subtitle =
      wrappedPlainLabel(QStringLiteral("Обработка выполняется локально на сервере MAVU"));
  subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
  texts->addWidget(subtitle);
  auto* transcribe = new MavuSwitch(QStringLiteral("Расшифровывать голосовые"));
  transcribe->setObjectName(QStringLiteral("autoTranscribe"));
  // Set before the connection below, so the initial state does not pass through the handler.
  transcribe->setChecked(current.autoTranscribe);
  QObject::connect(transcribe, &MavuSwitch::toggled, transcribe,
                   [choice](bool on) { choice->autoTranscribe = on; });
  row->addLayout(texts, 1);
  row->addWidget(transcribe);
  column->addLayout(row);
  dialog->setContent(content);
  MavuButton* save =
      dialog->addButton(QStringLiteral("Сохранить"), MavuButton::Kind::Filled, QDialog::Accepted);
  save->setObjectName(QStringLiteral("saveAutomation"));
  auto running = run(dialog);
  const int result = co_await std::move(running);
  // Closing in another way drops the edited copy, including switches already flipped.
  if (result != QDialog::Accepted) co_return std::nullopt;
  co_return *choice;
}

// Tiles close the dialog with a code derived from the feature, and the code is translated back
// after the wait. A new feature needs an entry in the table and in the loop at the end, otherwise
// its tile would close the dialog and yield no choice.
QCoro::Task<std::optional<MavuChatFeature>> ChatScreenDialogs::chooseFeature() {
  if (!_page) co_return std::nullopt;
  auto* dialog = new MavuDialog(QStringLiteral("Mavu Radavivid+"), _page);
  dialog->setObjectName(QStringLiteral("featuresSheet"));
  dialog->setMaximumWidth(540);
  auto* close = new MavuIconButton(QStringLiteral("close"), QStringLiteral("Закрыть Radavivid+"));
  close->setObjectName(QStringLiteral("closeFeatures"));
  // The close button takes the same path as Escape: reject gives QDialog::Rejected, which matches
  // no feature code.
  QObject::connect(close, &QAbstractButton::clicked, dialog, &QDialog::reject);
  dialog->addToTitleRow(close);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  // The optional feature decides how a tile behaves: with a value it is enabled and clickable,
  // with nullopt it is passed false and gets no click handler.
  const struct {
    const char16_t* text;
    const char16_t* subtitle;
    const char* icon;
    std::optional<MavuChatFeature> feature;
  } entries[] = {{u"Создать групповой чат", u"Назовите группу и выберите друзей", "group_add",
                  MavuChatFeature::group},
                 {u"Смотреть вместе", u"Выберите фильм или сериал из каталога", "movie",
                  MavuChatFeature::watch},
                 {u"Слушать вместе", u"Выберите трек и пригласите друзей", "headphones",
                  MavuChatFeature::listen},
                 {u"Приватный чат", u"Сквозное шифрование пока недоступно", "lock", std::nullopt}};
  for (const auto& entry : entries) {
    // Not offered yet: shown, never chosen.
    auto* tile = new ChatFeatureTile(QLatin1String(entry.icon), QString::fromUtf16(entry.text),
                                     QString::fromUtf16(entry.subtitle), entry.feature.has_value());
    column->addWidget(tile);
    if (!entry.feature) {
      tile->setObjectName(QStringLiteral("featurePrivate"));
      continue;
    }
    tile->setObjectName(QStringLiteral("feature-%1").arg(int(*entry.feature)));
    // The offset keeps feature codes off 0 and 1. A feature with enum value 1 closes with 21;
    // without the offset it would look like QDialog::Accepted.
    const int code = kFeatureBase + int(*entry.feature);
    QObject::connect(tile, &QPushButton::clicked, dialog, [dialog, code] { dialog->done(code); });
  }
  dialog->setContent(content);
  auto running = run(dialog);
  const int result = co_await std::move(running);
  // Compares against known features instead of casting result - kFeatureBase, since a rejection
  // would become -20, which is no feature.
  for (MavuChatFeature feature :
       {MavuChatFeature::group, MavuChatFeature::watch, MavuChatFeature::listen}) {
    if (result == kFeatureBase + int(feature)) co_return feature;
  }
  co_return std::nullopt;
}

// The single place where dialogs open, end and are released. The caller gives up the dialog here:
// it must not touch it or its children after the await without a guard of its own.
QCoro::Task<int> ChatScreenDialogs::run(QDialog* dialog) {
  _open.append(dialog);
  mavuTabInReadingOrder(dialog);
  // open() returns at once, unlike exec(), so no nested event loop runs while the coroutine is
  // suspended.
  dialog->open();
  // The answer resumes this task later from the event loop. The page may
  // take a dialog it still owns along with it, before or after the answer:
  // the wait ends either way, a dialog gone unanswered as a rejection.
  QPointer<QDialog> guard(dialog);
  auto finished = mavuSignalOrGone(dialog, &QDialog::finished);
  const std::optional<int> result = co_await std::move(finished);
  // The dialog may have gone with the page during the wait, hence the guard. deleteLater puts the
  // destruction off until control is back in the event loop, so no code of the dialog still on the
  // stack loses its object.
  if (guard) guard->deleteLater();
  co_return result.value_or(int(QDialog::Rejected));
}

// The list is taken out of the member first, so a dialog opened as a reaction to a rejection lands
// in a fresh list and does not disturb this loop. Dialogs that ended earlier and were deleted are
// null entries here and are skipped.
void ChatScreenDialogs::closeAll() {
  const QList<QPointer<QDialog>> open = std::exchange(_open, {});
  for (const QPointer<QDialog>& dialog : open) {
    if (!dialog) continue;
    // Out of the page, so the answer still arrives after the page is gone.
    dialog->setParent(nullptr);
    // Emits finished, which ends the wait in run. Having lost its parent, the dialog now depends
    // on the deleteLater there for its release.
    dialog->reject();
  }
}

// A count of 1 gives the singular title; larger counts give the plural title and a line with the
// number. The button for everyone exists only when forEveryone is set, while deletion for oneself
// is offered in both cases.
QCoro::Task<std::optional<MavuMessageDeletionScope>> ChatScreenDialogs::deletionScope(
    int count, bool forEveryone) {
  if (!_page) co_return std::nullopt;
  auto* dialog = new MavuDialog(count == 1 ? QStringLiteral("Удалить сообщение?")
                                           : QStringLiteral("Удалить выбранные сообщения?"),
                                _page);
  dialog->setObjectName(QStringLiteral("deletionDialog"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  if (count > 1)
    column->addWidget(wrappedPlainLabel(QString::number(count) + QStringLiteral(" выбрано")));
  QPushButton* me =
      scopeOption(QStringLiteral("Удалить у меня"), QStringLiteral("Исчезнет из вашей переписки"),
                  QStringLiteral("deleteForMe"));
  column->addWidget(me);
  QObject::connect(me, &QPushButton::clicked, dialog, [dialog] { dialog->done(kScopeMe); });
  if (forEveryone) {
    QPushButton* all = scopeOption(QStringLiteral("Удалить у всех"),
                                   QStringLiteral("Исчезнет у всех участников чата"),
                                   QStringLiteral("deleteForEveryone"));
    column->addWidget(all);
    QObject::connect(all, &QPushButton::clicked, dialog,
                     [dialog] { dialog->done(kScopeEveryone); });
  }
  dialog->setContent(content);
  dialog->addButton(QStringLiteral("Отмена"), MavuButton::Kind::Outlined, QDialog::Rejected);
  // Puts the keyboard on the narrower deletion, so a quick confirmation does not reach other
  // people's copies.
  me->setFocus();
  auto running = run(dialog);
  const int result = co_await std::move(running);
  if (result == kScopeMe) co_return MavuMessageDeletionScope::me;
  // The flag is tested again, so the wide scope cannot be returned unless the caller permitted it,
  // whatever code the dialog ended with.
  if (result == kScopeEveryone && forEveryone) co_return MavuMessageDeletionScope::everyone;
  co_return std::nullopt;
}

// The texts start as those for a first pin. Replacing changes the title and the button but keeps
// the note about visibility; unpinning changes all three. Cancelling and a missing page both give
// false, so the caller cannot tell them apart.
QCoro::Task<bool> ChatScreenDialogs::confirmPin(ChatPinQuestion question) {
  if (!_page) co_return false;
  QString title = QStringLiteral("Закрепить сообщение?");
  QString action = QStringLiteral("Закрепить");
  QString text = QStringLiteral("Закреплённое сообщение будет видно всем участникам чата.");
  if (question == ChatPinQuestion::replace) {
    title = QStringLiteral("Заменить закреплённое сообщение?");
    action = QStringLiteral("Заменить");
  } else if (question == ChatPinQuestion::unpin) {
    title = QStringLiteral("Открепить сообщение?");
    action = QStringLiteral("Открепить");
    text = QStringLiteral("Сообщение останется в переписке.");
  }
  auto* dialog = new MavuDialog(title, _page);
  dialog->setObjectName(QStringLiteral("pinDialog"));
  dialog->setMessage(text);
  dialog->addButton(QStringLiteral("Отмена"), MavuButton::Kind::Outlined, QDialog::Rejected);
  MavuButton* confirm = dialog->addButton(action, MavuButton::Kind::Filled, QDialog::Accepted);
  confirm->setObjectName(QStringLiteral("confirmPin"));
  // Makes this the button that Enter triggers in the dialog.
  confirm->setDefault(true);
  auto running = run(dialog);
  const int result = co_await std::move(running);
  co_return result == QDialog::Accepted;
}

// The targets are held by value in the coroutine, so the index that comes back refers to the same
// list the rows were built from, even if the caller's list changes meanwhile.
QCoro::Task<std::optional<MavuChatConversation>> ChatScreenDialogs::forwardTarget(
    QList<MavuChatConversation> targets) {
  if (!_page) co_return std::nullopt;
  auto* dialog = new MavuDialog(QStringLiteral("Переслать сообщение"), _page);
  dialog->setObjectName(QStringLiteral("forwardPicker"));
  dialog->setMessage(QStringLiteral("Выберите переписку"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto* search = new QLineEdit;
  search->setObjectName(QStringLiteral("forwardSearch"));
  search->setPlaceholderText(QStringLiteral("Найти собеседника"));
  search->setClearButtonEnabled(true);
  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("forwardTargets"));
  list->setMinimumHeight(240);
  auto* empty =
      wrappedPlainLabel(QStringLiteral("Переписки не найдены"), QStringLiteral("forwardEmpty"));
  empty->hide();
  column->addWidget(search);
  column->addWidget(list, 1);
  column->addWidget(empty);
  dialog->setContent(content);
  dialog->addButton(QStringLiteral("Отмена"), MavuButton::Kind::Outlined, QDialog::Rejected);

  // Rebuilds the rows for a query, ignoring case and outer spaces; an empty query matches all
  // targets. The lambda holds its own copy of the list, since it runs for as long as the search
  // field lives.
  auto refill = [list, empty, targets](const QString& query) {
    list->clear();
    const QString needle = query.trimmed().toLower();
    for (int i = 0; i < targets.size(); ++i) {
      const QString& name = targets.at(i).name;
      if (!needle.isEmpty() && !name.toLower().contains(needle)) continue;
      // A blank name has no first letter, so a fixed one stands in.
      const QString initial =
          name.trimmed().isEmpty() ? QStringLiteral("Ч") : name.trimmed().left(1).toUpper();
      auto* item = new QListWidgetItem(initial + QStringLiteral("  ") + name);
      // Stores the position in targets, not the row, because filtering shifts rows. If only the
      // third of three targets matches, it sits in row 0 but carries 2 and closes the dialog with
      // 102.
      item->setData(Qt::UserRole, i);
      item->setData(Qt::AccessibleTextRole, name);
      list->addItem(item);
    }
    empty->setVisible(list->count() == 0);
    // Keeps a row highlighted after each refill, since clearing the list also cleared the
    // selection and Enter in the search depends on it.
    if (list->count() > 0) list->setCurrentRow(0);
  };
  // textChanged comes only on an edit, so the first, unfiltered list has to be filled by hand.
  refill({});
  QObject::connect(search, &QLineEdit::textChanged, list, refill);
  QObject::connect(list, &QListWidget::itemActivated, dialog, [dialog](QListWidgetItem* item) {
    dialog->done(100 + item->data(Qt::UserRole).toInt());
  });
  // Enter in the search picks the highlighted row.
  QObject::connect(search, &QLineEdit::returnPressed, dialog, [dialog, list] {
    // The current item is null when the filter matched nothing, and then no target is picked.
    if (QListWidgetItem* item = list->currentItem())
      dialog->done(100 + item->data(Qt::UserRole).toInt());
  });
  search->setFocus();
  auto running = run(dialog);
  const int result = co_await std::move(running);
  // Undoes the offset of 100, which keeps index 0 from reading as a rejection. With three targets
  // the codes 100 to 102 are valid; a rejection is 0 and falls below the range.
  if (result >= 100 && result - 100 < targets.size()) co_return targets.at(result - 100);
  co_return std::nullopt;
}

// Unlike the methods above, this one reads its answer from a widget after the wait, which is why
// it needs a guard on the field.
QCoro::Task<std::optional<QString>> ChatScreenDialogs::editText(QString current) {
  if (!_page) co_return std::nullopt;
  auto* dialog = new MavuDialog(QStringLiteral("Редактировать сообщение"), _page);
  dialog->setObjectName(QStringLiteral("editDialog"));
  auto* field = new QPlainTextEdit;
  field->setObjectName(QStringLiteral("editField"));
  field->setPlaceholderText(QStringLiteral("Текст сообщения"));
  // Tab would otherwise insert a tab character and trap keyboard users in the field.
  field->setTabChangesFocus(true);
  field->setPlainText(current);
  // The field is sized in text lines, from two to five, plus 16 pixels. With a line spacing of 20
  // that gives 56 to 116 pixels; longer text scrolls.
  const int line = field->fontMetrics().lineSpacing();
  field->setMinimumHeight(line * 2 + 16);
  field->setMaximumHeight(line * 5 + 16);
  // At most 4096 characters: longer input is cut back where it was typed.
  QObject::connect(field, &QPlainTextEdit::textChanged, field, [field] {
    const QString text = field->toPlainText();
    if (text.size() <= kEditMaxLength) return;
    // The position is read before setPlainText, which puts the cursor back at the start. Typing at
    // position 10 of a full text gives 4097 characters and cursor 11: the last character drops and
    // the cursor stays at 11. After a long paste at the end the position is capped at the new
    // length.
    QTextCursor cursor = field->textCursor();
    const int at = std::min(cursor.position(), int(kEditMaxLength));
    // Emits textChanged again. The nested call finds the length within the limit and returns, so
    // the recursion stops after one step.
    field->setPlainText(text.left(kEditMaxLength));
    cursor = field->textCursor();
    cursor.setPosition(at);
    field->setTextCursor(cursor);
  });
  dialog->setContent(field);
  dialog->addButton(QStringLiteral("Отмена"), MavuButton::Kind::Outlined, QDialog::Rejected);
  MavuButton* save =
      dialog->addButton(QStringLiteral("Сохранить"), MavuButton::Kind::Filled, QDialog::Accepted);
  save->setObjectName(QStringLiteral("saveEdit"));
  field->setFocus();
  field->moveCursor(QTextCursor::End);
  QPointer<QPlainTextEdit> guard(field);
  auto running = run(dialog);
  const int result = co_await std::move(running);
  // The field is null if the page took the dialog along, and an accepted result then has no text
  // left to read.
  if (result != QDialog::Accepted || !guard) co_return std::nullopt;
  // An edit of nothing but spaces gives an empty string, not nullopt, so the caller has to handle
  // an empty text apart from a cancelled edit.
  co_return guard->toPlainText().trimmed();
}
