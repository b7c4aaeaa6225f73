#include "widgets/composer/mavu_post_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "l10n/mavu_localizations.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/composer/mavu_translation_dialog.h"
#include "widgets/composer/mavu_visibility_watch.h"

namespace {

// Everything the dialog needs lives in the task's own frame.
QCoro::Task<void> translateInDialog(QPointer<MavuPostText> block, MavuTranslation* translator,
                                    QString text) {
  if (!block) co_return;
  auto showing = showMavuTextTranslation(block, *translator, std::move(text));
  co_await std::move(showing);
}

}  // namespace

MavuPostText::MavuPostText(std::unique_ptr<MavuPostTextState> state, MavuTranslation& translation,
                           QFont style, QColor action, QWidget* parent)
    : QWidget(parent),
      _state(std::move(state)),
      _action(std::move(action)),
      _text(new QLabel),
      _more(mavuTextButton()),
      _translate(mavuTextButton()),
      _ring(new MavuCircularProgress(14)) {
  setObjectName(QStringLiteral("postText"));
  QPointer<MavuPostText> self(this);
  MavuTranslation* translator = &translation;
  MavuPostTextSeams seams;
  seams.onTopPage = [self] { return self && MavuPageStack::onTop(self); };
  seams.foreground = [self] { return self && MavuPageStack::resumed(self); };
  seams.openDialog = [self, translator](QString text) {
    return translateInDialog(self, translator, std::move(text));
  };
  seams.notify = [self](QString message) {
    if (self) MavuSnackBar::show(self, message, 2500);
  };
  _state->setSeams(std::move(seams));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  _text->setObjectName(QStringLiteral("postTextBody"));
  _text->setTextFormat(Qt::PlainText);
  _text->setWordWrap(true);
  _text->setFont(style);
  _text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  column->addWidget(_text);
  auto* row = new QWidget;
  auto* buttons = new MavuFlowLayout(row, 8);
  buttons->setContentsMargins(0, 0, 0, 0);
  _more->setObjectName(QStringLiteral("postTextMore"));
  _translate->setObjectName(QStringLiteral("postTextTranslate"));
  _ring->setObjectName(QStringLiteral("postTextBusy"));
  auto* translating = new QWidget;
  auto* pair = new QHBoxLayout(translating);
  pair->setContentsMargins(0, 0, 0, 0);
  pair->setSpacing(2);
  pair->addWidget(_ring);
  pair->addWidget(_translate);
  buttons->addWidget(_more);
  buttons->addWidget(translating);
  column->addWidget(row);
  for (QPushButton* button : {_more, _translate}) {
    QFont small = button->font();
    small.setPixelSize(13);
    button->setFont(small);
  }
  connect(_more, &QPushButton::clicked, _state.get(), &MavuPostTextState::toggleExpanded);
  connect(_translate, &QPushButton::clicked, _state.get(), &MavuPostTextState::pressTranslate);
  connect(_state.get(), &MavuPostTextState::changed, this, &MavuPostText::sync);
  _watch = new MavuVisibilityWatch(this, [this] { report(); });
  _state->setTarget(mavuLocaleCode());
  paintActions();
}

MavuPostText::~MavuPostText() = default;

void MavuPostText::setActionColour(QColor action) {
  _action = std::move(action);
  paintActions();
}

// The buttons' own style sheet decides their colours (a palette would be
// overridden by it): it is made again in the current design, the action
// colour taking the place of its text colour while enabled.
void MavuPostText::paintActions() {
  for (QPushButton* button : {_more, _translate}) {
    mavuStyleTextButton(button);
    button->setStyleSheet(
        button->styleSheet() +
        QStringLiteral("QPushButton:enabled { color: %1; }").arg(_action.name(QColor::HexArgb)));
  }
  _ring->setColour(_action);
  sync();
}

void MavuPostText::changeEvent(QEvent* event) {
  // The interface language changed: the target follows it.
  if (event->type() == QEvent::LanguageChange) {
    _state->setTarget(mavuLocaleCode());
    sync();
  }
  QWidget::changeEvent(event);
}

void MavuPostText::report() { _state->setVisibleFraction(mavuVisibleShare(this)); }

void MavuPostText::sync() {
  const MavuPostTextState& state = *_state;
  _text->setText(state.shownText());
  _more->setVisible(state.isLong());
  _more->setText(state.expanded() ? QStringLiteral("Свернуть") : QStringLiteral("Читать дальше"));
  _translate->parentWidget()->setVisible(state.translateShown());
  _translate->setText(state.translateLabel());
  _translate->setEnabled(!state.busy());
  _translate->setIcon(state.busy() ? QIcon() : mavuIcon(QStringLiteral("translate"), _action));
  _ring->setVisible(state.busy());
  _watch->recheck();
}
