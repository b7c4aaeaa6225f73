/*
 * Builds the widgets for browsing a conversation's attachments or links and keeps them in step
 * with a MavuChatAttachmentsState that the widget owns. Clicks on chips, links, copy buttons and
 * the history button go to the state, which answers with changed(); the widget then makes its rows
 * anew and refreshes the rest. rebuildRows() has to run before sync(), because sync() decides from
 * _rows whether the list or the empty view shows. A theme change takes the same path, since
 * colours are fixed into each row when it is made. Closing the view and opening an attachment are
 * passed on as signals.
 */
#include "screens/messenger/mavu_chat_attachments.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

#include "base/mavu_launch.h"
#include "screens/messenger/chat_texts.h"
#include "services/messenger/mavu_chat_message_presentation.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_icons.h"

namespace {

// The rule starts at ":focus", so the caller has to put a selector directly before it:
// "QPushButton" + focusRing() yields "QPushButton:focus { ... }". The colour is read at the time
// of the call, so the text goes stale when the theme changes.
QString focusRing() {
  return QStringLiteral(":focus { border: 2px solid %1; border-radius: 8px; }")
      .arg(MavuColors::primary().name());
}

// The button comes without a parent and without a drawn icon. The caller adds it to a layout,
// which gives it a parent, and sets the icon in the current theme's colour; the "mavuIcon"
// property only remembers the icon's name.
QToolButton* toolButton(const QString& icon, const QString& tip, const QString& name) {
  auto* button = new QToolButton;
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setIconSize(QSize(20, 20));
  button->setProperty("mavuIcon", icon);
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  return button;
}

// The row's subtitle: three lines at most, the last cut with an ellipsis.
QString threeLines(const QString& text) {
  QStringList lines = text.split(QLatin1Char('\n'));
  // Five lines "a" to "e" become "a", "b", "c…"; three or fewer stay as they are.
  if (lines.size() > 3) {
    lines = lines.mid(0, 3);
    lines.last() += QStringLiteral("…");
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

MavuChatAttachments::MavuChatAttachments(std::unique_ptr<MavuChatAttachmentsState> state,
                                         QString title, QWidget* parent)
    : QWidget(parent),
      _state(std::move(state)),
      _scroll(new QScrollArea),
      _list(new QWidget),
      _listColumn(new QVBoxLayout(_list)),
      _empty(new QWidget),
      _emptyIcon(new QLabel),
      _emptyText(new QLabel),
      _status(new QLabel),
      _earlier(new QPushButton) {
  const bool links = _state->linksOnly();
  setObjectName(QStringLiteral("chatAttachments"));
  auto* heading = new QLabel(chatText(links ? QStringLiteral("Ссылки в переписке")
                                            : QStringLiteral("Вложения переписки")));
  heading->setObjectName(QStringLiteral("attachmentsHeading"));
  QFont bold = heading->font();
  bold.setBold(true);
  bold.setPixelSize(17);
  heading->setFont(bold);
  auto* subtitle = new QLabel;
  subtitle->setObjectName(QStringLiteral("attachmentsTitle"));
  // The title is shown literally, so characters that look like markup stay visible as typed.
  subtitle->setTextFormat(Qt::PlainText);
  // Cut to 420 px once, by the label's font at this point; the tooltip keeps the full title.
  subtitle->setText(subtitle->fontMetrics().elidedText(title, Qt::ElideRight, 420));
  subtitle->setToolTip(title);
  auto* close = toolButton(QStringLiteral("close"),
                           chatText(links ? QStringLiteral("Закрыть список ссылок")
                                          : QStringLiteral("Закрыть вложения")),
                           QStringLiteral("attachmentsClose"));
  auto* titles = new QVBoxLayout;
  titles->addWidget(heading);
  titles->addWidget(subtitle);
  auto* header = new QHBoxLayout;
  header->addLayout(titles, 1);
  header->addWidget(close, 0, Qt::AlignTop);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 8, 16, 12);
  column->addLayout(header);
  // Without chips _chips stays empty, and the loops over it in the restyling and in sync() do
  // nothing.
  if (!links) {
    auto* chipsRow = new QWidget;
    auto* chips = new QHBoxLayout(chipsRow);
    chips->setContentsMargins(0, 4, 0, 4);
    for (MavuChatAttachmentCategory category : MavuChatAttachmentsState::categories()) {
      auto* chip = new QPushButton(MavuChatAttachmentsState::label(category));
      chip->setObjectName(QStringLiteral("attachmentsChip"));
      chip->setCheckable(true);
      chip->setFocusPolicy(Qt::StrongFocus);
      chip->setProperty("mavuIcon", MavuChatAttachmentsState::icon(category));
      // A click on the chip already chosen unchecks it, while setCategory() ignores the unchanged
      // category and emits nothing. The sync() here is what checks it again.
      connect(chip, &QPushButton::clicked, this, [this, category] {
        _state->setCategory(category);
        sync();
      });
      chips->addWidget(chip);
      // Appended in the order of categories(), because sync() pairs chips and categories by index.
      _chips.append(chip);
    }
    chips->addStretch();
    auto* chipScroll = new QScrollArea;
    chipScroll->setFocusPolicy(Qt::NoFocus);
    chipScroll->setWidget(chipsRow);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    // The row of chips may only scroll sideways; its height is fixed from the chips' own size
    // hint.
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setFixedHeight(chipsRow->sizeHint().height() + 8);
    column->addWidget(chipScroll);
  }
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  column->addWidget(divider);

  _listColumn->setContentsMargins(0, 0, 0, 0);
  _listColumn->setSpacing(0);
  // _list already has its layout from the initialiser list, as QScrollArea wants it before
  // setWidget(). That in turn relies on _list being declared before _listColumn.
  _scroll->setWidget(_list);
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  auto* emptyColumn = new QVBoxLayout(_empty);
  emptyColumn->addStretch();
  emptyColumn->addWidget(_emptyIcon, 0, Qt::AlignCenter);
  emptyColumn->addWidget(_emptyText, 0, Qt::AlignCenter);
  emptyColumn->addStretch();
  _emptyText->setObjectName(QStringLiteral("attachmentsEmpty"));
  _emptyText->setTextFormat(Qt::PlainText);
  // The list and the empty view share the same stretch and take turns in the same place; sync()
  // shows exactly one of them.
  column->addWidget(_scroll, 1);
  column->addWidget(_empty, 1);
  _status->setObjectName(QStringLiteral("attachmentsStatus"));
  _status->setTextFormat(Qt::PlainText);
  _status->setAlignment(Qt::AlignCenter);
  column->addWidget(_status);
  _earlier->setObjectName(QStringLiteral("attachmentsEarlier"));
  _earlier->setFocusPolicy(Qt::StrongFocus);
  column->addWidget(_earlier, 0, Qt::AlignCenter);

  // Captures plain pointers to the close button and the subtitle. Both become children of this
  // widget through the layout, so they last as long as it does.
  const auto restyle = [this, close, subtitle] {
    close->setIcon(mavuIcon(QStringLiteral("close"), MavuColors::text()));
    close->setStyleSheet(QStringLiteral("QToolButton") + focusRing());
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
    _emptyIcon->setStyleSheet(QString());
    _earlier->setIcon(mavuIcon(QStringLiteral("history"), MavuColors::text()));
    _earlier->setStyleSheet(QStringLiteral("QPushButton") + focusRing());
    for (QPushButton* chip : _chips) {
      chip->setIcon(mavuIcon(chip->property("mavuIcon").toString(), MavuColors::text()));
      // The literal ends in a bare "QPushButton" that the appended focus rule completes, so the
      // order of the pieces matters.
      chip->setStyleSheet(QStringLiteral("QPushButton { border-radius: 8px; padding: 4px 10px; }"
                                         "QPushButton:checked { background: %1; color: white; }"
                                         "QPushButton")
                              .arg(MavuColors::secondary().name()) +
                          focusRing());
    }
    // Rows carry their colours in pixmaps and style sheets and have no restyling of their own, so
    // they are replaced.
    rebuildRows();
    sync();
  };
  mavuOnThemeChange(this, restyle);
  // Run once by hand to give the widgets their first look.
  restyle();
  connect(close, &QToolButton::clicked, this, &MavuChatAttachments::closeRequested);
  connect(_earlier, &QPushButton::clicked, this,
          [this] { mavuLaunch(this, _state->loadEarlier(), "Chat attachments earlier"); });
  connect(_state.get(), &MavuChatAttachmentsState::changed, this, [this] {
    rebuildRows();
    sync();
  });
  // Choosing a category goes back to the top. Loading earlier history emits only changed(), so
  // this handler leaves the scroll position alone then.
  connect(_state.get(), &MavuChatAttachmentsState::categoryChanged, this,
          [this] { _scroll->verticalScrollBar()->setValue(0); });
  rebuildRows();
  sync();
}

MavuChatAttachments::~MavuChatAttachments() = default;

// Replaces all rows instead of comparing old and new. Each row sits in a holder widget together
// with its copy button or chevron, so removing the holder removes them all.
void MavuChatAttachments::rebuildRows() {
  // A row may be the sender of the click that changed the state.
  for (QPushButton* row : std::exchange(_rows, {})) {
    // Deletion waits for the event loop, so the holder is hidden at once to keep old rows from
    // showing among the new ones. The loop that follows frees only the layout's items, the old
    // stretch among them, not the widgets.
    row->parentWidget()->hide();
    row->parentWidget()->deleteLater();
  }
  while (QLayoutItem* item = _listColumn->takeAt(0)) delete item;
  const QString ring = focusRing();
  for (const MavuChatAttachmentItem& item : _state->shownItems()) {
    const bool link = item.kind == QLatin1String("link");
    auto* holder = new QWidget;
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 2, 0, 2);
    QString titleText;
    QString icon;
    QString subtitle = item.details;
    if (link) {
      // The id of a link item is its address; the title shows just the host.
      titleText = QUrl(item.id).host();
      icon = QStringLiteral("link");
      // The address takes the first of the three lines that threeLines() keeps, which leaves two
      // for the details.
      subtitle = item.id + (item.details.isEmpty() ? QString() : QLatin1Char('\n') + item.details);
    } else {
      const MavuMessengerPlus::Label label = MavuMessengerPlus::attachmentLabel(item.kind);
      titleText = chatText(label.text);
      icon = label.icon;
    }
    auto* row = new QPushButton;
    row->setObjectName(QStringLiteral("attachmentsRow"));
    row->setFlat(true);
    row->setFocusPolicy(Qt::StrongFocus);
    row->setIcon(mavuIcon(icon, MavuColors::secondary()));
    row->setIconSize(QSize(24, 24));
    // Plain text: button texts are never read as rich text.
    row->setText(subtitle.isEmpty() ? titleText
                                    : titleText + QLatin1Char('\n') + threeLines(subtitle));
    // Assistive tools get the title alone instead of the button's text with all its lines.
    row->setAccessibleName(titleText);
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 6px; }"
                                      "QPushButton") +
                       ring);
    line->addWidget(row, 1);
    if (link) {
      // Only the link copied last carries the check mark; the rebuild after the next copy turns
      // the earlier one back.
      const bool copied = _state->copiedLink() == item.id;
      auto* copy = toolButton(copied ? QStringLiteral("check") : QStringLiteral("content_copy"),
                              chatText(copied ? QStringLiteral("Ссылка скопирована")
                                              : QStringLiteral("Скопировать ссылку")),
                              QStringLiteral("attachmentsCopy"));
      copy->setIcon(mavuIcon(copy->property("mavuIcon").toString(), MavuColors::text()));
      copy->setStyleSheet(QStringLiteral("QToolButton") + ring);
      // The handlers keep their own copy, as the click leads to a rebuild that replaces the rows.
      // Deferred deletion keeps the handler, and with it the address, alive until the call
      // returns.
      const QString address = item.id;
      connect(copy, &QToolButton::clicked, this, [this, address] { _state->copyLink(address); });
      connect(row, &QPushButton::clicked, this, [this, address] { _state->openLink(address); });
      line->addWidget(copy);
    } else {
      auto* chevron = new QLabel;
      chevron->setPixmap(
          mavuIcon(QStringLiteral("chevron_right"), MavuColors::muted()).pixmap(20, 20));
      line->addWidget(chevron);
      // The item is captured by value, while the photo ids are asked for at the click. They cover
      // the whole page, whichever category is chosen.
      connect(row, &QPushButton::clicked, this,
              [this, item] { Q_EMIT openRequested(item, _state->photoIds()); });
    }
    _listColumn->addWidget(holder);
    _rows.append(row);
  }
  // Keeps a short list at the top instead of spreading its rows over the height.
  _listColumn->addStretch();
}

void MavuChatAttachments::sync() {
  const MavuChatAttachmentsState& state = *_state;
  const QList<MavuChatAttachmentCategory>& categories = MavuChatAttachmentsState::categories();
  // Sets each chip explicitly, as the buttons do not exclude one another by themselves.
  for (int i = 0; i < _chips.size(); ++i) _chips[i]->setChecked(categories[i] == state.category());
  const bool empty = _rows.isEmpty();
  _scroll->setVisible(!empty);
  _empty->setVisible(empty);
  _emptyText->setText(state.emptyText());
  _emptyIcon->setPixmap(mavuIcon(state.linksOnly()
                                     ? QStringLiteral("link")
                                     : MavuChatAttachmentsState::icon(state.category()),
                                 MavuColors::muted())
                            .pixmap(40, 40));
  const std::optional<QString> status = state.statusLine();
  _status->setVisible(status.has_value());
  _status->setText(status.value_or(QString()));
  // Gone once there is nothing earlier to fetch. During a load it stays visible but disabled, and
  // its loading text outranks the retry text; a retry runs the same loadEarlier().
  _earlier->setVisible(state.page().hasEarlier);
  _earlier->setEnabled(!state.loading());
  _earlier->setText(state.loading() ? chatText(QStringLiteral("Загружаем историю…"))
                    : state.failed() ? chatText(QStringLiteral("Повторить"))
                                     : chatText(QStringLiteral("Загрузить ещё из истории")));
}
