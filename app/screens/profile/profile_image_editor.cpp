/*
 * Lets the user place a picture in a frame and turns the framed part into JPEG bytes. The frame
 * view holds the picture and its placement, and the reset button acts on it directly. save() reads
 * the crop from that view, starts a coroutine that renders it, then emits the result and closes
 * the page. The processing flag ties these together: it blocks a second run and decides how the
 * save button looks.
 */
#include "screens/profile/profile_image_editor.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/profile/mavu_profile_image_frame_view.h"
#include "screens/profile/mavu_profile_image_render.h"
#include "screens/profile/mavu_profile_widgets.h"
#include "services/gateway/mavu_api_exception.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_busy_button.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_snack_bar.h"

ProfileImageEditor::ProfileImageEditor(QImage picture, bool cover, double ratio, QWidget* parent)
    : MavuProfilePage(
          cover ? QStringLiteral("Положение обложки") : QStringLiteral("Положение фото"), parent),
      _cover(cover),
      _view(new MavuProfileImageFrameView(std::move(picture), cover, ratio)),
      _reset(new MavuButton(QStringLiteral("Сбросить положение"))),
      _save(new MavuBusyButton) {
  setObjectName(QStringLiteral("imageEditor"));
  auto* hint = new QLabel(
      QStringLiteral("Передвигайте фото пальцем или мышью. Увеличивайте жестом или колёсиком."));
  hint->setObjectName(QStringLiteral("imageHint"));
  hint->setWordWrap(true);
  hint->setAlignment(Qt::AlignCenter);
  mavuOnThemeChange(hint, [hint] {
    QPalette palette = hint->palette();
    palette.setColor(QPalette::WindowText, MavuColors::muted());
    hint->setPalette(palette);
  });
  body()->addWidget(hint);
  body()->addWidget(_view, 0, Qt::AlignHCenter);
  _reset->setObjectName(QStringLiteral("imageReset"));
  body()->addWidget(_reset, 0, Qt::AlignHCenter);
  _save->setObjectName(QStringLiteral("imageSave"));
  _save->setFixedWidth(290);
  body()->addWidget(_save, 0, Qt::AlignHCenter);
  body()->addStretch(1);
  connect(_reset, &QPushButton::clicked, _view, &MavuProfileImageFrameView::resetPlacement);
  connect(_save, &QPushButton::clicked, this, &ProfileImageEditor::save);
  setProcessing(false);
  mavuTabInReadingOrder(this);
}

// The view is sized from the top-level window's width, not the page's own, so it has to be told
// again on each resize.
void ProfileImageEditor::resizeEvent(QResizeEvent* event) {
  MavuProfilePage::resizeEvent(event);
  const QWidget* top = window();
  _view->setWindowWidth(top ? top->width() : width());
}

void ProfileImageEditor::setProcessing(bool processing) {
  _processing = processing;
  _save->setLabel(processing ? QStringLiteral("Обработка…") : QStringLiteral("Сохранить фото"));
  _save->setIcon(processing ? QIcon() : mavuFilledButtonIcon(QStringLiteral("check")));
  _save->setBusy(processing);
  _save->setEnabled(!processing);
}

void ProfileImageEditor::save() {
  // The disabled button already stops clicks, but save() is public and can be called directly
  // while a render is running.
  if (_processing) return;
  setProcessing(true);
  // The crop comes from the placement on the source pixels, so the JPEG is
  // exactly what the frame shows, at the output size, whatever the screen.
  const QImage source = _view->picture();
  const QRectF crop = _view->frame().sourceCrop(QSizeF(source.size()));
  // The lambda captures nothing: its parameters are copied into the coroutine's frame and so
  // survive the suspension, while captures would go with the lambda object. The page comes as a
  // QPointer because it can be closed during the render.
  auto running = [](QPointer<ProfileImageEditor> self, QImage source, QRectF crop, bool cover,
                    QColor background) -> QCoro::Task<void> {
    QByteArray jpeg;
    QString failure;
    try {
      auto rendering = mavuSaveProfileImage(std::move(source), crop, cover, background);
      jpeg = co_await std::move(rendering);
    } catch (...) {
      // Each exception ends up as text here, so below an empty `failure` means success.
      failure = mavuFailureText(std::current_exception(),
                                QStringLiteral("Не удалось обработать изображение"));
    }
    // The page may be gone after the await; nothing of it may be touched before this check.
    if (!self) co_return;
    if (failure.isEmpty()) {
      Q_EMIT self->saved(jpeg);
      if (MavuPageStack* stack = MavuPageStack::of(self)) {
        stack->close(self);
        // Leaves the button busy while the page closes, so no second save can start. Without a
        // page stack the code falls through and makes the button usable again.
        co_return;
      }
    } else {
      MavuSnackBar::show(self, failure);
    }
    self->setProcessing(false);
  }(QPointer<ProfileImageEditor>(this), source, crop, _cover,
                                       MavuProfileImageFrameView::background());
  mavuLaunch(this, std::move(running), "Profile image save");
}
