/*
 * Implements three passive controls whose show() takes the whole state to display, so callers can
 * repeat it after any change. The mode picker and the examples also take a handler there; their
 * click connections are made once per chip and look up the stored handler at click time. An empty
 * handler disables the chips. The examples rebuild their chips only when the mode changes.
 */
#include "screens/video_studio/mavu_video_controls.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "widgets/common/mavu_card.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_flow_layout.h"

MavuVideoProgress::MavuVideoProgress(QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new MavuCard;
  outer->addWidget(card);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 12, 16, 12);
  _text = new QLabel;
  _text->setObjectName(QStringLiteral("stage"));
  _text->setTextFormat(Qt::PlainText);
  _text->setWordWrap(true);
  column->addWidget(_text);
  _bar = new QProgressBar;
  _bar->setObjectName(QStringLiteral("progressBar"));
  _bar->setAccessibleName(QStringLiteral("Прогресс создания видео"));
  _bar->setTextVisible(false);
  _bar->setFixedHeight(6);
  // The bar counts in thousandths, finer than the percentage in the text.
  _bar->setRange(0, 1000);
  column->addWidget(_bar);
}

// Progress is clamped to 0..1 first. While running, 0.256 gives "26%" in the text and 256 on the
// bar; without a value no percentage is added.
void MavuVideoProgress::show(const QString& stage, std::optional<double> progress, bool running) {
  QString text = QStringLiteral("✦ ") + stage;
  const bool known = progress.has_value();
  const double clamped = known ? std::clamp(*progress, 0.0, 1.0) : 0.0;
  if (running && known) text += u' ' + QString::number(std::lround(clamped * 100)) + u'%';
  _text->setText(text);
  // A finished or stopped stage keeps its text but loses the bar.
  _bar->setVisible(running);
  if (known) {
    // The range has to be restored, because an earlier call without progress may have left it at
    // 0..0.
    _bar->setRange(0, 1000);
    _bar->setValue(static_cast<int>(std::lround(clamped * 1000)));
  } else {
    // An empty range makes QProgressBar show its busy animation.
    _bar->setRange(0, 0);
  }
}

QString MavuVideoProgress::text() const { return _text->text(); }

MavuVideoModePicker::MavuVideoModePicker(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  _text = new MavuChip(QStringLiteral("По описанию"));
  _text->setObjectName(QStringLiteral("modeText"));
  _photo = new MavuChip(QStringLiteral("Оживить фото"));
  _photo->setObjectName(QStringLiteral("modePhoto"));
  for (MavuChip* chip : {_text, _photo}) {
    chip->setCheckable(true);
    row->addWidget(chip);
  }
  row->addStretch(1);
  // Connected to clicked and not toggled, since setChecked() in show() would otherwise call the
  // handler back.
  connect(_text, &QAbstractButton::clicked, this, [this] {
    if (_onChange) _onChange(false);
  });
  connect(_photo, &QAbstractButton::clicked, this, [this] {
    if (_onChange) _onChange(true);
  });
}

void MavuVideoModePicker::show(bool photoMode, std::function<void(bool)> onChange) {
  _onChange = std::move(onChange);
  // Both chips follow the one value, so each call leaves exactly one of them checked and undoes
  // the toggle a click made.
  _text->setChecked(!photoMode);
  _photo->setChecked(photoMode);
  _text->setEnabled(static_cast<bool>(_onChange));
  _photo->setEnabled(static_cast<bool>(_onChange));
}

MavuVideoExamples::MavuVideoExamples(QWidget* parent) : QWidget(parent) {
  // The parent argument installs the layout on this widget; show() reaches it again through
  // layout().
  new MavuFlowLayout(this, 8);
}

void MavuVideoExamples::show(bool photoMode, std::function<void(const QString&)> onChoose) {
  _onChoose = std::move(onChoose);
  // _shownMode is empty at first, so the first call builds the chips in either mode. Later calls
  // with the same mode keep them.
  if (_shownMode != photoMode) {
    _shownMode = photoMode;
    // Deleted at once and not with deleteLater(), so the search for chips at the end of this
    // method cannot find the old ones.
    for (QWidget* chip : findChildren<MavuChip*>(Qt::FindDirectChildrenOnly)) delete chip;
    static const std::pair<const char16_t*, const char16_t*> photoExamples[] = {
        {u"Плавный зум", u"Плавное приближение камеры, мягкий дневной свет."},
        {u"Движение ветра", u"Лёгкий ветер, спокойное естественное движение."}};
    static const std::pair<const char16_t*, const char16_t*> textExamples[] = {
        {u"Рассвет", u"Лодка плывёт по тихому озеру на рассвете, плавная камера."},
        {u"Ночной город", u"Огни ночного города отражаются в мокром асфальте."},
        {u"Крупный план", u"Красный шарик подпрыгивает на деревянном полу."}};
    const auto add = [this](const char16_t* title, const char16_t* prompt) {
      auto* chip = new MavuChip(QStringLiteral("+ ") + QString::fromUtf16(title), this);
      chip->setObjectName(QStringLiteral("example"));
      const QString text = QString::fromUtf16(prompt);
      connect(chip, &QAbstractButton::clicked, this, [this, text] {
        if (_onChoose) _onChoose(text);
      });
      layout()->addWidget(chip);
    };
    if (photoMode) {
      for (const auto& [title, prompt] : photoExamples) add(title, prompt);
    } else {
      for (const auto& [title, prompt] : textExamples) add(title, prompt);
    }
  }
  // Done on each call, as the handler can come or go without a change of mode.
  for (QWidget* chip : findChildren<MavuChip*>(Qt::FindDirectChildrenOnly))
    chip->setEnabled(static_cast<bool>(_onChoose));
}
