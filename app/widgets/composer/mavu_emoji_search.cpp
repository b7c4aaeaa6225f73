/*
 * Searches the emoji catalogue as the user types and hands back one picked emoji. The page loads
 * the catalogue, at once or through _watcher, and refresh chooses among three stacked pages: 0
 * spinner, 1 message, 2 grid. It runs after the load and at each change of the field.
 * searchMavuEmoji puts the page on the stack, waits until it is left and returns what was picked.
 */
#include "widgets/composer/mavu_emoji_search.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include <memory>

#include "theme/mavu_colors.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/composer/mavu_emoji_grid.h"

MavuEmojiSearchPage::MavuEmojiSearchPage(QWidget* parent)
    : QWidget(parent),
      _field(new QLineEdit),
      _body(new QStackedLayout),
      _progress(new MavuCircularProgress(28)),
      _message(new QLabel),
      _grid(new MavuEmojiGrid) {
  setObjectName(QStringLiteral("emojiSearch"));
  auto* bar = new MavuAppBar(kTitle);
  bar->setBackVisible(true);
  // The stack is looked up at the click, since the page is not on one yet while it is being built.
  connect(bar, &MavuAppBar::back, this, [this] {
    if (MavuPageStack* stack = MavuPageStack::of(this)) stack->back();
  });
  _field->setObjectName(QStringLiteral("emojiQuery"));
  _field->setPlaceholderText(kHint);
  _field->addAction(mavuIcon(QStringLiteral("search"), MavuColors::muted()),
                    QLineEdit::LeadingPosition);
  _field->setClearButtonEnabled(true);
  _message->setObjectName(QStringLiteral("emojiSearchMessage"));
  _message->setAlignment(Qt::AlignCenter);
  _message->setWordWrap(true);
  _grid->setColor(MavuColors::text());

  auto* spinner = new QWidget;
  (new QVBoxLayout(spinner))->addWidget(_progress, 0, Qt::AlignCenter);
  _body->addWidget(spinner);
  _body->addWidget(_message);
  _body->addWidget(_grid);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(bar);
  auto* fieldRow = new QVBoxLayout;
  fieldRow->setContentsMargins(16, 4, 16, 8);
  fieldRow->addWidget(_field);
  column->addLayout(fieldRow);
  column->addLayout(_body, 1);

  connect(_field, &QLineEdit::textChanged, this, &MavuEmojiSearchPage::refresh);
  connect(_grid, &MavuEmojiGrid::picked, this, &MavuEmojiSearchPage::picked);
  connect(&_watcher, &QFutureWatcherBase::finished, this, [this] {
    // A throw leaves _catalog null, so an exception and a null result both end as _failed.
    try {
      _catalog = _watcher.future().result();
    } catch (...) {
    }
    _failed = !_catalog;
    refresh();
  });
  const QFuture<MavuEmojiCatalog::Shared> loading = MavuEmojiCatalog::load();
  if (loading.isFinished()) {
    try {
      _catalog = loading.result();
    } catch (...) {
    }
    _failed = !_catalog;
  } else {
    _watcher.setFuture(loading);
  }
  refresh();
}

QString MavuEmojiSearchPage::message() const {
  // The label keeps its text while hidden, and refresh writes kFailed there even during loading,
  // so only the page on show counts.
  return _body->currentWidget() == _message ? _message->text() : QString();
}

void MavuEmojiSearchPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _field->setFocus(Qt::OtherFocusReason);
}

void MavuEmojiSearchPage::refresh() {
  if (!_catalog) {
    // There is no retry on this page: the picker offers it.
    _message->setText(kFailed);
    _body->setCurrentIndex(_failed ? 1 : 0);
    return;
  }
  const QString query = _field->text();
  QList<MavuEmoji> results = _catalog->search(query);
  if (results.isEmpty()) {
    _grid->setEmojis({});
    // Three spaces give kPrompt; "zzz" without a hit gives kNothing.
    _message->setText(query.trimmed().isEmpty() ? kPrompt : kNothing);
    _body->setCurrentIndex(1);
    return;
  }
  _grid->setEmojis(std::move(results));
  _body->setCurrentIndex(2);
}

QCoro::Task<std::optional<QString>> searchMavuEmoji(QWidget* context) {
  MavuPageStack* stack = context ? MavuPageStack::of(context) : nullptr;
  if (!stack) co_return std::nullopt;
  auto* page = new MavuEmojiSearchPage;
  // Shared by the coroutine and the slot, so the result outlives the page that the slot belongs
  // to.
  auto chosen = std::make_shared<std::optional<QString>>();
  const QPointer<MavuPageStack> guard(stack);
  QObject::connect(page, &MavuEmojiSearchPage::picked, page,
                   [chosen, guard, page](const QString& e) {
                     // The first pick wins; another tap before the page is gone must neither
                     // replace it nor close the page again.
                     if (chosen->has_value()) return;
                     *chosen = e;
                     if (guard) guard->close(page);
                   });
  auto waiting = stack->pushAndWait(page);
  // context and stack are not touched after this point, as either may be gone by then.
  co_await std::move(waiting);
  const std::optional<QString> result = *chosen;
  co_return result;
}
