/*
 * Shows a profile's gifts in two tabs, the received ones and a catalogue to send from, and opens
 * the dialogs for viewing and sending. ProfileGiftsState holds the data; the screen passes it
 * taps, searches and refreshes, and redraws both lists from it on its `changed` signal. The lists
 * are built anew each time, while the tabs, search field and scroll areas stay, so scroll position
 * and focus are carried over by hand. Sending runs through the state, which is given a callback
 * that asks the user to confirm and returns the note.
 */
#include "screens/profile/mavu_profile_gifts_screen.h"

#include <QtCore/QPointer>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QKeyEvent>
#include <QtGui/QKeySequence>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QShortcut>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/profile/mavu_profile_texts.h"
#include "screens/profile/mavu_profile_widgets.h"
#include "screens/profile/profile_gifts_state.h"
#include "screens/profile/profile_screen_host.h"
#include "services/appearance/mavu_image_loader.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_tabs.h"
#include "widgets/common/mavu_text_field.h"

namespace {

constexpr int kGiftDialogWidth = 256;

void mute(QLabel* label) { mavuSetTextColor(label, MavuColors::muted()); }

// The gift's picture in a tinted square, or the gift icon when it has no
// usable link or its picture cannot be loaded.
class GiftArtwork : public QWidget {
 public:
  // `size` is the side shown and `decodeWidth` the picture width asked for, which is larger to
  // stay sharp on dense screens. The received list and the catalogue both ask for 208, so a gift
  // makes the same request in either tab.
  GiftArtwork(const MavuGift& gift, const QUrl& site, int size, int decodeWidth) : _size(size) {
    setObjectName(QStringLiteral("giftArtwork"));
    setFixedSize(size, size);
    if (const auto link = mavuGiftArt(gift, site)) {
      _link = *link;
      MavuImageRequest request;
      request.url = _link;
      request.fit = MavuImageFit::Width;
      request.pixels = decodeWidth;
      MavuImageLoader::instance().request(request, this, [this](const QImage& image) {
        // A null image is stored as well; paintEvent then draws the gift icon.
        _picture = image;
        update();
      });
    }
  }
  bool hasLink() const { return _link.isValid(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MavuColorScheme& scheme = mavuTheme().scheme;
    QColor from = scheme.primaryContainer;
    from.setAlphaF(0.65);
    QColor to = scheme.tertiaryContainer;
    to.setAlphaF(0.6);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), _size * 0.19, _size * 0.19);
    painter.fillPath(path, gradient);
    // Leaves a margin of 9% on each side: a square of 150 px keeps 13.5 px around a picture area
    // of 123 px.
    const QRectF inner =
        QRectF(rect()).adjusted(_size * 0.09, _size * 0.09, -_size * 0.09, -_size * 0.09);
    if (!_picture.isNull()) {
      // Fits the whole picture without cropping. In a 96 px square the inner side is 78.72, so a
      // picture twice as wide as high is drawn 78.72 by 39.36, centred.
      const QSizeF fitted = QSizeF(_picture.size()).scaled(inner.size(), Qt::KeepAspectRatio);
      painter.drawImage(
          QRectF(inner.center().x() - fitted.width() / 2, inner.center().y() - fitted.height() / 2,
                 fitted.width(), fitted.height()),
          _picture);
      return;
    }
    // The icon stops growing at 34 px. The smallest square used here, 48 px, has an inner side of
    // 39.36, so the cap already applies there.
    const qreal icon = qMin<qreal>(34, inner.height());
    mavuPaintIcon(painter,
                  QRectF(inner.center().x() - icon / 2, inner.center().y() - icon / 2, icon, icon),
                  QStringLiteral("card_giftcard"), scheme.primary);
  }

 private:
  int _size;
  QUrl _link;
  QImage _picture;
};

// A card or tile that acts on a click, Enter or Space, with a focus ring.
class GiftButton : public MavuProfileTapCard {
 public:
  explicit GiftButton(std::function<void()> tap) : MavuProfileTapCard(std::move(tap), 14) {}
};

}  // namespace

MavuProfileGiftsScreen::MavuProfileGiftsScreen(ProfileGiftsState* state, QWidget* parent)
    : MavuTitledPage(mavuProfileText("Подарки"), new QWidget, parent), _state(state) {
  setObjectName(QStringLiteral("giftsScreen"));
  // The screen takes the state over as its child, so the state lives until the screen is destroyed
  // and its pointer stays valid for the handlers below.
  _state->setParent(this);
  // On someone else's profile the bar gets a second line that tells whose gifts these are.
  if (!_state->ownProfile()) {
    auto* titles = new QWidget;
    auto* column = new QVBoxLayout(titles);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel* title = mavuPlainLabel(mavuProfileText("Подарки"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPixelSize(18);
    title->setFont(bold);
    column->addWidget(title);
    QLabel* whose = mavuPlainLabel({}, QStringLiteral("giftsOwner"));
    whose->setWordWrap(false);
    // A long name is cut with an ellipsis at 260 px, as wrapping is off; the tooltip keeps it in
    // full.
    whose->setText(whose->fontMetrics().elidedText(_state->title(), Qt::ElideRight, 260));
    whose->setToolTip(_state->title());
    mute(whose);
    column->addWidget(whose);
    bar()->setTitleWidget(titles);
  }

  auto* frame = new QWidget;
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _tabs = new MavuTabs(mavuProfileText("Подарки"));
  _tabs->setObjectName(QStringLiteral("giftTabs"));
  _tabs->setExpanding(true);
  _tabs->addTab(mavuProfileText("Полученные"));
  _tabs->addTab(mavuProfileText("Каталог"));
  column->addWidget(_tabs);
  auto* bodyHolder = new QWidget;
  // The order of adding matters, because rebuild picks pages by index: 0 for waiting, 1 for
  // failure, 2 for the tabs' content.
  _body = new QStackedLayout(bodyHolder);
  column->addWidget(bodyHolder, 1);

  auto* waiting = new QWidget;
  auto* waitingColumn = new QVBoxLayout(waiting);
  waitingColumn->addWidget(new MavuCircularProgress, 0, Qt::AlignCenter);
  _body->addWidget(waiting);

  auto* failure = new QWidget;
  auto* failureColumn = new QVBoxLayout(failure);
  // Starts without a label; rebuild writes the error text on it, so the button is both the message
  // and the way to try again.
  _retry = new QPushButton(mavuIcon(QStringLiteral("refresh"), MavuColors::primary()), {});
  _retry->setObjectName(QStringLiteral("giftsRetry"));
  _retry->setFlat(true);
  connect(_retry, &QPushButton::clicked, this,
          [this] { mavuLaunch(_state, _state->refresh(), "Gifts refresh"); });
  failureColumn->addWidget(_retry, 0, Qt::AlignCenter);
  _body->addWidget(failure);

  auto* pagesHolder = new QWidget;
  _pages = new QStackedLayout(pagesHolder);
  _received = new QScrollArea;
  _received->setFocusPolicy(Qt::NoFocus);
  _received->setObjectName(QStringLiteral("giftHistory"));
  _received->setWidgetResizable(true);
  _received->setFrameShape(QFrame::NoFrame);
  _pages->addWidget(_received);

  auto* catalogPage = new QWidget;
  auto* catalogColumn = new QVBoxLayout(catalogPage);
  catalogColumn->setContentsMargins(16, 12, 16, 0);
  catalogColumn->setSpacing(8);
  // The search field is created once and is not part of what rebuildCatalog replaces, so typing
  // keeps its text and cursor while the results change.
  _search = new MavuTextField;
  _search->setObjectName(QStringLiteral("giftSearch"));
  _search->setHint(mavuProfileText("Поиск подарков"));
  _search->setLeadingIcon(QStringLiteral("search"));
  _search->lineEdit()->setClearButtonEnabled(true);
  connect(_search, &MavuTextField::textChanged, _state, &ProfileGiftsState::setSearch);
  catalogColumn->addWidget(_search);
  auto* chipsScroll = new QScrollArea;
  chipsScroll->setFocusPolicy(Qt::NoFocus);
  chipsScroll->setObjectName(QStringLiteral("giftCategories"));
  chipsScroll->setFrameShape(QFrame::NoFrame);
  chipsScroll->setWidgetResizable(true);
  chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipsScroll->setFixedHeight(48);
  // rebuildCatalog casts this pointer back to QScrollArea, so nothing but a scroll area may be
  // stored here.
  _chips = chipsScroll;
  catalogColumn->addWidget(chipsScroll);
  _sendClosed = mavuPlainLabel(mavuProfileText("Отправка подарков этому пользователю недоступна"),
                               QStringLiteral("giftsSendClosed"));
  mute(_sendClosed);
  catalogColumn->addWidget(_sendClosed);
  _catalog = new QScrollArea;
  _catalog->setFocusPolicy(Qt::NoFocus);
  _catalog->setObjectName(QStringLiteral("giftCatalog"));
  _catalog->setWidgetResizable(true);
  _catalog->setFrameShape(QFrame::NoFrame);
  catalogColumn->addWidget(_catalog, 1);
  _pages->addWidget(catalogPage);
  _body->addWidget(pagesHolder);
  setContent(frame);

  connect(_tabs, &QTabBar::currentChanged, _pages, &QStackedLayout::setCurrentIndex);
  _tabs->setCurrentIndex(_state->ownProfile() ? 0 : 1);
  // Set directly because the tab bar sends no signal when the index stays the same, as with tab 0
  // on one's own profile. Other profiles open on the catalogue.
  _pages->setCurrentIndex(_tabs->currentIndex());

  auto* reload = new QShortcut(QKeySequence(Qt::Key_F5), this);
  // F5 reloads only while the focus is on this screen or one of its children, so other pages of
  // the window do not react to it.
  reload->setContext(Qt::WidgetWithChildrenShortcut);
  connect(reload, &QShortcut::activated, this,
          [this] { mavuLaunch(_state, _state->refresh(), "Gifts refresh"); });
  connect(_state, &ProfileGiftsState::changed, this, &MavuProfileGiftsScreen::rebuild);
  connect(_state, &ProfileGiftsState::message, this,
          [this](const QString& text) { MavuSnackBar::show(this, text); });
  // Comes last, so that the signals of the first load already find the handlers and the widgets
  // that rebuild uses.
  mavuLaunch(_state, _state->refresh(), "Gifts");
}

void MavuProfileGiftsScreen::rebuild() {
  // Loading takes precedence over an error, and an error over content. In both early returns the
  // lists are left as they were, hidden behind the other page, until the next redraw with data.
  if (_state->loading()) {
    _body->setCurrentIndex(0);
    return;
  }
  if (_state->error()) {
    _retry->setText(*_state->error());
    _body->setCurrentIndex(1);
    return;
  }
  _body->setCurrentIndex(2);
  rebuildReceived();
  rebuildCatalog();
}

void MavuProfileGiftsScreen::rebuildReceived() {
  // The list keeps its place across rebuilds.
  const int scrolled = _received->verticalScrollBar()->value();
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(16, 12, 16, 16);
  column->setSpacing(8);
  const QList<MavuGift> entries = _state->received();
  if (entries.isEmpty()) {
    auto* icon = new QLabel;
    icon->setPixmap(
        mavuIcon(QStringLiteral("card_giftcard"), MavuColors::muted()).pixmap(QSize(40, 40), 2.0));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    // An empty list has two causes, no gifts yet or a viewer who may not see them, and the text
    // tells them apart.
    QLabel* empty =
        mavuPlainLabel(_state->canViewReceived() ? mavuProfileText("Полученных подарков пока нет")
                                                 : mavuProfileText("Полученные подарки скрыты"),
                       QStringLiteral("receivedEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    mute(empty);
    column->addWidget(empty);
  }
  for (const MavuGift& gift : entries) {
    // The gift is captured by value, since `entries` is gone by the time the card is clicked.
    auto* card = new GiftButton([this, gift] { showGift(this, gift, _state->site()); });
    card->setObjectName(QStringLiteral("receivedGift"));
    card->setAccessibleName(mavuGiftName(gift));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    row->addWidget(new GiftArtwork(gift, _state->site(), 48, 208));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* name = mavuPlainLabel(mavuGiftName(gift), QStringLiteral("giftName"));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    texts->addWidget(name);
    const QString line = mavuGiftSenderAndDate(gift);
    if (!line.isEmpty()) {
      QLabel* sender = mavuPlainLabel(line, QStringLiteral("giftSender"));
      sender->setWordWrap(false);
      mute(sender);
      texts->addWidget(sender);
    }
    // A note of nothing but spaces counts as no note and gets no label.
    const QString note = gift.note.trimmed();
    if (!note.isEmpty()) {
      QLabel* noteLabel = mavuPlainLabel({}, QStringLiteral("giftNote"));
      // At most two lines.
      noteLabel->setMaximumHeight(noteLabel->fontMetrics().lineSpacing() * 2 + 2);
      noteLabel->setText(note);
      texts->addWidget(noteLabel);
    }
    row->addLayout(texts, 1);
    auto* chevron = new QLabel;
    chevron->setPixmap(
        mavuIcon(QStringLiteral("chevron_right"), MavuColors::muted()).pixmap(QSize(20, 20), 2.0));
    row->addWidget(chevron);
    column->addWidget(card);
  }
  // A cursor that is not empty means older gifts can still be fetched. The button is disabled
  // while they load, so a second click cannot ask for them again.
  if (!_state->cursor().isEmpty()) {
    auto* more = new MavuButton(_state->loadingEarlier() ? mavuProfileText("Загрузка…")
                                                         : mavuProfileText("Показать ещё"));
    more->setObjectName(QStringLiteral("moreGifts"));
    more->setEnabled(!_state->loadingEarlier());
    connect(more, &QPushButton::clicked, this,
            [this] { mavuLaunch(_state, _state->loadEarlier(), "Older gifts"); });
    column->addWidget(more, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
  // Must be read before the old page is taken out, as afterwards the scroll area no longer has it
  // to compare with the focused widget.
  const bool hadFocus = _received->widget() && _received->widget()->isAncestorOf(focusWidget());
  QWidget* old = _received->takeWidget();
  _received->setWidget(page);
  // setWidget would delete a page still in place at once. Taking it out first and deleting it
  // later keeps a button alive whose own click led to this rebuild.
  if (old) old->deleteLater();
  // The scroll bar limits the value to its range, so a list that became shorter ends at its
  // bottom.
  _received->verticalScrollBar()->setValue(scrolled);
  if (hadFocus) page->setFocus();
}

void MavuProfileGiftsScreen::rebuildCatalog() {
  const QList<ProfileGiftsState::Category> categories = _state->categories();
  auto* scroll = static_cast<QScrollArea*>(_chips);
  scroll->setVisible(!categories.isEmpty());
  auto* chipsRow = new QWidget;
  auto* chips = new QHBoxLayout(chipsRow);
  chips->setContentsMargins(0, 0, 0, 0);
  chips->setSpacing(8);
  // Empty stands for all gifts. It equals the empty id of the first chip, so that chip is checked
  // when no category is in effect.
  const auto effective = _state->effectiveCategory();
  auto addChip = [&](const QString& label, std::optional<qint64> id) {
    auto* chip = new MavuChip(label);
    chip->setObjectName(id ? QStringLiteral("giftCategory%1").arg(*id)
                           : QStringLiteral("giftCategoryAll"));
    chip->setCheckable(true);
    chip->setChecked(effective == id);
    connect(chip, &QAbstractButton::clicked, this, [this, id] { _state->selectCategory(id); });
    chips->addWidget(chip);
  };
  addChip(mavuProfileText("Все подарки"), std::nullopt);
  for (const auto& category : categories) addChip(category.name, category.id);
  chips->addStretch(1);
  QWidget* oldChips = scroll->takeWidget();
  scroll->setWidget(chipsRow);
  if (oldChips) oldChips->deleteLater();

  const bool canSend = _state->canSend();
  // On one's own profile the notice stays hidden, even when sending is not possible.
  _sendClosed->setVisible(!_state->ownProfile() && !canSend);
  const int scrolled = _catalog->verticalScrollBar()->value();
  auto* grid = new QWidget;
  auto* flow = new MavuFlowLayout(grid, 10);
  const QList<MavuGift> gifts = _state->shownCatalog();
  // One send at a time: while any gift is on its way, each tile stops reacting, not only the one
  // being sent.
  const bool idle = !_state->sendingGiftId();
  for (const MavuGift& gift : gifts) {
    const auto id = gift.id;
    std::function<void()> tap;
    // The same tile either starts a send or, when this profile cannot be sent gifts, just opens
    // the gift for viewing. Its accessible name follows the same choice.
    if (canSend) {
      tap = [this, gift] { tapGift(gift); };
    } else {
      tap = [this, gift] { showGift(this, gift, _state->site()); };
    }
    auto* tile = new GiftButton(tap);
    tile->setTappable(idle);
    tile->setObjectName(QStringLiteral("catalogGift%1").arg(id.value_or(0)));
    tile->setFixedSize(150, 153);
    tile->setAccessibleName(canSend ? mavuProfileText("Подарить ") + mavuGiftName(gift)
                                    : mavuGiftName(gift));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    // The check of `id` is needed because two empty optionals are equal: without it, gifts lacking
    // an id would show the spinner whenever nothing is being sent.
    if (id && _state->sendingGiftId() == id) {
      auto* spinner = new MavuCircularProgress(36);
      spinner->setObjectName(QStringLiteral("giftSending"));
      column->addWidget(spinner, 0, Qt::AlignCenter);
    } else {
      column->addWidget(new GiftArtwork(gift, _state->site(), 96, 208), 0, Qt::AlignHCenter);
    }
    QLabel* name = mavuPlainLabel(mavuGiftName(gift));
    name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
    column->addWidget(name);
    flow->addWidget(tile);
  }
  QWidget* page = grid;
  if (gifts.isEmpty()) {
    page = new QWidget;
    auto* column = new QVBoxLayout(page);
    // The query is judged in its normalised form, so input that normalises to nothing gets the
    // empty-category text rather than the one for a search without results.
    QLabel* empty = mavuPlainLabel(mavuGiftSearchText(_state->search()).isEmpty()
                                       ? mavuProfileText("В этой категории пока нет подарков")
                                       : mavuProfileText("Подарки по запросу не найдены"),
                                   QStringLiteral("catalogEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    mute(empty);
    column->addWidget(empty);
    column->addStretch(1);
    // The grid was never given to the scroll area and has no parent, so it has to be deleted here,
    // along with its layout.
    delete grid;
  }
  // The same swap as in rebuildReceived, in the same order: read the focus, take the old page, set
  // the new one, then restore the scroll position and focus.
  const bool hadFocus = _catalog->widget() && _catalog->widget()->isAncestorOf(focusWidget());
  QWidget* old = _catalog->takeWidget();
  _catalog->setWidget(page);
  if (old) old->deleteLater();
  _catalog->verticalScrollBar()->setValue(scrolled);
  if (hadFocus) page->setFocus();
}

void MavuProfileGiftsScreen::tapGift(const MavuGift& gift) {
  const QString recipient = _state->title();
  // The send may still be running after the screen is closed, so the callback holds a guarded
  // pointer and a copy of the name instead of `this`.
  QPointer<QWidget> self(this);
  auto confirm = [self, recipient](MavuGift shown, QString note) {
    return confirmSend(self, std::move(shown), recipient, std::move(note));
  };
  mavuLaunch(_state, _state->send(gift, confirm), "Gift send");
}

// Returns the trimmed note on confirmation, which may be an empty string, and nothing when the
// user backs out or the anchor is gone. The arguments are taken by value because a coroutine
// outlives the call that starts it, and references could dangle once it is suspended.
QCoro::Task<std::optional<QString>> MavuProfileGiftsScreen::confirmSend(QPointer<QWidget> anchor,
                                                                        MavuGift gift,
                                                                        QString recipient,
                                                                        QString initialNote) {
  if (!anchor) co_return std::nullopt;
  auto* dialog = new MavuDialog(mavuProfileText("Отправить подарок?"), anchor);
  dialog->setObjectName(QStringLiteral("giftSendDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  // The site address comes from the screen; with another kind of widget as anchor the artwork gets
  // an empty URL.
  auto* screen = qobject_cast<MavuProfileGiftsScreen*>(anchor.data());
  const QUrl site = screen ? screen->state().site() : QUrl();
  column->addWidget(new GiftArtwork(gift, site, 108, 340), 0, Qt::AlignHCenter);
  QLabel* name = mavuPlainLabel(mavuGiftName(gift), QStringLiteral("sendGiftName"));
  name->setAlignment(Qt::AlignCenter);
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  column->addWidget(name);
  QLabel* to = mavuPlainLabel(recipient, QStringLiteral("sendRecipient"));
  to->setAlignment(Qt::AlignCenter);
  column->addWidget(to);
  QLabel* free = mavuPlainLabel(mavuProfileText("Бесплатно"));
  free->setAlignment(Qt::AlignCenter);
  QPalette palette = free->palette();
  palette.setColor(QPalette::WindowText, MavuColors::primary());
  free->setPalette(palette);
  column->addWidget(free);
  QLabel* label = mavuPlainLabel(mavuProfileText("Поздравление"));
  column->addWidget(label);
  auto* note = new QPlainTextEdit(initialNote);
  note->setObjectName(QStringLiteral("giftNoteField"));
  note->setPlaceholderText(mavuProfileText("По желанию"));
  // Tab moves on to the buttons instead of entering a tab character, which keeps the dialog usable
  // from the keyboard.
  note->setTabChangesFocus(true);
  const int line = note->fontMetrics().lineSpacing();
  note->setMinimumHeight(line * 2 + 12);
  // The field grows from two lines of text up to four and scrolls beyond that.
  note->setMaximumHeight(line * 4 + 12);
  label->setBuddy(note);
  column->addWidget(note);
  auto* counter = mavuPlainLabel({}, QStringLiteral("giftNoteCounter"));
  counter->setAlignment(Qt::AlignRight);
  column->addWidget(counter);
  auto* error = mavuPlainLabel({}, QStringLiteral("giftNoteError"));
  QPalette errorPalette = error->palette();
  errorPalette.setColor(QPalette::WindowText, mavuTheme().scheme.error);
  error->setPalette(errorPalette);
  error->hide();
  column->addWidget(error);
  QLabel* hint = mavuPlainLabel(mavuProfileText("Поздравление увидит получатель."));
  mute(hint);
  column->addWidget(hint);
  // The field holds at most 200 user-perceived characters; the check counts
  // code points, so a composed emoji can still be too long.
  auto update = [note, counter] {
    QString text = note->toPlainText();
    if (mavuGraphemeCount(text) > 200) {
      // Walks 200 boundaries to find where to cut, as the cut is made in UTF-16 units. With 201
      // emoji of two units each, `position` ends at 400, so no character is split.
      QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
      int kept = 0;
      int position = 0;
      while (kept < 200 && (position = int(finder.toNextBoundary())) > 0) ++kept;
      text.truncate(position);
      // Setting the text would emit textChanged and run this handler again from within itself.
      const QSignalBlocker blocker(note);
      note->setPlainText(text);
      // Replacing the text sends the cursor to the start; this puts it back at the end, so typing
      // can go on.
      note->moveCursor(QTextCursor::End);
    }
    counter->setText(QString::number(mavuGraphemeCount(text)) + QStringLiteral("/200"));
  };
  QObject::connect(note, &QPlainTextEdit::textChanged, counter, update);
  // Run once by hand, so that the counter is right for a prefilled note, which is also cut when it
  // is too long.
  update();
  dialog->setContent(content);
  dialog->addButton(mavuProfileText("Отмена"), MavuButton::Kind::Outlined, QDialog::Rejected);
  auto* give = new MavuButton(mavuProfileText("Подарить"), MavuButton::Kind::Filled);
  give->setObjectName(QStringLiteral("giftConfirm"));
  dialog->addToButtonRow(give);
  // The dialog deletes itself on closing, so the note cannot be read from the field after the
  // wait. Handler and coroutine share this value instead.
  auto chosen = std::make_shared<std::optional<QString>>();
  QObject::connect(give, &QPushButton::clicked, dialog, [dialog, note, error, chosen] {
    const QString text = note->toPlainText();
    // A rejected note leaves the dialog open with the reason shown and the text untouched.
    if (const auto problem = mavuGiftNoteError(text)) {
      error->setText(*problem);
      error->show();
      return;
    }
    *chosen = text.trimmed();
    // The note is stored before this call, because accepting ends the wait below.
    dialog->accept();
  });
  note->setFocus();
  auto waiting = mavuDialogResult(dialog);
  const int result = co_await std::move(waiting);
  // Covers the cancel button and closing the dialog by other means alike.
  if (result != QDialog::Accepted) co_return std::nullopt;
  co_return *chosen;
}

// Opens the gift for viewing and returns at once, with no result to wait for; the dialog frees
// itself when closed. The sender line and the note appear only when they hold text.
void MavuProfileGiftsScreen::showGift(QWidget* anchor, const MavuGift& gift, const QUrl& site) {
  auto* dialog = new MavuDialog(mavuGiftName(gift), anchor);
  dialog->setObjectName(QStringLiteral("giftDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new GiftArtwork(gift, site, 150, 450), 0, Qt::AlignHCenter);
  const QString line = mavuGiftSenderAndDate(gift);
  if (!line.isEmpty()) {
    QLabel* sender = mavuPlainLabel(line);
    sender->setAlignment(Qt::AlignCenter);
    column->addWidget(sender);
  }
  const QString note = gift.note.trimmed();
  if (!note.isEmpty()) {
    QLabel* heading = mavuPlainLabel(mavuProfileText("Поздравление"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    QLabel* text = mavuPlainLabel(note, QStringLiteral("giftDialogNote"));
    // Lets the reader select and copy the note by mouse or keyboard.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(text);
  }
  // The dialog's own background shows through; the width keeps the sender
  // and date on one line beside the 150 px picture.
  auto* scroll = new QScrollArea;
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setAttribute(Qt::WA_TranslucentBackground);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(content);
  // After setWidget, which turns the content's own fill on.
  content->setAutoFillBackground(false);
  scroll->setMinimumWidth(kGiftDialogWidth);
  // Content up to 420 px high is shown whole; with 700 px the area asks for only 420 and the rest
  // can be scrolled to.
  scroll->setMinimumHeight(qMin(content->sizeHint().height(), 420));
  dialog->setContent(scroll);
  dialog->addButton(mavuProfileText("Закрыть"), MavuButton::Kind::Filled, QDialog::Accepted);
  dialog->open();
}
