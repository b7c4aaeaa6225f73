/*
 * Runs one translation at a time for a fixed text and mirrors its progress in a dialog. The state
 * object owns the target, the optional result, the busy flag and a generation counter; the dialog
 * keeps no copy of them and redraws itself from them on each changed signal. A pick in the
 * language box or a press of retry goes to load, which starts the translate coroutine, and that
 * reports back through changed. Failure has no flag of its own: it is not busy with no result. The
 * translation service is held by reference and must outlive the dialog.
 */
#include "widgets/composer/mavu_translation_dialog.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "l10n/mavu_localizations.h"
#include "services/translation/mavu_translation.h"
#include "services/translation/mavu_translation_rules.h"
#include "widgets/common/mavu_form_widgets.h"

// Starts no request: start() does that once the owner has connected to changed. Until then busy is
// already true, so a listener would show waiting, not failure. The code is looked up before it is
// moved from, since the condition runs first.
MavuTranslationDialogState::MavuTranslationDialogState(MavuTranslation& translation, QString text,
                                                       QString initialCode, QObject* parent)
    : QObject(parent),
      _translation(translation),
      _text(std::move(text)),
      _target(mavuTranslationLanguage(initialCode) ? std::move(initialCode)
                                                   : QStringLiteral("ru")) {}

// While this body runs a QPointer to the object is still set, so the counter is what makes a
// pending wanted() answer false here.
MavuTranslationDialogState::~MavuTranslationDialogState() {
  // A translation still running is no longer wanted.
  ++_generation;
}

// False while there is no result, so loading and failure never count as the same text. Outer
// whitespace is ignored: "hi" and " hi" match.
bool MavuTranslationDialogState::sameAsSource() const {
  return _result && _result->trimmed() == _text.trimmed();
}

// Unknown codes stop here because translate() dereferences the language lookup without a check.
// Picking the current target again after a failure does nothing; retry() is the way to repeat it.
void MavuTranslationDialogState::choose(const QString& code) {
  if (code == _target || !mavuTranslationLanguage(code)) return;
  load(code);
}

// The counter moves first, even when no request follows, so that any answer still on its way is
// dropped. If request 1 is pending and another language is picked, the counter becomes 2; when
// request 1 resumes it compares 1 with 2 and leaves without touching the result.
void MavuTranslationDialogState::load(const QString& code) {
  const int generation = ++_generation;
  _target = code;
  _busy = true;
  _result.reset();
  if (mavuSourceHint(_text) == code) {
    // Already in that language: no request.
    _result = _text;
    _busy = false;
    Q_EMIT changed();
    return;
  }
  // Announced before the launch, so the view drops the old result and shows progress while the
  // request runs.
  Q_EMIT changed();
  mavuLaunch(this, translate(code, generation), "Translation dialog");
}

// The code is taken by value because the coroutine outlives the caller's reference. The object may
// be destroyed during the wait, so after it no member is touched until wanted() has confirmed both
// the object and the generation.
QCoro::Task<void> MavuTranslationDialogState::translate(QString code, int generation) {
  QPointer<MavuTranslationDialogState> self(this);
  const auto wanted = [self, generation] { return self && self->_generation == generation; };
  const QString language = mavuTranslationLanguage(code)->englishName;
  try {
    auto asking = _translation.translateText(_text, language, wanted);
    const QString translated = co_await std::move(asking);
    if (!wanted()) co_return;
    _result = translated;
  } catch (...) {
    // An outdated failure is dropped like an outdated answer. A current one, whatever was thrown,
    // falls through with the result still empty, which the dialog shows as failed.
    if (!wanted()) co_return;
  }
  _busy = false;
  Q_EMIT changed();
}

MavuTranslationDialog::MavuTranslationDialog(MavuTranslation& translation, QString text,
                                             QString initialCode, QWidget* parent)
    : MavuDialog(mavuTranslationLabel(QStringLiteral("Перевод")), parent),
      _state(new MavuTranslationDialogState(translation, std::move(text), std::move(initialCode),
                                            this)),
      _language(new QComboBox),
      _progress(new QProgressBar),
      _waiting(new QLabel(mavuTranslationLabel(QStringLiteral("Перевод…")))),
      _failed(new QLabel(mavuTranslationLabel(QStringLiteral("Не удалось перевести текст")))),
      _note(new QLabel(mavuTranslationLabel(QStringLiteral("Текст уже на выбранном языке")))),
      _result(new QLabel) {
  setObjectName(QStringLiteral("translationDialog"));
  auto* content = new QWidget;
  content->setFixedWidth(420);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel(mavuTranslationLabel(QStringLiteral("Язык перевода")));
  caption->setBuddy(_language);
  _language->setObjectName(QStringLiteral("translationLanguage"));
  _language->setAccessibleName(caption->text());
  _language->setFocusPolicy(Qt::StrongFocus);
  // The native name is shown and the code travels as item data; the picker's handler and sync()
  // both work by that code, not by position.
  for (const MavuTranslationLanguage& language : mavuTranslationLanguages()) {
    _language->addItem(language.nativeName, language.code);
  }
  // An empty range turns the bar into an endless busy indicator, as no percentage is known.
  _progress->setRange(0, 0);
  _progress->setTextVisible(false);
  _progress->setFixedHeight(3);
  // Plain text keeps markup in a translation from being rendered as formatting.
  for (QLabel* label : {_waiting, _failed, _note, _result}) {
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
  }
  _failed->setObjectName(QStringLiteral("translationFailed"));
  _note->setObjectName(QStringLiteral("translationSame"));
  _result->setObjectName(QStringLiteral("translationResult"));
  _result->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QFont small = _note->font();
  small.setPixelSize(12);
  _note->setFont(small);
  column->addWidget(caption);
  column->addWidget(_language);
  column->addWidget(_progress);
  column->addWidget(_waiting);
  column->addWidget(_failed);
  column->addWidget(_note);
  column->addWidget(_result);
  setContent(content);

  _copy = new MavuButton(mavuTranslationLabel(QStringLiteral("Копировать")),
                         MavuButton::Kind::Outlined);
  _copy->setObjectName(QStringLiteral("translationCopy"));
  _retry =
      new MavuButton(mavuTranslationLabel(QStringLiteral("Повторить")), MavuButton::Kind::Outlined);
  _retry->setObjectName(QStringLiteral("translationRetry"));
  addToButtonRow(_copy);
  addToButtonRow(_retry);
  addButton(mavuTranslationLabel(QStringLiteral("Закрыть")), MavuButton::Kind::Outlined,
            QDialog::Rejected)
      ->setObjectName(QStringLiteral("translationClose"));

  // The activated signal comes only from the user, so the setCurrentIndex call in sync() cannot
  // loop back into choose().
  connect(_language, &QComboBox::activated, this,
          [this](int index) { _state->choose(_language->itemData(index).toString()); });
  connect(_copy, &QAbstractButton::clicked, this, [this] {
    if (_state->result()) QGuiApplication::clipboard()->setText(*_state->result());
  });
  connect(_retry, &QAbstractButton::clicked, _state, &MavuTranslationDialogState::retry);
  connect(_state, &MavuTranslationDialogState::changed, this, &MavuTranslationDialog::sync);
  // Must follow the connections: load() emits changed before it returns, and sync() needs the
  // buttons created above.
  _state->start();
  sync();
  mavuTabInReadingOrder(this);
}

// Recomputes all visibility from the state, so it can run at any time and in any order. Busy shows
// the progress, a result shows the text with copy, and neither shows the failure with retry.
void MavuTranslationDialog::sync() {
  const MavuTranslationDialogState& state = *_state;
  const int index = _language->findData(state.target());
  if (index != _language->currentIndex()) _language->setCurrentIndex(index);
  _progress->setVisible(state.busy());
  _waiting->setVisible(state.busy());
  _failed->setVisible(!state.busy() && !state.result());
  _note->setVisible(state.sameAsSource());
  _result->setVisible(state.result().has_value());
  _result->setText(state.result().value_or(QString()));
  _copy->setVisible(state.result().has_value());
  _retry->setVisible(!state.result() && !state.busy());
}

QCoro::Task<void> showMavuTextTranslation(QWidget* context, MavuTranslation& translation,
                                          QString text) {
  if (!context) co_return;
  // The dialog is a child of the window and can be destroyed with it during the wait, hence the
  // guarded pointer and the check before deletion.
  QPointer<MavuTranslationDialog> dialog =
      new MavuTranslationDialog(translation, std::move(text), mavuLocaleCode(), context->window());
  // Closing must not delete the dialog, because this coroutine does so after the finished signal.
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  dialog->open();
  auto finished = mavuSignalOrGone(dialog.data(), &QDialog::finished);
  co_await std::move(finished);
  if (dialog) dialog->deleteLater();
}
