/*
 * Builds the menu of a post's actions from the tile's state at the moment of opening and shows it
 * in a bottom sheet. Permissions decide which rows appear, and the labels aren't updated while the
 * sheet is up. A click closes the sheet first and then runs the row's action: a task launched on
 * the tile, a direct call, or a dialog for editing and deleting that launches its task once
 * accepted. The tile and the anchor are held by QPointer, since either may be gone by the time of
 * a click.
 */
#include "screens/feed/mavu_post_actions_sheet.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/feed/mavu_feed_menu_row.h"
#include "screens/feed/mavu_feed_texts.h"
#include "services/feed/mavu_post_tile_state.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_form_widgets.h"

namespace {

const QColor kRed(0xE5, 0x39, 0x35);

// A one-pixel line drawn by its background colour; the parent owns it.
QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: %1;").arg(MavuColors::outline().name()));
  return line;
}

// Returns as soon as the dialog is open; the answer arrives through finished. The anchor must be
// alive here, as its window becomes the dialog's parent.
void confirmDelete(QPointer<MavuPostTileState> state, QWidget* anchor) {
  auto* dialog = new MavuDialog(mavuFeedText("Удалить публикацию?"), anchor->window());
  dialog->setObjectName(QStringLiteral("postDeleteDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setMessage(mavuFeedText("Публикацию и её комментарии нельзя будет вернуть."));
  dialog->addButton(mavuFeedText("Отмена"), MavuButton::Kind::Outlined, QDialog::Rejected);
  MavuButton* remove =
      dialog->addButton(mavuFeedText("Удалить"), MavuButton::Kind::Filled, QDialog::Accepted);
  remove->setObjectName(QStringLiteral("postDeleteConfirm"));
  // Escape and "Отмена" both end as Rejected and do nothing. The tile may vanish while the
  // question is on screen, so it is tested again before the delete is launched.
  QObject::connect(dialog, &QDialog::finished, dialog, [state](int result) {
    if (result == QDialog::Accepted && state)
      mavuLaunch(state.data(), state->deletePost(), "Post delete");
  });
  dialog->open();
}

// Reads the post's text at once, so the caller must have checked that the tile is alive; after
// that the tile is tested again when the dialog finishes.
void editText(QPointer<MavuPostTileState> state, QWidget* anchor) {
  auto* dialog = new MavuDialog(mavuFeedText("Изменить публикацию"), anchor->window());
  dialog->setObjectName(QStringLiteral("postEditDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* field = new QPlainTextEdit;
  field->setObjectName(QStringLiteral("postEditField"));
  field->setPlaceholderText(mavuFeedText("Текст публикации"));
  field->setPlainText(state->post()->text());
  // Tab moves on to the buttons instead of typing a tab character into the post.
  field->setTabChangesFocus(true);
  // The field takes from three to seven lines plus 16 pixels: with a line spacing of 20 that is 76
  // to 156 pixels, and longer text scrolls.
  const int line = field->fontMetrics().lineSpacing();
  field->setMinimumHeight(line * 3 + 16);
  field->setMaximumHeight(line * 7 + 16);
  // At most 5000 characters, as the server takes them.
  QObject::connect(field, &QPlainTextEdit::textChanged, field, [field] {
    // Setting the shortened text fires textChanged again, but 5000 passes the test, so it stops
    // after one more round. The size is in UTF-16 units: a paste that makes 5003 loses its last
    // three, and an emoji may count as two or more.
    const QString text = field->toPlainText();
    if (text.size() > 5000) field->setPlainText(text.left(5000));
  });
  dialog->setContent(field);
  dialog->addButton(mavuFeedText("Отмена"), MavuButton::Kind::Outlined, QDialog::Rejected);
  dialog->addButton(mavuFeedText("Сохранить"), MavuButton::Kind::Filled, QDialog::Accepted);
  // The field belongs to the dialog, which still exists while finished is emitted, so its text can
  // be read here. Spaces and line breaks at both ends are cut off, and a text of nothing else is
  // passed on as an empty string.
  QObject::connect(dialog, &QDialog::finished, dialog, [state, field](int result) {
    if (result != QDialog::Accepted || !state) return;
    mavuLaunch(state.data(), state->editPost(field->toPlainText().trimmed()), "Post edit");
  });
  dialog->open();
  // Done after opening, so typing goes to the text without a click.
  field->setFocus(Qt::OtherFocusReason);
}

}  // namespace

// The sheet deletes itself after it closes, so the returned pointer is good just until then; a
// caller keeping it longer needs a QPointer.
MavuBottomSheet* mavuOpenPostActions(MavuPostTileState& tile, QWidget* anchor) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("postActionsSheet"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(12, 8, 12, 16);
  column->setSpacing(2);
  auto* title = new QLabel(mavuFeedText("Действия с публикацией"), content);
  title->setTextFormat(Qt::PlainText);
  title->setStyleSheet(QStringLiteral("color: %1; font-size: 17px; font-weight: 800;")
                           .arg(MavuColors::text().name()));
  column->addWidget(title);
  auto* sheet = new MavuBottomSheet(content, anchor);
  QPointer<MavuPostTileState> state(&tile);
  QPointer<QWidget> where(anchor);
  // Adds one row and returns it for further changes. The helper captures locals by reference
  // because it is used within this function alone, while the click handler, which runs later,
  // holds its own copies.
  const auto row = [&](const char* name, const QString& icon, const QString& text,
                       const QString& subtitle, std::function<void()> act) {
    auto* button = new MavuFeedMenuRow(icon, text, subtitle, content);
    button->setObjectName(QString::fromLatin1(name));
    QObject::connect(button, &QAbstractButton::clicked, sheet, [sheet, act = std::move(act)] {
      // Closing comes first so that a dialog opened by the action isn't stacked on the menu. The
      // sheet's deletion is deferred, so act is still there to be called.
      sheet->close();
      act();
    });
    column->addWidget(button);
    return button;
  };
  // Wraps a method of the tile as a row's action. The task is made at the click and not while the
  // menu is built, so nothing starts for a row left alone, and a tile that has gone is skipped.
  const auto launch = [state](auto make, const char* what) {
    return [state, make, what] {
      if (state) mavuLaunch(state.data(), make(*state), what);
    };
  };
  // Gates pinning, the comments switch and deletion; reposting and editing have permissions of
  // their own.
  const bool manage = tile.canManage();
  if (tile.canRepost()) {
    row("postActionRepost", QStringLiteral("repeat"),
        mavuFeedText(tile.reposted() ? "Уже в вашей ленте" : "Репост в ленту"),
        mavuFeedText(tile.reposted() ? "Публикация уже добавлена" : "Поделиться с друзьями в MAVU"),
        launch([](MavuPostTileState& s) { return s.repost(); }, "Post repost"));
  }
  // The icon shows the present state and the text says what a click will do: a saved post has the
  // filled bookmark and offers "Убрать из сохранённого".
  row("postActionSave",
      tile.saved() ? QStringLiteral("bookmark") : QStringLiteral("bookmark_border"),
      mavuFeedText(tile.saved() ? "Убрать из сохранённого" : "Сохранить публикацию"),
      mavuFeedText("Сохранить в аккаунте MAVU"),
      launch([](MavuPostTileState& s) { return s.toggleSavedPost(); }, "Post save"));
  if (tile.canEdit()) {
    row("postActionEdit", QStringLiteral("edit"), mavuFeedText("Изменить публикацию"), {},
        [state, where] {
          // Both are needed: the state for the text and the anchor for the dialog's window.
          if (state && where) editText(state, where);
        });
  }
  if (manage) {
    row("postActionPin", tile.pinned() ? QStringLiteral("push_pin") : QStringLiteral("push_pin"),
        mavuFeedText(tile.pinned() ? "Открепить публикацию" : "Закрепить публикацию"),
        mavuFeedText("В верхней части профиля"),
        launch([](MavuPostTileState& s) { return s.togglePinned(); }, "Post pin"));
  }
  column->addWidget(divider(content));
  row("postActionHide", QStringLiteral("visibility_off"), mavuFeedText("Скрыть из ленты"), {},
      launch([](MavuPostTileState& s) { return s.hideFromFeed(); }, "Post hide"));
  if (manage) {
    // The text names the opposite of the present state: with comments off the row offers to turn
    // them on.
    const bool disabled = tile.commentsDisabled();
    row("postActionComments",
        disabled ? QStringLiteral("chat_bubble") : QStringLiteral("chat_bubble_outline"),
        mavuFeedText(disabled ? "Включить комментарии" : "Отключить комментарии"), {},
        launch([](MavuPostTileState& s) { return s.toggleComments(); }, "Post comments switch"));
  } else {
    // The comments sheet comes with its own page; the row says how many.
    MavuFeedMenuRow* comments = row(
        "postActionComments", QStringLiteral("chat_bubble_outline"), mavuFeedText("Комментарии"),
        QString::number(tile.comments()) + mavuFeedText(" комментариев"), [] {});
    // Its action is empty, so the row is disabled and serves as a plain line of information.
    comments->setEnabled(false);
  }
  column->addWidget(divider(content));
  // Copying the link and opening the page are direct calls rather than launched tasks, so they
  // test the tile themselves.
  row("postActionCopy", QStringLiteral("link"), mavuFeedText("Копировать ссылку"), {}, [state] {
    if (state) state->share();
  });
  row("postActionOpen", QStringLiteral("open_in_new"),
      mavuFeedText("Открыть публикацию в новой вкладке"), {}, [state] {
        if (state) state->openWebPost();
      });
  if (manage) {
    column->addWidget(divider(content));
    // The click just opens the confirmation; the delete is launched from there.
    MavuFeedMenuRow* remove = row("postActionDelete", QStringLiteral("delete"),
                                  mavuFeedText("Удалить публикацию"), {}, [state, where] {
                                    if (state && where) confirmDelete(state, where);
                                  });
    remove->setInk(kRed);
  }
  // Tested once, while building: the bar shows that an action was already running when the menu
  // opened. A range of 0 to 0 makes it move without a percentage.
  if (tile.isManaging()) {
    auto* busy = new QProgressBar(content);
    busy->setRange(0, 0);
    busy->setFixedHeight(2);
    busy->setTextVisible(false);
    column->addWidget(busy);
  }
  // Comes after the last row is added, so the order covers the whole menu.
  mavuTabInReadingOrder(content);
  QObject::connect(sheet, &MavuBottomSheet::closed, sheet, &QObject::deleteLater);
  sheet->open();
  // Keyboard use starts at the top row: the repost if it is allowed, otherwise saving, which is
  // present for any post.
  if (auto* first = content->findChild<MavuFeedMenuRow*>()) first->setFocus(Qt::OtherFocusReason);
  return sheet;
}
