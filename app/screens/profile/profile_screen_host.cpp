/*
 * Carries out the flows' requests as coroutines: each opens a dialog or an editor page, suspends
 * until it is closed and turns the outcome into an optional or a bool. The screen is held weakly,
 * so once it has gone a request answers "no choice" and a message is dropped. The members read
 * `_screen` before they suspend and work on locals afterwards, so nothing they do after the wait
 * depends on the screen still being there.
 */
#include "screens/profile/profile_screen_host.h"

#include <QtCore/QStandardPaths>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QVBoxLayout>

#include <memory>
#include <utility>

#include "screens/profile/profile_image_editor.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

// Has to differ from QDialog::Rejected (0) and QDialog::Accepted (1), which an ordinary close can
// return.
constexpr int kSendNow = 2;
// Option results start well above the standard dialog codes, so a plain close can't be taken for
// an option.
constexpr int kFirstChoice = 100;

}  // namespace

ProfileScreenHost::ProfileScreenHost(QWidget* screen) : _screen(screen) {}

QCoro::Task<std::optional<QString>> mavuPickOneFile(QWidget* parent, QString objectName,
                                                    QStandardPaths::StandardLocation folder,
                                                    QStringList nameFilters) {
  if (!parent) co_return std::nullopt;
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName(objectName);
  dialog->setFileMode(QFileDialog::ExistingFile);
  // The same dialog on every system, and no platform helper process.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setDirectory(QStandardPaths::writableLocation(folder));
  if (!nameFilters.isEmpty()) dialog->setNameFilters(nameFilters);
  // The dialog is a child of `parent` and is deleted with it, which can happen during the wait;
  // the guard is then null.
  QPointer<QFileDialog> guard(dialog);
  auto waiting = mavuDialogResult(dialog);
  const int result = co_await std::move(waiting);
  // Read before it goes: the end is told after the dialog has closed.
  const QStringList chosen = guard ? guard->selectedFiles() : QStringList();
  // The dialog does not delete itself on close, as the chosen names are still read after that; it
  // has to be released here.
  if (guard) guard->deleteLater();
  // The result is checked as well as the list, because a cancelled file dialog can still name a
  // selection.
  if (result != QDialog::Accepted || chosen.isEmpty()) co_return std::nullopt;
  co_return chosen.constFirst();
}

QCoro::Task<std::optional<QString>> ProfileScreenHost::pickFile(bool imagesOnly) {
  if (!_screen) co_return std::nullopt;
  // Left empty, the list sets no filter and the dialog shows files of all kinds.
  QStringList filters;
  if (imagesOnly) {
    filters << QStringLiteral("Изображения (*.jpg *.jpeg *.png *.webp *.gif *.bmp *.heic)");
  }
  auto picking = mavuPickOneFile(_screen->window(), QStringLiteral("profileFilePicker"),
                                 QStandardPaths::PicturesLocation, filters);
  co_return co_await std::move(picking);
}

QCoro::Task<std::optional<QByteArray>> ProfileScreenHost::editImage(QImage picture, bool cover,
                                                                    double aspectRatio) {
  MavuPageStack* stack = _screen ? MavuPageStack::of(_screen) : nullptr;
  if (!stack) co_return std::nullopt;
  // Shared by the `saved` handler and this coroutine, so the picture survives whichever of editor
  // and wait ends first. It stays empty when the page is left without saving.
  auto result = std::make_shared<std::optional<QByteArray>>();
  auto* editor = new ProfileImageEditor(std::move(picture), cover, aspectRatio);
  QObject::connect(editor, &ProfileImageEditor::saved, editor,
                   [result](const QByteArray& jpeg) { *result = jpeg; });
  auto waiting = stack->pushAndWait(editor);
  co_await std::move(waiting);
  co_return *result;
}

QCoro::Task<std::optional<QString>> ProfileScreenHost::chooseTarget(
    QList<MavuStorageTarget> targets) {
  if (!_screen) co_return std::nullopt;
  auto* dialog = new MavuDialog(QStringLiteral("Куда отправить файл?"), _screen->window());
  dialog->setObjectName(QStringLiteral("storageTargetDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* options = new QWidget;
  auto* column = new QVBoxLayout(options);
  column->setContentsMargins(0, 0, 0, 0);
  // `values` and `labels` run in parallel: index 0 is the automatic choice with an empty id, and
  // target n of the list sits at n + 1. Both lists must grow together.
  QStringList values{QString()};
  QStringList labels{QStringLiteral("Автоматически (основное хранилище)")};
  for (const MavuStorageTarget& target : std::as_const(targets)) {
    values.append(target.id);
    labels.append(target.label + QStringLiteral(" · ") + target.protocol);
  }
  for (int index = 0; index < labels.size(); ++index) {
    auto* option = new MavuButton(labels[index]);
    option->setObjectName(QStringLiteral("target-") + QString::number(index));
    QObject::connect(option, &QPushButton::clicked, dialog,
                     [dialog, index] { dialog->done(kFirstChoice + index); });
    column->addWidget(option);
  }
  dialog->setContent(options);
  auto waiting = mavuDialogResult(dialog);
  const int result = co_await std::move(waiting);
  // The second target has index 2, so its button ends the dialog with 102 and 102 - 100 finds its
  // id. A dialog closed without a choice gives 0, hence -100, and the range check turns that into
  // none.
  const int index = result - kFirstChoice;
  if (index < 0 || index >= values.size()) co_return std::nullopt;
  co_return values[index];
}

QCoro::Task<bool> ProfileScreenHost::showStatus(QString text) {
  if (!_screen) co_return false;
  auto* dialog = new MavuDialog(QStringLiteral("Хранение файла"), _screen->window());
  dialog->setObjectName(QStringLiteral("storageStatusDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setMessage(text);
  dialog->addButton(QStringLiteral("Закрыть"), MavuButton::Kind::Outlined, QDialog::Rejected)
      ->setObjectName(QStringLiteral("statusClose"));
  dialog->addButton(QStringLiteral("Отправить сейчас"), MavuButton::Kind::Filled, kSendNow)
      ->setObjectName(QStringLiteral("statusSendNow"));
  auto waiting = mavuDialogResult(dialog);
  const int result = co_await std::move(waiting);
  // Closing the dialog in another way than by the send button counts as no.
  co_return result == kSendNow;
}

void ProfileScreenHost::showMessage(const QString& text) {
  if (_screen) MavuSnackBar::show(_screen, text);
}
