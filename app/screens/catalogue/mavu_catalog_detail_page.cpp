/*
 * Shows one catalogue entry as a scrolling column and redraws it whenever the detail state reports
 * a change. The constructor builds the fixed frame, ties the state's changed signal to rebuild(),
 * draws once and then starts the state. Clicks and keys go the other way, to the state or to the
 * callbacks in _actions, and the result comes back through that same signal. rebuild() makes the
 * cover, header, tabs and failure notice afresh, but keeps the content section while its identity
 * stays the same. The parts sit at fixed positions in _column, so the order in which they are
 * inserted matters.
 */
#include "screens/catalogue/mavu_catalog_detail_page.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/catalogue/mavu_catalog_content_view.h"
#include "screens/catalogue/mavu_catalog_controls.h"
#include "screens/catalogue/mavu_catalogue_texts.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"

using namespace mavu::catalogue;

namespace {

// Looks the icon name up and turns its code point into a one-character string. An unknown name
// gives an empty string, so a caller that joins the result with a text still shows the text.
QString glyph(const QString& icon) {
  const auto code = MavuIcons::codepoint(icon);
  return code ? QString::fromUcs4(&*code, 1) : QString();
}

// Plain text is forced because QLabel otherwise guesses the format: a title or description holding
// something like <b> would be drawn as markup instead of being shown as typed.
QLabel* label(const QString& text, const QString& style, QWidget* parent) {
  auto* out = new QLabel(text, parent);
  out->setTextFormat(Qt::PlainText);
  out->setStyleSheet(style);
  return out;
}

// An icon and a text in one line: the icon in the icon font, the text beside it.
QWidget* iconLine(const QString& icon, const QString& text, const QString& style, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* mark = new QLabel(glyph(icon), box);
  mark->setFont(MavuIcons::font(16));
  mark->setStyleSheet(QStringLiteral("color: #B49AEE;"));
  row->addWidget(mark);
  row->addWidget(label(text, style, box));
  // The stretch takes the spare width, so the icon and text stay together at the left when the
  // line is given the whole row.
  row->addStretch(1);
  return box;
}

// Bare declarations without a selector. Each card wraps them in a rule for its own object name;
// set directly on the card, the border and background would also reach the labels inside it.
const QString kCard =
    QStringLiteral("background: #1B1B2E; border: 1px solid #343047; border-radius: 18px;");

}  // namespace

// The order at the end matters: the signal is connected first, then rebuild() fills the page from
// what the state already holds, and only then does start() run. A change reported during start()
// therefore finds the page complete and is drawn.
MavuCatalogDetailPage::MavuCatalogDetailPage(std::unique_ptr<MavuCatalogDetailState> state,
                                             Actions actions, QWidget* parent)
    : QWidget(parent), _state(std::move(state)), _actions(std::move(actions)) {
  styleDarkPage(this);
  setFocusPolicy(Qt::StrongFocus);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  _scroll = new QScrollArea(this);
  // Focus stays with the page or its buttons rather than with the scroll area, so key presses
  // reach keyPressEvent() directly or by passing up from a button.
  _scroll->setFocusPolicy(Qt::NoFocus);
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(_scroll);
  styleDarkPage(body);
  _column = new QVBoxLayout(body);
  _column->setContentsMargins(0, 0, 0, 36);
  _column->setSpacing(12);
  // This stretch stays last in the column. rebuild() inserts its parts by index before it, and it
  // pushes them to the top when they are shorter than the window.
  _column->addStretch(1);
  _scroll->setWidget(body);
  outer->addWidget(_scroll);
  connect(_state.get(), &MavuCatalogDetailState::changed, this, &MavuCatalogDetailPage::rebuild);
  rebuild();
  _state->start();
}

// The members are destroyed before QWidget deletes its children, so the state is gone while the
// child widgets still exist. A child's destructor must not call into it.
MavuCatalogDetailPage::~MavuCatalogDetailPage() = default;

// Lays the button bar, the badges and the title row over the cover picture by giving the cover
// widget a layout of its own. The cover is made without a parent; adding it to the layout in
// rebuild() gives it one, and it is then deleted along with _top.
QWidget* MavuCatalogDetailPage::buildCover(const MavuCatalogEntry& entry) {
  const bool communities = _state->communities();
  auto* cover = new MavuCatalogCover(entry.cover, entry.title, 232);
  auto* column = new QVBoxLayout(cover);
  column->setContentsMargins(12, 8, 12, 12);
  auto* bar = new QHBoxLayout;
  auto* back =
      new MavuIconButton(QStringLiteral("arrow_back_rounded"), mavuCatalogueText("Назад"), cover);
  back->setColor(Qt::white);
  connect(back, &MavuIconButton::clicked, this, [this] {
    // The callback may be empty, and calling an empty std::function throws, hence the check.
    if (_actions.close) _actions.close();
  });
  bar->addWidget(back);
  bar->addStretch(1);
  auto* share =
      new MavuIconButton(QStringLiteral("share_rounded"), mavuCatalogueText("Поделиться"), cover);
  share->setColor(Qt::white);
  connect(share, &MavuIconButton::clicked, this, &MavuCatalogDetailPage::copyLink);
  bar->addWidget(share);
  auto* refresh =
      new MavuIconButton(QStringLiteral("refresh_rounded"), mavuCatalogueText("Обновить"), cover);
  refresh->setColor(Qt::white);
  connect(refresh, &MavuIconButton::clicked, this,
          [this] { mavuLaunch(this, _state->reload(), "catalogue entry refresh"); });
  bar->addWidget(refresh);
  column->addLayout(bar);
  auto* badges = new QHBoxLayout;
  const QString pill = QStringLiteral(
      "background: rgba(0,0,0,128); border: 1px solid rgba(255,255,255,61); border-radius: 12px; "
      "padding: 3px 8px; color: white; font-size: 9.5px; font-weight: 800;");
  // The left badge tells the kind of entry. The one on the right, open or closed, is added for
  // communities only, as a page has no such distinction here.
  badges->addWidget(label(
      glyph(communities ? QStringLiteral("groups_rounded") : QStringLiteral("public_rounded")) +
          QLatin1Char(' ') +
          (communities ? mavuCatalogueText("СООБЩЕСТВО") : mavuCatalogueText("СТРАНИЦА")),
      pill, cover));
  badges->addStretch(1);
  if (communities) {
    const bool closed = entry.closed;
    badges->addWidget(
        label(glyph(closed ? QStringLiteral("lock_rounded") : QStringLiteral("public_rounded")) +
                  QLatin1Char(' ') +
                  (closed ? mavuCatalogueText("ЗАКРЫТАЯ") : mavuCatalogueText("ОТКРЫТАЯ")),
              pill, cover));
  }
  column->addLayout(badges);
  column->addStretch(1);
  auto* bottom = new QHBoxLayout;
  auto* title = label(entry.title + (entry.verified ? QStringLiteral(" ✓") : QString()),
                      QStringLiteral("color: white; font-size: 20px; font-weight: 800;"), cover);
  // Without an explicit minimum the label would ask for the full width of its text, and a long
  // title would widen the page. With 10 it can shrink and the title is cut off instead.
  title->setMinimumWidth(10);
  bottom->addSpacing(60);
  bottom->addWidget(title, 1);
  bottom->addWidget(new MavuAvatar(entry.title, entry.picture, 30, cover));
  column->addLayout(bottom);
  return cover;
}

// Builds the summary card from top to bottom: kind and count, description, chips, then the action
// row. Parts with no data are left out rather than shown empty. The card has no parent until
// rebuild() puts it into a layout.
QWidget* MavuCatalogDetailPage::buildHeader(const MavuCatalogEntry& entry) {
  const bool communities = _state->communities();
  // Closed counts for communities only. A page whose entry has the flag set is still labelled and
  // offered as an open page, and the texts and icons below rely on that.
  const bool closed = communities && entry.closed;
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("catalogHeader"));
  card->setStyleSheet(QStringLiteral("#catalogHeader { %1 }").arg(kCard));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 14, 16, 14);
  auto* kindRow = new QHBoxLayout;
  const QString kind = communities ? (closed ? mavuCatalogueText("Закрытое сообщество")
                                             : mavuCatalogueText("Открытое сообщество"))
                                   : mavuCatalogueText("Официальная страница");
  kindRow->addWidget(iconLine(communities ? (closed ? QStringLiteral("lock_rounded")
                                                    : QStringLiteral("groups_rounded"))
                                          : QStringLiteral("public_rounded"),
                              kind, QStringLiteral("color: white; font-weight: 700;"), card),
                     1);
  // An absent count leaves the box out, while a count of zero is shown as 0. The line break puts
  // the number above its word, so 152 members take two lines in the box.
  if (const std::optional<qint64> count = entry.count) {
    auto* stat =
        label(QString::number(*count) + QLatin1Char('\n') +
                  (communities ? mavuCatalogueText("участники") : mavuCatalogueText("подписки")),
              QStringLiteral("background: #27243B; border-radius: 12px; color: white; "
                             "padding: 6px 12px;"),
              card);
    stat->setObjectName(QStringLiteral("catalogStat"));
    stat->setAlignment(Qt::AlignCenter);
    stat->setFixedHeight(62);
    kindRow->addWidget(stat);
  }
  column->addLayout(kindRow);
  const QString& description = entry.description;
  if (!description.isEmpty()) {
    auto* text = label(description, QStringLiteral("color: #E7E1F3;"), card);
    text->setWordWrap(true);
    // Limits the description to four lines plus two pixels: with a line spacing of 17 that is 17 *
    // 4 + 2 = 70. Longer text is cut here, and buildInfo() shows it without a height limit.
    text->setMaximumHeight(text->fontMetrics().lineSpacing() * 4 + 2);
    column->addWidget(text);
  }
  const QString& category = entry.category;
  const bool verified = entry.verified;
  // The row is made only when it will hold at least one chip, since an empty layout would still
  // add the column's spacing.
  if (!category.isEmpty() || verified) {
    auto* chips = new QHBoxLayout;
    const QString chip = QStringLiteral(
        "background: #28243A; border-radius: 12px; padding: 4px 10px; color: #E7E1F3; "
        "font-size: 11.5px; font-weight: 600;");
    if (!category.isEmpty()) {
      chips->addWidget(label(glyph(QStringLiteral("sell_rounded")) + QLatin1Char(' ') + category +
                                 QLatin1Char(' ') + mavuCatalogueText("категория"),
                             chip, card));
    }
    if (verified) {
      chips->addWidget(label(glyph(QStringLiteral("verified_rounded")) + QLatin1Char(' ') +
                                 mavuCatalogueText("Проверено") + QStringLiteral(" Mavu"),
                             chip, card));
    }
    chips->addStretch(1);
    column->addLayout(chips);
  }
  auto* actions = new QHBoxLayout;
  // The text and the icon below are chosen by the same three cases and must stay in step: a page
  // is subscribed to, a closed community gets a request, and an open one is joined.
  const QString join = !communities ? mavuCatalogueText("Подписаться")
                       : closed     ? mavuCatalogueText("Подать заявку")
                                    : mavuCatalogueText("Вступить");
  const QString joinIcon = !communities ? QStringLiteral("notifications_rounded")
                           : closed     ? QStringLiteral("mail_rounded")
                                        : QStringLiteral("group_add_rounded");
  auto* joinButton = new QPushButton(glyph(joinIcon) + QLatin1Char(' ') + join, card);
  joinButton->setMinimumHeight(48);
  // The unfocused button already has a border of two transparent pixels. Focus only changes its
  // colour, so the text does not move when the button is reached by keyboard.
  joinButton->setStyleSheet(QStringLiteral(
      "QPushButton { background: #8B5CF6; color: white; border: 2px solid transparent; "
      "border-radius: 14px; font-weight: 700; } QPushButton:focus { border-color: white; }"));
  // A press sends nothing and changes no state; it only shows the message, whichever of the three
  // captions the button has.
  connect(joinButton, &QPushButton::clicked, this, [this] {
    MavuSnackBar::show(
        this, mavuCatalogueText("Подписка будет доступна после подключения авторизации Mavu API."));
  });
  actions->addWidget(joinButton, 1);
  auto* share =
      new MavuIconButton(QStringLiteral("share_rounded"), mavuCatalogueText("Поделиться"), card);
  share->setColor(Qt::white);
  share->setFixedSize(52, 48);
  connect(share, &MavuIconButton::clicked, this, &MavuCatalogDetailPage::copyLink);
  actions->addWidget(share);
  column->addLayout(actions);
  return card;
}

// Builds the card for the last tab, one row per known fact. Description and access always get a
// row, with a placeholder for an empty description; category and address get one only when they
// are set.
QWidget* MavuCatalogDetailPage::buildInfo(const MavuCatalogEntry& entry) {
  const bool communities = _state->communities();
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("catalogInfo"));
  card->setStyleSheet(QStringLiteral("#catalogInfo { %1 }").arg(kCard));
  auto* column = new QVBoxLayout(card);
  // The bottom margin is zero because each row brings 16 pixels below itself, and those of the
  // last row serve as the card's lower padding.
  column->setContentsMargins(16, 14, 16, 0);
  column->addWidget(label(mavuCatalogueText("Информация"),
                          QStringLiteral("color: white; font-size: 16px; font-weight: 800;"),
                          card));
  // Adds one row to the card: the icon at the top left, the name above the value. The lambda
  // captures the locals by reference, so it may only be called inside this method. The value wraps
  // and can be selected, so an address can be copied by hand.
  const auto row = [&](const QString& icon, const QString& name, const QString& value) {
    auto* box = new QWidget(card);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 16);
    auto* mark = new QLabel(glyph(icon), box);
    mark->setFont(MavuIcons::font(21));
    mark->setStyleSheet(QStringLiteral("color: #8B5CF6;"));
    line->addWidget(mark, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->addWidget(label(name, QStringLiteral("color: #ADA9C2; font-size: 12px;"), box));
    auto* shown = label(value, QStringLiteral("color: white; font-size: 14px;"), box);
    shown->setWordWrap(true);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(shown);
    line->addLayout(texts, 1);
    column->addWidget(box);
  };
  const QString& description = entry.description;
  row(QStringLiteral("description_rounded"), mavuCatalogueText("Описание"),
      description.isEmpty() ? mavuCatalogueText("Не добавлено") : description);
  const QString& category = entry.category;
  if (!category.isEmpty())
    row(QStringLiteral("category_rounded"), mavuCatalogueText("Категория"), category);
  row(QStringLiteral("public_rounded"), mavuCatalogueText("Доступ"),
      communities ? (entry.closed ? mavuCatalogueText("Закрытое сообщество")
                                  : mavuCatalogueText("Публичное сообщество"))
                  : mavuCatalogueText("Публичная страница"));
  if (!entry.address.isEmpty())
    row(QStringLiteral("link_rounded"), mavuCatalogueText("Адрес"), entry.address);
  return card;
}

// Brings the page in line with the state and runs on every change. Deleting a widget also takes it
// out of _column, so each part can be inserted again at its index: 0 for the top, 1 for the tabs,
// 2 for the notice if there is one, then the section.
void MavuCatalogDetailPage::rebuild() {
  const MavuCatalogEntry& entry = _state->shownEntry();
  QWidget* focused = focusWidget();
  // Must be found out before _top is deleted, because the focused button goes with it and focus
  // would be lost.
  const bool focusInTop = _top && focused && _top->isAncestorOf(focused);
  delete _top;
  _top = new QWidget;
  auto* top = new QVBoxLayout(_top);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(12);
  top->addWidget(buildCover(entry));
  auto* header = buildHeader(entry);
  auto* padded = new QHBoxLayout;
  padded->setContentsMargins(16, 0, 16, 0);
  padded->addWidget(header);
  top->addLayout(padded);
  _column->insertWidget(0, _top);

  delete _tabs;
  // Made anew so that the marked tab follows the state. A click only tells the state the index;
  // the page itself changes when the state reports back.
  _tabs = new MavuCatalogSectionTabs(_state->selectedSection(),
                                     [this](int index) { _state->selectSection(index); });
  _column->insertWidget(1, _tabs);

  // Removed on every pass, so the notice disappears with the first change after which the state
  // has no failure. The rest of the page stays visible beneath it.
  delete _notice;
  _notice = nullptr;
  if (_state->failure()) {
    _notice = new MavuCatalogEmptyContent(
        mavuCatalogueText("Не удалось обновить страницу"),
        mavuCatalogueText("Показаны последние доступные данные. ") + *_state->failure(),
        [this] { mavuLaunch(this, _state->reload(), "catalogue entry retry"); });
    _column->insertWidget(2, _notice);
  }

  // A new section only for another section or entry: a refresh keeps its items.
  const QString identity = _state->sectionIdentity();
  // Index 3 is the last tab, the information card, which this page builds itself instead of asking
  // the state for section content.
  const bool info = _state->selectedSection() == 3;
  // The second condition covers a switch to the information tab under an unchanged identity: a
  // content view is still in place and has to give way to the card.
  if (identity != _sectionIdentity || (info && _content)) {
    delete _section;
    // _content may point to the same widget as _section, which was just deleted, so it is cleared
    // at once. It stays null while the information card is shown, and contentView() then returns
    // null.
    _content = nullptr;
    _sectionIdentity = identity;
    if (info) {
      _section = new QWidget;
      auto* padding = new QVBoxLayout(_section);
      padding->setContentsMargins(16, 0, 16, 0);
      padding->addWidget(buildInfo(entry));
    } else {
      _content = new MavuCatalogContentView(
          _state->makeSectionContent(),
          {.openPhoto = _actions.openPhoto, .openVideo = _actions.openVideo});
      _section = _content;
    }
    // A notice occupies index 2 and moves the section to 3; without one the section takes index 2.
    // Either way it lands before the stretch.
    _column->insertWidget(_notice ? 3 : 2, _section);
  } else if (info) {
    // The information card follows a fresh copy of the entry.
    auto* padding = static_cast<QVBoxLayout*>(_section->layout());
    // takeAt() hands the layout item to the caller, and deleting the item does not delete its
    // widget. Both are therefore deleted here, the widget first, while the item can still name it.
    QLayoutItem* old = padding->takeAt(0);
    delete old->widget();
    delete old;
    padding->addWidget(buildInfo(entry));
  }
  // The replaced widgets are new to the tab chain, so the order is set again after everything is
  // in place.
  mavuTabInReadingOrder(this);
  // The button that had focus no longer exists. The page takes focus in its place, so F5 and the
  // keys handled by its parents keep working.
  if (focusInTop) setFocus(Qt::OtherFocusReason);
}

void MavuCatalogDetailPage::copyLink() {
  // An entry without an address leaves the clipboard as it was and shows no message.
  const QString address = _state->shownEntry().address;
  if (address.isEmpty()) return;
  QGuiApplication::clipboard()->setText(address);
  MavuSnackBar::show(this, mavuCatalogueText("Ссылка скопирована"));
}

void MavuCatalogDetailPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    mavuLaunch(this, _state->reload(), "catalogue entry refresh");
    // Returning without the base call consumes the key. Other keys go to QWidget, which ignores
    // them and so lets them pass to the parent.
    return;
  }
  QWidget::keyPressEvent(event);
}
