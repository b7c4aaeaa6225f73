/*
 * Shows how far an attachment upload has come and lets the user ask to stop it. The bar starts
 * hidden, and each show() call sets the display from one optional record: none hides the bar, a
 * value sets the text, the bar and the button. Cancelling is only a signal here; the display
 * changes when the owner calls show() again.
 */
#include "screens/messenger/chat_upload_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "screens/messenger/chat_texts.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_icons.h"

ChatUploadBar::ChatUploadBar(QWidget* parent)
    : QWidget(parent), _label(new QLabel), _bar(new QProgressBar), _cancel(new QToolButton) {
  setObjectName(QStringLiteral("uploadBar"));
  _label->setObjectName(QStringLiteral("uploadLabel"));
  _label->setTextFormat(Qt::PlainText);
  _bar->setTextVisible(false);
  _bar->setFixedHeight(4);
  _cancel->setObjectName(QStringLiteral("cancelUpload"));
  _cancel->setToolTip(chatText(QStringLiteral("Отменить загрузку")));
  // The button has an icon and no text, so screen readers are given the tooltip's words.
  _cancel->setAccessibleName(_cancel->toolTip());
  _cancel->setFocusPolicy(Qt::StrongFocus);
  _cancel->setAutoRaise(true);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  texts->addWidget(_label);
  texts->addWidget(_bar);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 4, 8, 0);
  row->addLayout(texts, 1);
  row->addWidget(_cancel);
  mavuOnThemeChange(this, [this] {
    _label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px;").arg(MavuColors::muted().name()));
    _cancel->setIcon(mavuIcon(QStringLiteral("close"), MavuColors::text()));
    _cancel->setStyleSheet(QStringLiteral("QToolButton { border: 2px solid transparent; "
                                          "border-radius: 8px; } QToolButton:focus { "
                                          "border-color: %1; }")
                               .arg(MavuColors::primary().name()));
  });
  connect(_cancel, &QToolButton::clicked, this, &ChatUploadBar::cancelRequested);
  setVisible(false);
}

void ChatUploadBar::show(const std::optional<ChatUploadProgress>& progress) {
  setVisible(progress.has_value());
  if (!progress) return;
  // Translated first, then cut to the label's width with a floor of 60 pixels: a width of 40 is
  // treated as 60, one of 300 stays 300.
  const QString label = _label->fontMetrics().elidedText(chatText(progress->label), Qt::ElideRight,
                                                         std::max(60, _label->width()));
  _label->setText(label);
  if (progress->fraction) {
    _bar->setRange(0, 1000);
    // The scale is thousandths: 0.4567 becomes 457.
    _bar->setValue(int(std::lround(*progress->fraction * 1000)));
  } else {
    // An empty range makes QProgressBar show its busy animation.
    _bar->setRange(0, 0);
  }
  // Without cancel the button's place stays empty.
  QSizePolicy keep = _cancel->sizePolicy();
  // Otherwise hiding the button would widen the bar in the middle of an upload.
  keep.setRetainSizeWhenHidden(true);
  _cancel->setSizePolicy(keep);
  _cancel->setVisible(progress->canCancel);
}
