/*
 * Presents the pinned message in two sizes: a clickable row with a one-line preview, and a sheet
 * with the whole text. The banner keeps the uncut preview and cuts it anew on each show() and
 * resize. It changes no pin itself: clicks and keys leave as openRequested and unpinRequested, and
 * its owner answers by calling show() again with the current message and whether a change is
 * running. The sheet is built from the message as it is at that moment and returned unopened.
 */
#include "screens/messenger/chat_pinned_banner.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "screens/messenger/chat_texts.h"
#include "services/messenger/mavu_chat_message_presentation.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_icons.h"

namespace {

constexpr int kSheetWidth = 600;

QLabel* namedPlainLabel(const QString& name) {
  auto* label = new QLabel;
  label->setObjectName(name);
  // Plain text, so a name or message containing something like "<b>" is shown as it was typed.
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The border is there at 2 px even without focus, only transparent, so gaining focus does not
// shift the icon. The colour is written into the string, so a change of theme needs a new string.
QString ringStyle() {
  return QStringLiteral(
             "QToolButton { border: 2px solid transparent; border-radius: 8px; "
             "padding: 2px; } QToolButton:focus { border-color: %1; }")
      .arg(MavuColors::secondary().name());
}

}  // namespace

QString ChatPinnedRules::preview(const MavuShownMessage& message) {
  const QString text = MavuMessengerPlus::preview(message.body).text;
  return text.isEmpty() ? chatText(QStringLiteral("Нажмите, чтобы открыть")) : text;
}

QString ChatPinnedRules::subline(const MavuShownMessage& message, bool mine) {
  QStringList parts;
  if (mine) {
    parts << QStringLiteral("Вы");
  } else {
    // With just one of the two names given, join() adds no stray blank. With neither, the author
    // part is left out and the line starts with the time.
    QStringList names;
    for (const QString& name : {message.firstName, message.lastName}) {
      if (!name.isEmpty()) names << name;
    }
    if (!names.isEmpty()) parts << names.join(' ');
  }
  if (const auto date = message.date()) {
    parts << date->toLocalTime().toString(QStringLiteral("dd.MM.yyyy · HH:mm"));
  }
  return parts.join(QStringLiteral("  ·  "));
}

ChatPinnedBanner::ChatPinnedBanner(QWidget* parent)
    : QWidget(parent),
      _icon(new QLabel),
      _title(namedPlainLabel(QStringLiteral("pinnedTitle"))),
      _preview(namedPlainLabel(QStringLiteral("pinnedPreview"))),
      _unpin(new QToolButton),
      _progress(new MavuCircularProgress(18)) {
  setObjectName(QStringLiteral("chat-pinned-banner"));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  const QString title = QStringLiteral("Закреплённое сообщение");
  setAccessibleName(title);
  _title->setText(title);
  QFont bold = _title->font();
  bold.setBold(true);
  _title->setFont(bold);
  _preview->setMinimumWidth(40);
  // Ignored takes the text's length out of the layout's reckoning, so a long preview cannot widen
  // the window or push the unpin button out; the row's stretch gives the label its width instead.
  _preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  _unpin->setObjectName(QStringLiteral("unpinMessage"));
  _unpin->setToolTip(QStringLiteral("Открепить сообщение"));
  _unpin->setAccessibleName(QStringLiteral("Открепить сообщение"));
  _unpin->setFocusPolicy(Qt::StrongFocus);
  _unpin->setAutoRaise(true);
  _progress->hide();
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  texts->addWidget(_title);
  texts->addWidget(_preview);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 6, 8, 6);
  row->addWidget(_icon);
  row->addLayout(texts, 1);
  row->addWidget(_progress);
  row->addWidget(_unpin);
  // Pixmaps and style sheets hold fixed colours, so they are made again whenever the theme
  // changes. The update() is for the background, which paintEvent() fills with the card colour.
  const auto restyle = [this] {
    _icon->setPixmap(mavuIcon(QStringLiteral("push_pin"), MavuColors::primary()).pixmap(20, 20));
    _title->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::primary().name()));
    _unpin->setIcon(mavuIcon(QStringLiteral("push_pin_outlined"), MavuColors::muted()));
    _unpin->setStyleSheet(ringStyle());
    update();
  };
  restyle();
  mavuOnThemeChange(this, restyle);
  connect(_unpin, &QToolButton::clicked, this, &ChatPinnedBanner::unpinRequested);
}

// Takes the place of QWidget::show() for callers of this class, hence setVisible() at the end. The
// full preview must be stored before elide(), which reads it. While a pin change runs, the ring
// replaces the unpin button, so a second request cannot be clicked.
void ChatPinnedBanner::show(const MavuShownMessage& message, bool changing) {
  _previewText = ChatPinnedRules::preview(message);
  _preview->setToolTip(_previewText);
  elide();
  _unpin->setVisible(!changing);
  _progress->setVisible(changing);
  setVisible(true);
}

void ChatPinnedBanner::elide() {
  // Cuts from the stored full text, not from what the label shows; otherwise a preview shortened
  // once would not grow back when the window widens. The floor of 40 matches the label's minimum
  // width.
  _preview->setText(_preview->fontMetrics().elidedText(_previewText, Qt::ElideRight,
                                                       std::max(40, _preview->width())));
}

void ChatPinnedBanner::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  elide();
}

void ChatPinnedBanner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), MavuColors::card());
  if (hasFocus()) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(MavuColors::secondary(), 2));
    // A pen 2 px wide reaches 1 px to each side of its path, so the path is moved in by 1 to keep
    // the ring inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
  }
}

void ChatPinnedBanner::mouseReleaseEvent(QMouseEvent* event) {
  // The widget that took the press also gets the release when the pointer has left it, so dragging
  // off the banner before letting go cancels the click.
  if (rect().contains(event->position().toPoint())) Q_EMIT openRequested();
}

void ChatPinnedBanner::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
      event->key() == Qt::Key_Space) {
    Q_EMIT openRequested();
    return;
  }
  // Other keys go to QWidget, which leaves them unaccepted, so they travel on to the parent; that
  // is how Esc and F5 reach the page.
  QWidget::keyPressEvent(event);
}

// The dialog belongs to `page` and is destroyed with it at the latest. Its colours and texts are
// read once, here, so a pin or theme changed while it is open does not show in it.
QDialog* makeChatPinnedSheet(QWidget* page, const MavuShownMessage& message, bool mine) {
  auto* dialog = new QDialog(page);
  dialog->setObjectName(QStringLiteral("pinnedMessageSheet"));
  dialog->setWindowTitle(QStringLiteral("Закреплённое сообщение"));
  dialog->setMaximumWidth(kSheetWidth);
  auto* column = new QVBoxLayout(dialog);
  auto* head = new QHBoxLayout;
  auto* icon = new QLabel;
  icon->setPixmap(mavuIcon(QStringLiteral("push_pin_outlined"), MavuColors::primary()).pixmap(20));
  auto* titles = new QVBoxLayout;
  auto* title = namedPlainLabel(QStringLiteral("pinnedSheetTitle"));
  title->setText(QStringLiteral("Закреплённое сообщение"));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  titles->addWidget(title);
  const QString sub = ChatPinnedRules::subline(message, mine);
  // Another's message with neither names nor a date has no subline, and then no label is added
  // that would leave an empty row.
  if (!sub.isEmpty()) {
    auto* subline = namedPlainLabel(QStringLiteral("pinnedSheetSubline"));
    subline->setText(sub);
    subline->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
    titles->addWidget(subline);
  }
  auto* close = new QToolButton;
  close->setObjectName(QStringLiteral("closePinned"));
  close->setToolTip(QStringLiteral("Закрыть закреп"));
  close->setAccessibleName(QStringLiteral("Закрыть закреп"));
  close->setIcon(mavuIcon(QStringLiteral("close"), MavuColors::text()));
  close->setFocusPolicy(Qt::StrongFocus);
  close->setAutoRaise(true);
  close->setStyleSheet(ringStyle());
  head->addWidget(icon);
  head->addLayout(titles, 1);
  head->addWidget(close);
  column->addLayout(head);
  // The bubble's preview-only form: the text without markers, or the
  // attachments' one-line preview when there is no text.
  const QString& body = message.body;
  // Trimmed before the test, so blanks left around removed markers count as no text: a photo
  // without a caption falls through to the preview.
  QString text = MavuMessengerPlus::textWithoutAttachments(body).trimmed();
  if (text.isEmpty()) text = MavuMessengerPlus::preview(body).text;
  auto* bubble = namedPlainLabel(QStringLiteral("pinnedSheetText"));
  bubble->setText(text);
  bubble->setWordWrap(true);
  bubble->setTextInteractionFlags(Qt::TextSelectableByMouse);
  bubble->setStyleSheet(QStringLiteral("background: %1; border-radius: 14px; padding: 10px;")
                            .arg(MavuColors::card2().name()));
  auto* scroll = new QScrollArea;
  scroll->setFocusPolicy(Qt::NoFocus);
  // The label takes the viewport's width and wraps to it, so a long message scrolls down rather
  // than sideways.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(bubble);
  column->addWidget(scroll, 1);
  QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
  return dialog;
}
