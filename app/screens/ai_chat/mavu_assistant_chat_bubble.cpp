/*
 * Shows one chat message as a bubble with an optional photo, a header, the text and extras such as
 * notes, source links and actions. rebuild() fills the widgets from the message and the screen
 * state; it runs at construction, for a changed message and when a photo's bytes arrive late.
 * refreshActions() is the lighter step that only enables or disables buttons. The bubble has no
 * layout of its own: it computes its size from the inner column, places that column by hand and
 * paints the background behind it. The state is kept as a plain pointer and has to outlive the
 * bubble.
 */
#include "screens/ai_chat/mavu_assistant_chat_bubble.h"

#include <algorithm>

#include <QtCore/QEvent>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/ai_chat/mavu_assistant_code_text.h"
#include "services/ai_chat/mavu_assistant_chat_screen_state.h"
#include "services/assistant/mavu_assistant.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

QLabel* noteLabel(const QString& text) {
  auto* label = new QLabel(text);
  // Titles and other message data pass through here; plain text stops QLabel from detecting markup
  // in them.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QPalette muted = label->palette();
  muted.setColor(QPalette::WindowText, MavuColors::muted());
  label->setPalette(muted);
  return label;
}

bool userRole(const MavuAssistantChatMessage& m) { return m.role == QLatin1String("user"); }

// Only http(s) addresses with a host and without user information open.
bool openableSource(const QUrl& url) {
  // The scheme test refuses addresses such as file: or mailto:. QUrl stores the scheme in lower
  // case, so "HTTPS" passes too.
  return url.isValid() &&
         (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
         !url.host().isEmpty() && url.userInfo().isEmpty();
}

}  // namespace

MavuAssistantChatBubble::MavuAssistantChatBubble(MavuAssistantChatScreenState* state,
                                                 MavuAssistantChatMessage message, QWidget* parent)
    : QWidget(parent), _state(state), _message(std::move(message)) {
  setObjectName(QStringLiteral("assistantBubble"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The height depends on how the text wraps; without this flag a parent layout would not ask
  // heightForWidth().
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // The column sits on a child widget instead of the bubble, so the layout's own limits do not
  // bind the bubble, which answers with its own size hints.
  _inner = new QWidget(this);
  _column = new QVBoxLayout(_inner);
  _column->setContentsMargins(14, 10, 14, 10);
  _column->setSpacing(6);
  _photo = new QLabel;
  _photo->setObjectName(QStringLiteral("assistantBubblePhoto"));
  _photo->setAlignment(Qt::AlignCenter);
  _column->addWidget(_photo);
  _header = new QLabel;
  _header->setTextFormat(Qt::PlainText);
  QFont bold = _header->font();
  bold.setBold(true);
  _header->setFont(bold);
  _column->addWidget(_header);
  _body = new MavuAssistantCodeText;
  _column->addWidget(_body);
  _extras = new QWidget;
  _extrasColumn = new QVBoxLayout(_extras);
  _extrasColumn->setContentsMargins(0, 0, 0, 0);
  _extrasColumn->setSpacing(4);
  _column->addWidget(_extras);
  rebuild();
}

void MavuAssistantChatBubble::setMessage(const MavuAssistantChatMessage& message) {
  // An equal message keeps its widgets, but the state may have become busy or idle since, so the
  // buttons are still refreshed.
  if (message == _message) {
    // The photo's bytes may have come meanwhile.
    if (_message.imageId && _photo->pixmap().isNull() &&
        !_state->photoOf(*_message.imageId).isEmpty())
      rebuild();
    refreshActions();
    return;
  }
  _message = message;
  rebuild();
}

QPushButton* MavuAssistantChatBubble::textButton(const QString& text, const QString& name) {
  auto* button = new QPushButton(text);
  // The name is more than a label: refreshActions() recognizes the read-aloud button by it.
  button->setObjectName(name);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

void MavuAssistantChatBubble::rebuild() {
  const bool user = userRole(_message);
  const bool error = _message.role == QLatin1String("error");
  const bool song = _message.musicJobId.has_value();
  if (_message.imageId) {
    const QByteArray bytes = _state->photoOf(*_message.imageId);
    QPixmap picture;
    if (!bytes.isEmpty() && picture.loadFromData(bytes)) {
      // Scales until the picture covers 260 x 180, then keeps the top left part. A 1000 x 500
      // photo is scaled by 0.36 to 360 x 180 and loses 100 px on the right.
      _photo->setPixmap(
          picture.scaled(260, 180, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
              .copy(0, 0, 260, 180));
      _photo->setText({});
      _photo->setFixedSize(260, 180);
    } else {
      // Stands in while the bytes are missing or cannot be decoded. The null pixmap is also what
      // setMessage() checks to see that the photo is still to be filled in.
      _photo->setPixmap({});
      _photo->setText(QStringLiteral("🖼 Фото прикреплено"));
      _photo->setFixedSize(220, 72);
    }
    _photo->show();
  } else {
    _photo->hide();
  }
  _header->setVisible(!user && !song);
  _header->setText(error ? QStringLiteral("Не получилось") : QStringLiteral("Mavu"));
  const QColor textColour = user ? QColor(Qt::white) : MavuColors::text();
  // A song shows its raw content plus a fixed line, while other messages go through the state's
  // shownText().
  _body->setText(song ? _message.content + QStringLiteral("\n") + QStringLiteral("Песня в студии")
                      : _state->shownText(_message),
                 textColour);

  while (QLayoutItem* item = _extrasColumn->takeAt(0)) {
    delete item->widget();
    delete item->layout();
    delete item;
  }
  // Starts empty in each build, because refreshActions() at the end walks the plain pointers
  // collected below.
  _actions.clear();
  if (_message.imageId) {
    QPushButton* again = textButton(QStringLiteral("Спросить ещё о фото"), "assistantAskAgain");
    // The photo id is read at the click; the button exists only for a message with one, and a
    // changed message leads to a rebuild.
    connect(again, &QPushButton::clicked, this, [this] { _state->reusePhoto(*_message.imageId); });
    _extrasColumn->addWidget(again, 0, Qt::AlignLeft);
    _actions.append(again);
  }
  const bool previous = _message.evidenceMode == QLatin1String("previous");
  if (_message.truncated)
    _extrasColumn->addWidget(
        noteLabel(QStringLiteral("Ответ достиг лимита. Попросите разобрать задачу по частям.")));
  if (previous) _extrasColumn->addWidget(noteLabel(QStringLiteral("Уточнение прошлого ответа")));
  if (!_message.knowledgeTitles.isEmpty()) {
    _extrasColumn->addWidget(
        noteLabel((previous ? QStringLiteral("Материалы") : QStringLiteral("Из базы знаний")) +
                  QStringLiteral(": ") + _message.knowledgeTitles.join(QStringLiteral(", "))));
  }
  if (!_message.sources.isEmpty()) {
    // "previous" wins, then "knowledge"; any other mode, an empty one included, is headed as
    // search results.
    const QString heading = previous ? QStringLiteral("Источники прошлого ответа")
                            : _message.evidenceMode == QLatin1String("knowledge")
                                ? QStringLiteral("Источники базы знаний")
                                : QStringLiteral("Источники поиска");
    _extrasColumn->addWidget(noteLabel(heading));
    for (qsizetype at = 0; at < _message.sources.size(); ++at) {
      const MavuAssistantChatSource& source = _message.sources[at];
      // Numbers start at 1, so the first source reads "[1] ". The title is appended after arg(),
      // so a "%1" inside it is not taken for a placeholder.
      QPushButton* link = textButton(QStringLiteral("[%1] ").arg(at + 1) + source.title,
                                     QStringLiteral("assistantSource"));
      link->setToolTip(source.url);
      // The address is captured by value, since `source` refers into _message, which setMessage()
      // can replace before the click.
      connect(link, &QPushButton::clicked, this, [this, url = source.url] {
        // Strict parsing makes a malformed address invalid instead of correcting it. The check
        // stands before openUrl(), so a refused address is not handed to the desktop, and both
        // failures give the same notice.
        const QUrl address(url, QUrl::StrictMode);
        if (!openableSource(address) || !QDesktopServices::openUrl(address))
          MavuSnackBar::show(this, QStringLiteral("Не удалось открыть источник."));
      });
      _extrasColumn->addWidget(link, 0, Qt::AlignLeft);
    }
  }
  if (!song && !user) {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    if (error) {
      // No button appears when the state has nothing to retry. The pair is copied into the click
      // handler, so a click sends what was found at build time.
      if (const auto retry = _state->retryFor(_message)) {
        QPushButton* again = textButton(QStringLiteral("Повторить"), "assistantRetry");
        connect(again, &QPushButton::clicked, this, [this, retry = *retry] {
          // An empty second value becomes nullopt, so send() can tell "none" from a given string.
          mavuLaunch(this,
                     _state->send(retry.first, retry.second.isEmpty()
                                                   ? std::nullopt
                                                   : std::optional<QString>(retry.second)),
                     "assistant chat retry");
        });
        row->addWidget(again);
        _actions.append(again);
      }
    } else {
      QPushButton* read = textButton(QStringLiteral("Озвучить ответ"), "assistantReadAloud");
      connect(read, &QPushButton::clicked, this, [this] {
        // Looked up at the click, not at build time; without an assistant the click does nothing.
        if (MavuAssistant* assistant = _state->assistant())
          mavuLaunch(this, assistant->readReply(_message.content), "assistant read reply");
      });
      QPushButton* copy = textButton(QStringLiteral("Копировать ответ"), "assistantCopyAnswer");
      connect(copy, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(_message.content);
        MavuSnackBar::show(this, QStringLiteral("Ответ скопирован"));
      });
      QPushButton* keep = textButton(QStringLiteral("В память"), "assistantRemember");
      // At most the first 240 UTF-16 units of the answer are offered for remembering.
      connect(keep, &QPushButton::clicked, this,
              [this] { Q_EMIT rememberRequested(_message.content.left(240)); });
      row->addWidget(read);
      row->addWidget(copy);
      row->addWidget(keep);
      // Only reading aloud depends on the state; copying and remembering stay out of the list and
      // so remain enabled while a request runs.
      _actions.append(read);
    }
    row->addStretch(1);
    _extrasColumn->addLayout(row);
  }
  // New buttons start enabled, so their state is set before they show. The parent layout then has
  // to ask for the size again, and the repaint is needed because the fill depends on the role.
  refreshActions();
  updateGeometry();
  update();
}

int MavuAssistantChatBubble::preferredWidth() const {
  // Every width is capped at 600 px or the maximum set from outside, whichever is smaller;
  // messages not from the user take that width in full.
  const int most = std::min(maximumWidth(), 600);
  if (!userRole(_message)) return most;
  // The user's bubble hugs its longest line, its photo and its actions.
  const QMargins margins = _column->contentsMargins();
  int natural = 0;
  const QFontMetrics metrics(_body->font());
  for (const QString& line : _state->shownText(_message).split(u'\n'))
    natural = std::max(natural, metrics.horizontalAdvance(line) + 4);
  // isHidden() is used because isVisible() stays false until the parents are shown, and the width
  // is needed before that.
  if (!_photo->isHidden()) natural = std::max(natural, _photo->width());
  if (!_extras->isHidden()) natural = std::max(natural, _extras->sizeHint().width());
  // A longest line of 100 px gives 100 + 4 + 28 = 132 px, and a photo of 260 px gives 288. The
  // inner min keeps the lower bound from exceeding the upper one when the maximum is under 72,
  // which std::clamp does not allow.
  return std::clamp(natural + margins.left() + margins.right(), std::min(72, most), most);
}

QSize MavuAssistantChatBubble::sizeHint() const {
  const int width = preferredWidth();
  return {width, heightForWidth(width)};
}

QSize MavuAssistantChatBubble::minimumSizeHint() const {
  return {std::min(72, preferredWidth()), 0};
}

int MavuAssistantChatBubble::heightForWidth(int width) const {
  // The height is worked out for no more than the preferred width: an answer offered 900 px is
  // measured at 600 or less.
  return _column->totalHeightForWidth(std::min(width, preferredWidth()));
}

bool MavuAssistantChatBubble::event(QEvent* event) {
  // Without a layout on the bubble, a size change inside the inner widget arrives only as this
  // event and has to be passed on to the parent's layout.
  if (event->type() == QEvent::LayoutRequest) updateGeometry();
  return QWidget::event(event);
}

void MavuAssistantChatBubble::refreshActions() {
  const bool busy = _state->busy();
  const MavuAssistant* assistant = _state->assistant();
  for (QPushButton* button : std::as_const(_actions)) {
    if (button->objectName() == QLatin1String("assistantReadAloud")) {
      // The null test comes before the calls on the assistant. Reading is blocked while it already
      // speaks or holds a voice chat; the other listed buttons only wait for the state to be idle.
      button->setEnabled(!busy && assistant && assistant->isAvailable() && !assistant->speaking() &&
                         !assistant->voiceChatActive());
    } else {
      button->setEnabled(!busy);
    }
  }
}

void MavuAssistantChatBubble::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No layout does this, so the inner widget would otherwise keep its old size.
  _inner->setGeometry(rect());
  update();
}

void MavuAssistantChatBubble::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool user = userRole(_message);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double r = 16;
  // The corner at the speaker's side stays sharp; mirrored right to left.
  const bool sharpRight = user != (layoutDirection() == Qt::RightToLeft);
  // A square laid over one rounded corner makes it sharp. The two shapes are united because the
  // default odd-even fill would leave a hole where they overlap. Left to right, the user's sharp
  // corner is at the top right and the others' at the top left.
  QPainterPath path;
  path.addRoundedRect(box, r, r);
  QPainterPath corner;
  corner.addRect(sharpRight ? QRectF(box.right() - r, box.top(), r, r)
                            : QRectF(box.left(), box.top(), r, r));
  path = path.united(corner);
  QColor fill = user ? MavuColors::primary() : MavuColors::card2();
  // The error tint is translucent, alpha 60 of 255; drawing one united path keeps it even at the
  // sharp corner.
  if (_message.role == QLatin1String("error")) fill = QColor(0xB3, 0x26, 0x1E, 60);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawPath(path);
}
