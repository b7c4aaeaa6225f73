/*
 * Asks the user about attachments through modal dialogs, written as coroutines so that a caller
 * awaits the answer instead of blocking in exec(). The asking methods build a dialog on the page,
 * hand it to runDialog() and read the answer once that resumes. The page may go away during the
 * wait, so the answer is kept in shared state or read through a guarded pointer. When there is no
 * page to begin with, they return an empty answer at once.
 */
#include "screens/messenger/chat_attachment_sheet.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <memory>

#include "base/mavu_signal_wait.h"
#include "screens/messenger/chat_attachment_preview.h"
#include "screens/messenger/chat_texts.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"

namespace {

// Plain text format shows names and messages literally, so a file called "<b>a</b>.txt" keeps its
// tags instead of turning bold. The label has no parent until a layout takes it.
QLabel* plain(const QString& text, const QString& name = {}) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

// Returns the dialog's result code, or Rejected when the dialog was destroyed before it finished,
// so callers treat a vanished page like a cancel. It also takes over disposal: callers must not
// delete the dialog themselves.
QCoro::Task<int> runDialog(QDialog* dialog) {
  mavuTabInReadingOrder(dialog);
  dialog->open();
  // A dialog that goes with its page (the conversation closing) ends the wait.
  QPointer<QDialog> guard(dialog);
  auto finished = mavuSignalOrGone(dialog, &QDialog::finished);
  const std::optional<int> answer = co_await std::move(finished);
  const int result = answer.value_or(QDialog::Rejected);
  // The deletion is deferred, not immediate, because pickFiles() still reads the selected files
  // from the dialog right after this coroutine returns.
  if (guard) guard->deleteLater();
  co_return result;
}

}  // namespace

// Builds one filter entry such as "Фото и видео (*.avi *.png)"; the dialog takes its patterns from
// the space-separated list in the parentheses.
QString ChatAttachmentSheet::mediaFilter() {
  QStringList globs;
  for (const QMimeType& type : QMimeDatabase().allMimeTypes()) {
    const QString name = type.name();
    if (name.startsWith(QLatin1String("image/")) || name.startsWith(QLatin1String("video/"))) {
      globs += type.globPatterns();
    }
  }
  // Several MIME types can share a pattern, and the sort makes the order independent of how the
  // database lists its types.
  globs.removeDuplicates();
  std::sort(globs.begin(), globs.end());
  return chatText(QStringLiteral("Фото и видео")) + QStringLiteral(" (") + globs.join(' ') + ')';
}

// The answer travels through `chosen`, not through the dialog's result code: it stays empty unless
// a tile was clicked, so closing the sheet in another way gives none.
QCoro::Task<std::optional<ChatAttachmentTile>> ChatAttachmentSheet::chooseTile(bool stickers) {
  if (!_page) co_return std::nullopt;
  auto* dialog = new QDialog(_page);
  dialog->setObjectName(QStringLiteral("attachmentSheet"));
  dialog->setWindowTitle(chatText(QStringLiteral("Прикрепить")));
  auto* column = new QVBoxLayout(dialog);
  auto* title = plain(chatText(QStringLiteral("Прикрепить")));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  column->addWidget(title);
  auto* tiles = new QGridLayout;
  // Shared between this coroutine and the click handlers, so the value can still be read if the
  // dialog and its tiles are already gone.
  auto chosen = std::make_shared<std::optional<ChatAttachmentTile>>();
  QList<std::tuple<QString, QString, ChatAttachmentTile>> entries = {
      {QStringLiteral("Фото и видео"), QStringLiteral("photo_library"), ChatAttachmentTile::media},
      {QStringLiteral("Музыка"), QStringLiteral("music_note"), ChatAttachmentTile::music},
      {QStringLiteral("Документы"), QStringLiteral("description"), ChatAttachmentTile::document},
      {QStringLiteral("Файлы"), QStringLiteral("insert_drive_file"), ChatAttachmentTile::file},
      {QStringLiteral("Граффити"), QStringLiteral("brush"), ChatAttachmentTile::graffiti},
  };
  // Appended last, so the numbers in the other tiles' object names stay the same with and without
  // stickers: the five fixed tiles are 0 to 4, this one is 5.
  if (stickers)
    entries.append({QStringLiteral("Стикеры"), QStringLiteral("emoji_emotions"),
                    ChatAttachmentTile::stickers});
  int placed = 0;
  for (const auto& [label, icon, category] : entries) {
    auto* tile = new QToolButton;
    tile->setObjectName(QStringLiteral("attachmentTile%1").arg(placed));
    tile->setText(label);
    tile->setIcon(mavuIcon(icon, MavuColors::primary()));
    tile->setIconSize(QSize(32, 32));
    tile->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Wide enough for the whole label: a narrower tile cuts it in the middle.
    tile->setMinimumSize(qMax(96, tile->fontMetrics().horizontalAdvance(tile->text()) + 24), 100);
    tile->setFocusPolicy(Qt::StrongFocus);
    // The transparent border reserves the 2 px that the focus border later fills, so a tile's
    // content doesn't shift when focus arrives.
    tile->setStyleSheet(
        QStringLiteral("QToolButton { border: 2px solid transparent; "
                       "border-radius: 12px; } QToolButton:focus { border-color: %1; }")
            .arg(MavuColors::primary().name()));
    QObject::connect(tile, &QToolButton::clicked, dialog, [dialog, chosen, category = category] {
      *chosen = category;
      // The choice is stored before this call, because accepting ends the wait and the resumed
      // coroutine reads `chosen`.
      dialog->accept();
    });
    // Three tiles a row from 320 px, else two.
    const int perRow = _page->window()->width() >= 320 ? 3 : 2;
    // Row and column follow from the running number: with three a row, tile 4 lands in row 1,
    // column 1; with two a row, in row 2, column 0. The width is read while building, so a later
    // resize doesn't rearrange the tiles.
    tiles->addWidget(tile, placed / perRow, placed % perRow);
    ++placed;
  }
  column->addLayout(tiles);
  auto running = runDialog(dialog);
  co_await std::move(running);
  co_return *chosen;
}

// Returns the chosen paths, or an empty list for a cancel or a dialog that went with its page.
// Media allows several files at once, the other categories a single one.
QCoro::Task<QStringList> ChatAttachmentSheet::pickFiles(ChatAttachmentCategory category) {
  if (!_page) co_return {};
  auto* dialog = new QFileDialog(_page);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  if (category == ChatAttachmentCategory::media) {
    dialog->setWindowTitle(chatText(QStringLiteral("Фото и видео")));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(mediaFilter());
  } else {
    const bool documents = category == ChatAttachmentCategory::document;
    dialog->setWindowTitle(
        chatText(documents ? QStringLiteral("Документы") : QStringLiteral("Файлы")));
    dialog->setFileMode(QFileDialog::ExistingFile);
    QStringList globs;
    // Patterns are added in both cases, so files match where the filter is case-sensitive: "pdf"
    // gives "*.pdf" and "*.PDF".
    for (const QString& extension : ChatAttachmentRules::allowedExtensions(category)) {
      globs.append(QStringLiteral("*.") + extension);
      globs.append(QStringLiteral("*.") + extension.toUpper());
    }
    dialog->setNameFilter(dialog->windowTitle() + QStringLiteral(" (") + globs.join(' ') + ')');
  }
  QPointer<QFileDialog> guard(dialog);
  auto running = runDialog(dialog);
  const int result = co_await std::move(running);
  // An accepted result alone isn't enough: the paths live in the dialog, so it must still exist
  // here.
  if (result != QDialog::Accepted || !guard) co_return {};
  co_return guard->selectedFiles();
}

// Lets the user drop files and write a caption, rechecking the rules after each change. `state`
// holds the current answer and the widgets are redrawn from it, which is why nothing has to be
// read from the dialog after the wait.
QCoro::Task<std::optional<ChatAttachmentReview>> ChatAttachmentSheet::review(
    ChatAttachmentCategory category, QList<ChatPickedFile> files) {
  if (!_page) co_return std::nullopt;
  auto* dialog = new QDialog(_page);
  dialog->setObjectName(QStringLiteral("attachmentReview"));
  dialog->setWindowTitle(chatText(QStringLiteral("Проверьте вложения")));
  dialog->setMinimumWidth(420);
  auto state = std::make_shared<ChatAttachmentReview>();
  state->files = files;
  auto* column = new QVBoxLayout(dialog);
  auto* captionLabel = plain(chatText(QStringLiteral("Подпись (необязательно)")));
  auto* caption = new QPlainTextEdit;
  caption->setObjectName(QStringLiteral("attachmentCaption"));
  // Tab moves on to the next control instead of typing a tab character, so the keyboard can leave
  // the caption.
  caption->setTabChangesFocus(true);
  caption->setMaximumHeight(80);
  auto* captionError = plain(QString(), QStringLiteral("captionError"));
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  scroll->setWidget(list);
  auto* total = plain(QString(), QStringLiteral("totalError"));
  auto* buttons = new QDialogButtonBox;
  buttons->addButton(QDialogButtonBox::Cancel);
  auto* send = buttons->addButton(chatText(QStringLiteral("Отправить вложения")),
                                  QDialogButtonBox::AcceptRole);
  send->setObjectName(QStringLiteral("sendAttachments"));
  send->setIcon(mavuIcon(QStringLiteral("send"), MavuColors::text()));
  column->addWidget(plain(chatText(QStringLiteral("Проверьте вложения"))));
  column->addWidget(captionLabel);
  column->addWidget(caption);
  column->addWidget(captionError);
  column->addWidget(scroll, 1);
  column->addWidget(total);
  column->addWidget(buttons);
  const QString errorStyle = QStringLiteral("color: #D32F2F;");
  captionError->setStyleSheet(errorStyle);
  total->setStyleSheet(errorStyle);

  // The function sits behind a shared pointer because the remove buttons it creates must call it
  // again. It captures that pointer by value and so owns itself until it is cleared after the
  // wait.
  auto rebuild = std::make_shared<std::function<void()>>();
  *rebuild = [=] {
    while (QLayoutItem* item = rows->takeAt(0)) {
      // The stretch at the end is an item without a widget, hence the check. Widgets are deleted
      // later because this may run inside the click handler of a button in one of these rows.
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    state->caption = caption->toPlainText();
    const QString normalized = ChatAttachmentRules::normalizedCaption(state->caption);
    const std::optional<QString> error = ChatAttachmentRules::captionError(normalized);
    captionError->setVisible(error.has_value());
    captionError->setText(error ? chatText(*error) : QString());
    if (state->files.isEmpty())
      rows->addWidget(plain(chatText(QStringLiteral("Нет выбранных файлов"))));
    qint64 sum = 0;
    for (qsizetype i = 0; i < state->files.size(); ++i) {
      const ChatPickedFile& file = state->files.at(i);
      // A size of zero or less adds nothing, so it can't lower the sum: 5, -1 and 7 count as 12.
      if (file.size > 0) sum += file.size;
      // The number of files is part of the check, so removing one file rechecks the remaining rows
      // too.
      const auto issue =
          ChatAttachmentRules::_attachmentIssue(category, file, int(state->files.size()));
      auto* row = new QWidget;
      auto* line = new QHBoxLayout(row);
      line->addWidget(new ChatAttachmentPreview(file));
      auto* texts = new QVBoxLayout;
      texts->addWidget(plain(file.name));
      auto* detail =
          plain(issue ? chatText(*issue) : ChatAttachmentRules::_attachmentSize(file.size));
      if (issue) detail->setStyleSheet(errorStyle);
      texts->addWidget(detail);
      line->addLayout(texts, 1);
      auto* remove = new QToolButton;
      remove->setToolTip(chatText(QStringLiteral("Убрать вложение")));
      remove->setAccessibleName(remove->toolTip());
      remove->setIcon(mavuIcon(QStringLiteral("close"), MavuColors::text()));
      remove->setFocusPolicy(Qt::StrongFocus);
      // The captured index stays right because a removal rebuilds the rows: after dropping 1 from
      // a, b, c, the new button of c holds 1.
      QObject::connect(remove, &QToolButton::clicked, dialog, [state, rebuild, i] {
        state->files.removeAt(i);
        (*rebuild)();
      });
      line->addWidget(remove);
      rows->addWidget(row);
    }
    rows->addStretch();
    // A sum exactly at the limit shows no message.
    total->setVisible(sum > ChatUploadLimits::kTotalMax);
    total->setText(chatText(QStringLiteral("Общий размер больше 150 МБ")));
    send->setEnabled(ChatAttachmentRules::sendable(category, *state));
  };
  // The caption field lies outside the rebuilt rows, so typing keeps its focus and cursor.
  QObject::connect(caption, &QPlainTextEdit::textChanged, dialog, [rebuild] { (*rebuild)(); });
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  (*rebuild)();
  auto running = runDialog(dialog);
  const int result = co_await std::move(running);
  // The rows' buttons hold the rebuild; break the cycle.
  *rebuild = nullptr;
  // The rules are asked again, so the result doesn't depend on the send button's enabled state
  // alone.
  if (result != QDialog::Accepted || !ChatAttachmentRules::sendable(category, *state)) {
    co_return std::nullopt;
  }
  // The state keeps the caption as typed; it is normalized here, in the same way as for the error
  // check.
  co_return ChatAttachmentReview{ChatAttachmentRules::normalizedCaption(state->caption),
                                 state->files};
}
