/*
 * Builds the conversation's dialogs without running them: the caller gets a ready QDialog, runs it
 * and reads the outcome. The menu and the quick replies carry out nothing themselves; a picked
 * button writes its choice into the shared optional and accepts the dialog, so an optional left
 * empty means nothing was picked. The comfort sheet has no result and works on the live state
 * instead: a control calls a setter, the state's changed signal runs one sync function, and that
 * refreshes the controls and repaints the preview. Text size is written while the slider moves but
 * persisted separately, once the movement has ended.
 */
#include "screens/messenger/chat_menu.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "screens/messenger/chat_screen_state.h"
#include "screens/messenger/chat_texts.h"
#include "screens/messenger/chat_wallpaper_theme.h"
#include "services/appearance/mavu_appearance.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_switch.h"
#include "widgets/common/mavu_tabs.h"

namespace {

constexpr int kMenuWidth = 540;

// The transparent 2px border reserves the room that the focus border takes later, so a button
// doesn't shift when it gains focus. The :checked rule matters only for the filter chips, the only
// checkable buttons made through item().
QString itemStyle() {
  return QStringLiteral(
             "QPushButton { text-align: left; padding: 8px 12px; border: 2px solid "
             "transparent; border-radius: 10px; }"
             "QPushButton:focus { border-color: %1; }"
             "QPushButton:checked { background: %2; color: white; }")
      .arg(MavuColors::secondary().name(), MavuColors::primary().darker(133).name());
}

QPushButton* item(const QString& name, const QString& text, const QString& icon) {
  auto* button = new QPushButton(text);
  button->setObjectName(name);
  button->setIcon(mavuIcon(icon, MavuColors::secondary()));
  button->setFlat(true);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setStyleSheet(itemStyle());
  return button;
}

// Plain text keeps a heading from being read as rich text by QLabel's automatic format detection.
QLabel* heading(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

// The comfort sheet's preview: the chosen wallpaper with a sample own bubble
// at the chosen text size.
class ComfortPreview : public QWidget {
 public:
  // Only a guarded pointer to the state is kept, and nothing is connected here: the sheet's sync
  // function calls update() whenever the state reports a change.
  explicit ComfortPreview(const ChatScreenState& state) : _state(&state) {
    setObjectName(QStringLiteral("comfortPreview"));
    setMinimumHeight(96);
    setAccessibleName(QStringLiteral("Предпросмотр"));
  }

  // The box's colour: wallpaper 0 outside classic takes the page background,
  // every other case the theme's full base colour.
  static QColor baseOf(int index) {
    // The index is used as it comes, so the caller has to clamp it first, as paintEvent does.
    if (index == 0 && MavuAppearance::instance().designValue() != MavuDesign::Classic)
      return MavuColors::background();
    return QColor::fromRgba(kChatWallpaperThemes.at(std::size_t(index)).base);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The widget can outlive the state while the sheet is closing; it then paints nothing.
    if (!_state) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Clamped before it reaches baseOf and the theme table, both of which index with it directly.
    const int index = std::clamp(_state->wallpaperIndex(), 0, ChatScreenState::kWallpapers - 1);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 14, 14);
    // The clip has to be set before the fill and the pattern, which cover the full rectangle; it
    // is what rounds their corners.
    painter.setClipPath(box);
    painter.fillRect(rect(), baseOf(index));
    paintChatWallpaperPattern(painter, size(), kChatWallpaperThemes.at(std::size_t(index)),
                              MavuAppearance::instance().isLight());
    QFont font = painter.font();
    // The state's size is scaled to points: a text size of 16, for example, is drawn at 12 pt.
    font.setPointSizeF(_state->textSize() * 0.75);
    painter.setFont(font);
    const QString sample = QStringLiteral("Привет! Это чат Mavu");
    const QFontMetricsF metrics(font);
    const QSizeF text(metrics.horizontalAdvance(sample), metrics.height());
    // The bubble hugs the right edge with a 16 px margin and pads the text by 14 px at the sides
    // and 10 px above and below. In a 400x96 box with a 150x20 text, x is 400 - 16 - 150 - 28 =
    // 206 and the width 178, so it ends at 384; y is (96 - 20 - 20) / 2 = 28 and the height 40,
    // which leaves 28 px below as well.
    const QRectF bubble(width() - 16 - text.width() - 28, (height() - text.height() - 20) / 2,
                        text.width() + 28, text.height() + 20);
    painter.setPen(Qt::NoPen);
    painter.setBrush(MavuColors::primary());
    painter.drawRoundedRect(bubble, 18, 18);
    painter.setPen(Qt::white);
    painter.drawText(bubble, Qt::AlignCenter, sample);
  }

 private:
  QPointer<const ChatScreenState> _state;
};

// One step of the text-size slider is half a point.
double sizeOfStep(int step) { return ChatScreenState::kTextSizeMin + 0.5 * step; }
// Inverse of sizeOfStep: step 3 is the minimum plus 1.5, and 1.5 * 2 gives 3 again. Rounding
// rather than truncating keeps a product such as 2.9999 on step 3; a size between two steps goes
// to the nearest one.
int stepOfSize(double size) { return int(std::lround((size - ChatScreenState::kTextSizeMin) * 2)); }

}  // namespace

// One of the three conditions is enough. A filter counts even at the newest end, so with any
// filter but `all` the entry is present.
bool ChatMenuRules::jumpOffered(const ChatScreenState& state) {
  return state.showJumpToLatest() || !state.heldIncoming().isEmpty() ||
         state.chatFilter() != ChatFilter::all;
}

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid for callers.
const QStringList& ChatMenuRules::quickReplies() {
  static const QStringList phrases = {
      QStringLiteral("Привет!"),       QStringLiteral("Как дела?"),
      QStringLiteral("Спасибо!"),      QStringLiteral("Я на связи"),
      QStringLiteral("Позвоню позже"), QStringLiteral("Давай обсудим"),
  };
  return phrases;
}

// The state is read only while the menu is being built: the title, the jump entry, the checked
// filter and the automation button don't follow later changes. `chosen` is shared with the click
// handlers, so it stays valid for them whatever the caller does with its own copy. The dialog is a
// child of `page` and goes with it at the latest.
QDialog* makeChatMenu(QWidget* page, const ChatScreenState& state,
                      std::shared_ptr<std::optional<ChatMenuChoice>> chosen) {
  auto* dialog = new QDialog(page);
  dialog->setObjectName(QStringLiteral("chatMenu"));
  dialog->setWindowTitle(QStringLiteral("Действия чата"));
  dialog->setMaximumWidth(kMenuWidth);
  auto* column = new QVBoxLayout(dialog);

  auto* head = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->addWidget(heading(QStringLiteral("Действия чата")));
  auto* subtitle = new QLabel(state.title());
  // The title is shown literally, even when it contains something that looks like markup.
  subtitle->setTextFormat(Qt::PlainText);
  subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
  titles->addWidget(subtitle);
  auto* close = new QToolButton;
  close->setObjectName(QStringLiteral("closeChatMenu"));
  close->setToolTip(QStringLiteral("Закрыть меню чата"));
  close->setAccessibleName(QStringLiteral("Закрыть меню чата"));
  close->setIcon(mavuIcon(QStringLiteral("close"), MavuColors::text()));
  close->setFocusPolicy(Qt::StrongFocus);
  close->setAutoRaise(true);
  head->addLayout(titles, 1);
  head->addWidget(close);
  column->addLayout(head);
  // Closing this way rejects the dialog and leaves `chosen` as it was.
  QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);

  auto* tabs = new MavuTabs(QStringLiteral("Действия чата"));
  tabs->setObjectName(QStringLiteral("chatMenuTabs"));
  tabs->addTab(QStringLiteral("Переписка"));
  tabs->addTab(QStringLiteral("Управление"));
  auto* pages = new QStackedWidget;
  column->addWidget(tabs);
  column->addWidget(pages, 1);
  // The tab index is used directly as the page index, so the pages must be added to the stack in
  // the order of the tabs: `talk` as 0, `manage` as 1.
  QObject::connect(tabs, &QTabBar::currentChanged, pages, &QStackedWidget::setCurrentIndex);

  // Ties a button to a choice. The choice is stored before accept(), so it is already there when
  // the dialog reports that it has finished. Everything is captured by value because the handler
  // runs long after this function has returned.
  const auto pick = [dialog, chosen](QPushButton* button, ChatMenuChoice choice) {
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, chosen, choice] {
      *chosen = choice;
      dialog->accept();
    });
  };

  auto* talk = new QWidget;
  auto* talkColumn = new QVBoxLayout(talk);
  auto* search = item(QStringLiteral("menuSearch"), chatText(QStringLiteral("Поиск в чате")),
                      QStringLiteral("search"));
  talkColumn->addWidget(search);
  pick(search, {ChatMenuAction::search});
  auto* attachments =
      item(QStringLiteral("menuAttachments"), chatText(QStringLiteral("Вложения переписки")),
           QStringLiteral("photo_library"));
  auto* links = item(QStringLiteral("menuLinks"), chatText(QStringLiteral("Ссылки в переписке")),
                     QStringLiteral("link"));
  talkColumn->addWidget(attachments);
  talkColumn->addWidget(links);
  pick(attachments, {ChatMenuAction::attachments});
  pick(links, {ChatMenuAction::links});
  // The entry is left out rather than disabled when there is nothing to jump to, so code looking
  // up "menuJump" may find no button.
  if (ChatMenuRules::jumpOffered(state)) {
    auto* jump =
        item(QStringLiteral("menuJump"), chatText(QStringLiteral("К последним сообщениям")),
             QStringLiteral("vertical_align_bottom"));
    talkColumn->addWidget(jump);
    pick(jump, {ChatMenuAction::jumpToLatest});
  }
  talkColumn->addWidget(heading(QStringLiteral("Фильтры сообщений")));
  auto* chipsBox = new QWidget;
  auto* chips = new MavuFlowLayout(chipsBox);
  // The chips follow the order of ChatMessageRules::filters(), while an object name carries the
  // enum's number, so renumbering ChatFilter changes the names.
  for (ChatFilter filter : ChatMessageRules::filters()) {
    auto* chip = item(QStringLiteral("filter-%1").arg(int(filter)),
                      ChatMessageRules::filterLabel(filter), {});
    // item() always sets an icon; a chip shows its label alone, so the icon is cleared again.
    chip->setIcon({});
    chip->setCheckable(true);
    // The check mark shows the filter in force when the menu was built. The chips form no
    // exclusive group; a click closes the menu with that chip's filter as the choice.
    chip->setChecked(filter == state.chatFilter());
    chips->addWidget(chip);
    pick(chip, {ChatMenuAction::filter, filter});
  }
  talkColumn->addWidget(chipsBox);
  talkColumn->addStretch(1);
  pages->addWidget(talk);

  auto* manage = new QWidget;
  auto* manageColumn = new QVBoxLayout(manage);
  auto* features = item(QStringLiteral("menuFeatures"), QStringLiteral("Mavu Radavivid+"),
                        QStringLiteral("auto_awesome"));
  // The line break in the label makes this a two-line button, the second line serving as its
  // explanation.
  auto* select = item(QStringLiteral("menuSelect"),
                      QStringLiteral("Выбрать сообщения\nУдалить несколько своих сообщений"),
                      QStringLiteral("checklist"));
  auto* automation = item(QStringLiteral("menuAutomation"),
                          QStringLiteral("Автоудаление и голосовые"), QStringLiteral("timer"));
  // A disabled button emits no click, so this choice can't be made while the state was busy with
  // automation at the time of building.
  automation->setEnabled(!state.automationBusy());
  auto* replies = item(QStringLiteral("menuQuickReplies"), QStringLiteral("Быстрые ответы"),
                       QStringLiteral("bolt"));
  auto* comfort = item(QStringLiteral("menuComfort"), QStringLiteral("Оформление чата"),
                       QStringLiteral("tune"));
  auto* refresh = item(QStringLiteral("menuRefresh"), QStringLiteral("Обновить переписку"),
                       QStringLiteral("refresh"));
  pick(features, {ChatMenuAction::features});
  pick(select, {ChatMenuAction::select});
  pick(automation, {ChatMenuAction::automation});
  pick(replies, {ChatMenuAction::quickReplies});
  pick(comfort, {ChatMenuAction::comfort});
  pick(refresh, {ChatMenuAction::refresh});
  // This list sets the order on the page, independently of the order in which the buttons were
  // created.
  for (QPushButton* button : {features, select, automation, replies, comfort, refresh})
    manageColumn->addWidget(button);
  manageColumn->addStretch(1);
  pages->addWidget(manage);
  return dialog;
}

// Works like the menu, with the phrase itself as the result. Nothing is put into the draft here;
// that is left to whoever reads `chosen`.
QDialog* makeChatQuickReplies(QWidget* page, std::shared_ptr<std::optional<QString>> chosen) {
  auto* dialog = new QDialog(page);
  dialog->setObjectName(QStringLiteral("quickReplies"));
  dialog->setWindowTitle(QStringLiteral("Быстрые ответы"));
  auto* column = new QVBoxLayout(dialog);
  column->addWidget(heading(QStringLiteral("Быстрые ответы")));
  auto* hint = new QLabel(QStringLiteral("Текст добавляется в черновик, без отправки"));
  hint->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
  column->addWidget(hint);
  for (const QString& phrase : ChatMenuRules::quickReplies()) {
    // The phrase buttons share one object name, so they can be told apart only by their text.
    auto* button = item(QStringLiteral("quickReply"), phrase, QStringLiteral("bolt"));
    column->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, chosen, phrase] {
      *chosen = phrase;
      dialog->accept();
    });
  }
  return dialog;
}

// Unlike the menu, this sheet returns no choice, and closing it undoes nothing: the setters have
// already been called by then. The handlers go through `guard` instead of the reference, which
// would dangle if the state were destroyed while the sheet still exists.
QDialog* makeChatComfort(QWidget* page, ChatScreenState& state) {
  auto* dialog = new QDialog(page);
  dialog->setObjectName(QStringLiteral("chatComfort"));
  dialog->setWindowTitle(QStringLiteral("Оформление переписки"));
  QPointer<ChatScreenState> guard(&state);
  auto* column = new QVBoxLayout(dialog);
  column->addWidget(heading(QStringLiteral("Оформление переписки")));

  auto* sizeLabel = new QLabel;
  sizeLabel->setObjectName(QStringLiteral("textSizeLabel"));
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setObjectName(QStringLiteral("textSize"));
  slider->setAccessibleName(QStringLiteral("Размер текста"));
  // The slider counts half-unit steps from the minimum size, so its range runs from 0 to (max -
  // min) * 2; a span of 6 would give 0..12.
  slider->setRange(0, stepOfSize(ChatScreenState::kTextSizeMax));
  // QSlider's default page step is 10, which here would jump by 5 units; with 1, a page key or a
  // click in the groove moves by one half-unit step.
  slider->setPageStep(1);
  slider->setFocusPolicy(Qt::StrongFocus);
  column->addWidget(sizeLabel);
  column->addWidget(slider);

  auto* compactRow = new QHBoxLayout;
  auto* compactTexts = new QVBoxLayout;
  compactTexts->addWidget(new QLabel(QStringLiteral("Компактные сообщения")));
  auto* compactHint = new QLabel(QStringLiteral("Меньше промежутков между сообщениями"));
  compactHint->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
  compactTexts->addWidget(compactHint);
  auto* compact = new MavuSwitch(QStringLiteral("Компактные сообщения"));
  compact->setObjectName(QStringLiteral("compactBubbles"));
  compactRow->addLayout(compactTexts, 1);
  compactRow->addWidget(compact);
  column->addLayout(compactRow);

  column->addWidget(heading(QStringLiteral("Фон переписки")));
  auto* tiles = new QHBoxLayout;
  QList<QToolButton*> tileButtons;
  // A tile's position in the theme table is also the wallpaper index given to the state and
  // compared in `sync`, so the order of the table matters.
  for (std::size_t i = 0; i < kChatWallpaperThemes.size(); ++i) {
    const ChatWallpaperTheme& theme = kChatWallpaperThemes[i];
    const QString name = QString::fromUtf8(theme.name);
    auto* tile = new QToolButton;
    tile->setObjectName(QStringLiteral("wallpaper-%1").arg(i));
    tile->setText(name);
    tile->setAccessibleName(QStringLiteral("Фон переписки: ") + name);
    tile->setCheckable(true);
    tile->setFixedSize(106, 94);
    tile->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tile->setFocusPolicy(Qt::StrongFocus);
    // QColor::name() yields #RRGGBB, so an alpha value in the theme colours doesn't reach the
    // style sheet.
    tile->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; color: white; border: 1px solid %2; "
                       "border-radius: 14px; padding-top: 60px; }"
                       "QToolButton:checked { border: 2px solid %3; }"
                       "QToolButton:focus { border: 2px solid %4; }")
            .arg(QColor::fromRgba(theme.base).name(), MavuColors::outline().name(),
                 QColor::fromRgba(theme.accent).name(), MavuColors::secondary().name()));
    tiles->addWidget(tile);
    tileButtons.append(tile);
    QObject::connect(tile, &QToolButton::clicked, dialog, [guard, i] {
      if (guard) guard->setWallpaper(int(i));
    });
  }
  column->addLayout(tiles);
  column->addWidget(heading(QStringLiteral("Предпросмотр")));
  auto* preview = new ComfortPreview(state);
  column->addWidget(preview);
  auto* done = new QPushButton(QStringLiteral("Готово"));
  done->setObjectName(QStringLiteral("comfortDone"));
  column->addWidget(done, 0, Qt::AlignRight);
  QObject::connect(done, &QPushButton::clicked, dialog, &QDialog::accept);

  // The one path from the state to the controls, used for the first fill and after each change.
  // The preview needs only a repaint, since it reads the state itself.
  const auto sync = [guard, sizeLabel, slider, compact, tileButtons, preview] {
    if (!guard) return;
    preview->update();
    const QString value = QString::number(guard->textSize(), 'f', 1);
    sizeLabel->setText(QStringLiteral("Размер текста: ") + value);
    slider->setAccessibleDescription(value);
    // Without the blockers, filling the controls would call the setters again. A size 0.3 above
    // the minimum lands on step 1, and valueChanged would then write back 0.5 above it, altering
    // the size merely by showing it. Both blockers last until the end of the lambda.
    const QSignalBlocker blockSlider(slider);
    slider->setValue(stepOfSize(guard->textSize()));
    const QSignalBlocker blockSwitch(compact);
    compact->setChecked(guard->compactBubbles());
    for (int i = 0; i < tileButtons.size(); ++i)
      tileButtons[i]->setChecked(i == guard->wallpaperIndex());
  };
  sync();
  QObject::connect(&state, &ChatScreenState::changed, dialog, sync);
  QObject::connect(&state, &QObject::destroyed, dialog, &QDialog::reject);
  // Runs for each step during a drag, so the preview follows the thumb; saving is left to the two
  // handlers below.
  QObject::connect(slider, &QSlider::valueChanged, dialog, [guard](int step) {
    if (guard) guard->setTextSize(sizeOfStep(step));
  });
  // The size is stored once the slider is let go (or moved by the keyboard).
  QObject::connect(slider, &QSlider::sliderReleased, dialog, [guard] {
    if (guard) guard->persistComfort();
  });
  // Qt emits actionTriggered before the slider takes on its new value, so saving right here would
  // store the previous size. The queued call runs after valueChanged has passed the new one to the
  // state. During a drag the slider is down and this is skipped; sliderReleased saves instead.
  // With the slider as context, a pending call is dropped if the slider is destroyed first.
  QObject::connect(slider, &QSlider::actionTriggered, dialog, [guard, slider](int) {
    if (guard && !slider->isSliderDown()) {
      QMetaObject::invokeMethod(
          slider,
          [guard] {
            if (guard) guard->persistComfort();
          },
          Qt::QueuedConnection);
    }
  });
  QObject::connect(compact, &QAbstractButton::toggled, dialog, [guard](bool on) {
    if (guard) guard->setCompactBubbles(on);
  });
  return dialog;
}
