/*
 * Shows one profile link in three forms: the QR code, the selectable label and the clipboard text
 * all come from the same string, so they can't disagree. The link is worked out before any widget
 * exists, and a refused name ends the call there. The finished column goes into a bottom sheet
 * that deletes itself once closed, so a caller must not keep the returned pointer beyond that.
 */
#include "screens/profile/profile_share_sheet.h"

#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "screens/profile/mavu_profile_texts.h"
#include "services/people/mavu_activity_person.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_qr_code.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

// The code on a white frame with rounded corners, whatever the design.
class QrFrame : public QWidget {
 public:
  explicit QrFrame(QWidget* code) {
    auto* inner = new QVBoxLayout(this);
    // The margin is the light border a scanner needs around the code; with the 196 pixel code the
    // frame comes to 196 + 2 * 14 = 224 pixels a side.
    inner->setContentsMargins(14, 14, 14, 14);
    inner->addWidget(code);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(rect()), 22, 22);
  }
};

QLabel* text(const QString& value, const QString& name) {
  auto* label = new QLabel(value);
  label->setObjectName(name);
  // Names and links appear exactly as written; the label's default format could take one for
  // markup.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

}  // namespace

MavuBottomSheet* ProfileShareSheet::open(QWidget* anchor, const QString& userName,
                                         const QString& webHost) {
  // The link rule is the people area's: it refuses "..", blanks and the like.
  const std::optional<QString> link = mavuProfileUrl(userName, webHost);
  // Nothing has been allocated yet, so there is nothing to release.
  if (!link) return nullptr;
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("profileShare"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 4, 20, 20);
  column->setSpacing(10);

  auto* title =
      text(mavuProfileText(QStringLiteral("Поделиться профилем")), QStringLiteral("shareTitle"));
  QFont titleFont = title->font();
  titleFont.setPixelSize(20);
  titleFont.setWeight(QFont::Black);
  title->setFont(titleFont);
  column->addWidget(title);
  auto* hint = text(mavuProfileText(QStringLiteral(
                        "Покажите QR-код или отправьте ссылку, чтобы вас нашли в MAVU.")),
                    QStringLiteral("shareHint"));
  hint->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
  column->addWidget(hint);

  auto* code = new MavuQrCode;
  code->setObjectName(QStringLiteral("shareQr"));
  code->setFixedSize(196, 196);
  code->setText(*link);
  // The alignment keeps the frame at its own size; without it the white area would stretch across
  // the column.
  column->addWidget(new QrFrame(code), 0, Qt::AlignHCenter);

  auto* handle = text(QStringLiteral("@") + userName, QStringLiteral("shareHandle"));
  QFont handleFont = handle->font();
  handleFont.setPixelSize(16);
  handleFont.setBold(true);
  handle->setFont(handleFont);
  column->addWidget(handle);
  auto* linkLabel = text(*link, QStringLiteral("shareLink"));
  QFont linkFont = linkLabel->font();
  linkFont.setPixelSize(12);
  linkLabel->setFont(linkFont);
  linkLabel->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
  linkLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  column->addWidget(linkLabel);

  auto* copy = new MavuButton(mavuProfileText(QStringLiteral("Скопировать ссылку")),
                              MavuButton::Kind::Filled);
  copy->setObjectName(QStringLiteral("shareCopy"));
  column->addWidget(copy);

  auto* sheet = new MavuBottomSheet(content, anchor);
  sheet->setObjectName(QStringLiteral("profileShareSheet"));
  // Deletion is deferred, so the copy handler below can finish after it has called close().
  QObject::connect(sheet, &MavuBottomSheet::closed, sheet, &QObject::deleteLater);
  // The handler runs long after this function has returned, so it holds a guarded pointer and its
  // own copy of the link rather than references to the arguments.
  const QPointer<QWidget> panel(anchor);
  const QString copied = *link;
  QObject::connect(copy, &QAbstractButton::clicked, sheet, [sheet, panel, copied] {
    // The clipboard is filled first, so the link is copied even when the panel has gone or is
    // hidden; in that case the sheet is not closed here and no message is shown.
    QGuiApplication::clipboard()->setText(copied);
    if (!panel || !panel->isVisible()) return;
    sheet->close();
    MavuSnackBar::show(panel, mavuProfileText(QStringLiteral("Ссылка на профиль скопирована")));
  });
  sheet->open();
  // The keyboard starts on the copy button, so the link can be copied without a mouse.
  copy->setFocus(Qt::OtherFocusReason);
  return sheet;
}
