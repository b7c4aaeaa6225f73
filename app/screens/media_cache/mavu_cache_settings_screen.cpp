/*
 * Loads a snapshot of the cache usage, shows it in a storage card and carries limit changes from
 * the dialog back to the cache. The state object runs the loading and applying and reports through
 * changed(), which the screen answers with rebuild(). A click on a row goes through the card's
 * callback to edit(), which waits for the dialog, then to apply(), which sets the limit and ends
 * with another refresh(). Each coroutine may outlive its object, so it holds a QPointer and checks
 * it after a wait before touching members.
 */
#include "screens/media_cache/mavu_cache_settings_screen.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "widgets/common/mavu_dialog.h"

#include "base/mavu_launch.h"
#include "screens/media_cache/mavu_cache_limit_dialog.h"
#include "screens/media_cache/mavu_cache_storage_card.h"
#include "screens/media_cache/mavu_cache_texts.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_snack_bar.h"

MavuCacheSettingsState::MavuCacheSettingsState(MavuMediaCache& cache, QObject* parent)
    : QObject(parent), _cache(cache) {
  // QCoro tasks start at once, so the first changed() is emitted before a screen can connect to
  // it. That is why the screen's constructor calls rebuild() itself.
  mavuLaunch(this, refresh(), "Cache storage");
}

QCoro::Task<void> MavuCacheSettingsState::refresh() {
  QPointer<MavuCacheSettingsState> self(this);
  // Only the latest call may publish. With calls 4 and 5 both waiting, 4 leaves at the check below
  // even if it finishes last, and 5 is the one that clears _loading.
  const quint64 generation = ++_generation;
  _loading = true;
  Q_EMIT changed();
  std::optional<MavuCacheStorage> storage;
  try {
    auto snapshot = _cache.storage();
    storage = co_await std::move(snapshot);
  } catch (...) {
    // Shown as the retry button while no snapshot is at hand.
  }
  if (!self || generation != _generation) co_return;
  _failed = !storage;
  // A failed reload keeps the snapshot of an earlier one, so the card stays on screen with the
  // older numbers.
  if (storage) _storage = std::move(storage);
  _loading = false;
  Q_EMIT changed();
}

QCoro::Task<void> MavuCacheSettingsState::apply(MavuCacheCategory category, int gigabytes) {
  QPointer<MavuCacheSettingsState> self(this);
  _applying = true;
  Q_EMIT changed();
  bool failed = false;
  try {
    auto setting = _cache.setLimit(category, gigabytes);
    co_await std::move(setting);
  } catch (...) {
    // Only remembered here, because the object may be gone by now; the notice waits for the check
    // below.
    failed = true;
  }
  if (!self) co_return;
  if (failed) {
    Q_EMIT notice(
        mavuCacheText(QStringLiteral("Не удалось полностью применить лимит. Попробуйте ещё раз.")));
  }
  _applying = false;
  Q_EMIT changed();
  // Reloads after a failure too, since the limit may have taken effect in part and the card should
  // show what is really there.
  auto reloading = refresh();
  co_await std::move(reloading);
}

MavuCacheSettingsScreen::MavuCacheSettingsScreen(MavuMediaCache& cache, QWidget* parent)
    : QWidget(parent), _state(new MavuCacheSettingsState(cache, this)) {
  setObjectName(QStringLiteral("cacheSettingsScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  _bar = new MavuAppBar(mavuCacheText(QStringLiteral("Память и кэш")));
  _bar->setBackVisible(true);
  connect(_bar, &MavuAppBar::back, this, [this] {
    if (MavuPageStack* stack = MavuPageStack::of(this)) stack->back();
  });
  outer->addWidget(_bar);
  _progress = new QProgressBar;
  // An empty range makes the bar a busy indicator without a percentage.
  _progress->setRange(0, 0);
  _progress->setTextVisible(false);
  _progress->setFixedHeight(3);
  outer->addWidget(_progress);
  auto* scroll = new QScrollArea;
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  content->setMaximumWidth(720);
  _column = new QVBoxLayout(content);
  _column->setContentsMargins(16, 8, 16, 16);
  _column->setSpacing(12);
  _retry = mavuTextButton(mavuCacheText(QStringLiteral("Повторить загрузку данных о памяти")));
  _retry->setIcon(mavuIcon(QStringLiteral("refresh"), MavuColors::secondary()));
  _retry->setObjectName(QStringLiteral("cacheRetry"));
  connect(_retry, &QPushButton::clicked, this,
          [this] { mavuLaunch(_state, _state->refresh(), "Cache storage"); });
  _column->addWidget(_retry);
  _note = new QLabel(mavuCacheText(QStringLiteral(
      "Лимиты действуют на этом устройстве. Место занимается по мере сохранения файлов.")));
  _note->setWordWrap(true);
  _note->setTextFormat(Qt::PlainText);
  _column->addWidget(_note);
  _column->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);
  connect(_state, &MavuCacheSettingsState::changed, this, &MavuCacheSettingsScreen::rebuild);
  connect(_state, &MavuCacheSettingsState::notice, this,
          [this](const QString& text) { MavuSnackBar::show(this, text); });
  // QScrollArea::setWidget() turns the content's background filling on, so it is switched off
  // after that call; otherwise it would cover what paintEvent() fills.
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  // The label's palette holds a copy of the colour, so a theme change has to set it again.
  const auto restyle = [this] {
    QPalette palette = _note->palette();
    palette.setColor(QPalette::WindowText, MavuColors::muted());
    _note->setPalette(palette);
    update();
  };
  restyle();
  mavuOnThemeChange(this, restyle);
  rebuild();
}

void MavuCacheSettingsScreen::rebuild() {
  _progress->setVisible(_state->loading() || _state->applying());
  // Stays empty while something loads or is applied, which makes the card draw its rows without
  // edit marks and ignore clicks.
  MavuCacheStorageCard::Edit edit;
  if (_state->editable()) {
    QPointer<MavuCacheSettingsScreen> self(this);
    edit = [self](MavuCacheCategory category) {
      if (self) mavuLaunch(self, self->edit(category), "Cache limit");
    };
  }
  if (_state->storage()) {
    // The card appears with the first snapshot, at index 0 and so above the retry button and the
    // note. Later snapshots reuse it, which keeps its place in the column.
    if (!_card) {
      _card = new MavuCacheStorageCard(*_state->storage(), edit);
      _column->insertWidget(0, _card);
    } else {
      _card->setStorage(*_state->storage(), edit);
    }
  }
  _retry->setVisible(_state->failed() && !_state->storage());
}

QCoro::Task<void> MavuCacheSettingsScreen::edit(MavuCacheCategory category) {
  // Asked again because edit() is public and can be called without going through an editable row.
  if (!_state->editable() || !_state->storage()) co_return;
  QPointer<MavuCacheSettingsScreen> self(this);
  const int current = _state->storage()->limitsGb.value(category, 0);
  auto* dialog = new MavuCacheLimitDialog(category, current, this);
  // The dialog is a child of the screen and could also be deleted by itself during the wait, so
  // both pointers are checked afterwards.
  QPointer<MavuCacheLimitDialog> guard(dialog);
  auto closing = mavuDialogResult(dialog);
  const int result = co_await std::move(closing);
  if (!self || !guard) co_return;
  // The row that opened the dialog has the focus again, but shows its ring
  // only in the active window, which no window manager may hand back.
  if (QWidget* top = window(); !top->isActiveWindow()) top->activateWindow();
  const bool saved = result == QDialog::Accepted;
  const std::optional<int> value = guard->value();
  guard->deleteLater();
  // An accepted dialog is still checked for its range, as value() can hold a number such as 5000.
  if (!saved || !value || *value > 1024) co_return;
  auto applying = _state->apply(category, *value);
  co_await std::move(applying);
}

void MavuCacheSettingsScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    // Works during a running load as well: the new call outdates the older one by its generation.
    mavuLaunch(_state, _state->refresh(), "Cache storage");
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    if (MavuPageStack* stack = MavuPageStack::of(this)) stack->back();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MavuCacheSettingsScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), MavuColors::background());
}
