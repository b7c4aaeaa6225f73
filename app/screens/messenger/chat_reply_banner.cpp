/*
 * Shows the message being answered as one line above the composer. The full quote is kept apart
 * from the label, which holds a copy cut to its width and renewed by setQuote() and on each
 * resize. Cancelling is only signalled through cancelled(); showing and hiding the banner is left
 * to its owner.
 */
#include "screens/messenger/chat_reply_banner.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "screens/messenger/chat_texts.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"

ChatReplyBanner::ChatReplyBanner(QWidget* parent)
    : QWidget(parent),
      _icon(new QLabel),
      _label(new QLabel(chatText(QStringLiteral("Ответ")))),
      _text(new QLabel),
      _cancel(
          new MavuIconButton(QStringLiteral("close"), chatText(QStringLiteral("Отменить ответ")))) {
  setObjectName(QStringLiteral("replyBanner"));
  _label->setObjectName(QStringLiteral("replyLabel"));
  _text->setObjectName(QStringLiteral("replyQuote"));
  _text->setTextFormat(Qt::PlainText);
  _text->setMinimumWidth(1);
  // Keeps a long quote from widening the page or pushing the cancel button out.
  _text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  _cancel->setObjectName(QStringLiteral("cancelReply"));
  _cancel->setIconSize(20);
  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(0);
  texts->addWidget(_label);
  texts->addWidget(_text);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 6, 6, 2);
  row->setSpacing(10);
  row->addWidget(_icon, 0, Qt::AlignVCenter);
  row->addLayout(texts, 1);
  row->addWidget(_cancel, 0, Qt::AlignVCenter);
  connect(_cancel, &QAbstractButton::clicked, this, &ChatReplyBanner::cancelled);
  // The icon and the colours are set nowhere else in this class, so a new coloured part belongs in
  // here.
  mavuOnThemeChange(this, [this] {
    _icon->setPixmap(mavuIcon(QStringLiteral("reply"), MavuColors::secondary()).pixmap(20, 20));
    _label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 700;")
                              .arg(MavuColors::secondary().name()));
    _text->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
  });
}

void ChatReplyBanner::setQuote(const QString& quote) {
  // The page hands over the quote on each of its syncs, so an unchanged one ends here without
  // touching the labels.
  if (quote == _quote) return;
  _quote = quote;
  // The accessible name carries the whole quote, as the label may hold just its beginning.
  setAccessibleName(_label->text() + QStringLiteral(": ") + quote);
  elide();
}

void ChatReplyBanner::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  elide();
}

// One line, cut with an ellipsis.
void ChatReplyBanner::elide() {
  QString line = _quote;
  // A label breaks its line at "\n" even in plain text, so line breaks become blanks. This is done
  // on a copy, and quote() still returns them.
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  _text->setText(_text->fontMetrics().elidedText(line, Qt::ElideRight, qMax(1, _text->width())));
}
