/*
 * Draws a choice of profile header layouts as cards with small painted previews and keeps the
 * chosen one in the account. The page reads the stored id when it is built, and a click on a card
 * sends that card's id to be saved. Both requests are coroutines that set a busy flag, redraw
 * through refresh(), wait for the gateway, and then write the outcome back only if the page still
 * exists. The cards hold no logic of their own: refresh() pushes the selection into them from the
 * page's state, so a change to that state has to be followed by refresh().
 */
#include "screens/settings/mavu_profile_template_settings.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/settings/mavu_settings_rows.h"
#include "services/appearance/mavu_profile_template.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/session/mavu_services.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_card.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

// Gateway errors carry their own message, so they are picked out by type first. The cast works on
// a pointer, so an exception of another type gives null and falls through to what(), read as
// UTF-8.
QString failureText(const std::exception& error) {
  if (const auto* api = dynamic_cast<const MavuApiException*>(&error)) return api->message();
  return QString::fromUtf8(error.what());
}

}  // namespace

// The list is built once on first use and lives until the program ends, so callers may keep the
// reference. The ids are compared with the stored value and with the literals in the preview
// painter; renaming one here means changing it there too.
const QList<MavuProfileTemplateOption>& mavuProfileTemplateOptions() {
  static const QList<MavuProfileTemplateOption> options = {
      {QStringLiteral("classic"), QStringLiteral("Классический"),
       QStringLiteral("Обложка и аватар в привычной карточке"), 0xFF394A91, 0xFF7651C8},
      {QStringLiteral("wide_cover"), QStringLiteral("Большая обложка"),
       QStringLiteral("Больше пространства для фото профиля"), 0xFF255E75, 0xFF6352C9},
      {QStringLiteral("compact"), QStringLiteral("Компактный"),
       QStringLiteral("Низкая карточка — больше места публикациям"), 0xFF476C5A, 0xFF6150A8},
      {QStringLiteral("editorial"), QStringLiteral("Редакционный"),
       QStringLiteral("Мягкие формы и акцент на имени"), 0xFF8A4E73, 0xFF44335F},
  };
  return options;
}

void mavuPaintProfileTemplatePreview(QPainter& p, const QRectF& r,
                                     const MavuProfileTemplateOption& option) {
  // Offsets in pixels from the left and top edges of the preview, except `cover` and `avatar`,
  // which are a height and a diameter.
  struct Layer {
    qreal cover, avatar, avatarTop, nameLeft, nameTop;
  };
  // The base set serves "classic" and "editorial". In it the avatar spans 28 to 57 and overlaps
  // the lower 9 pixels of the 37 pixel cover; in "compact" the cover ends at 23 and the avatar
  // starts at 31, so they don't touch.
  Layer layer{37, 29, 28, 43, 36};
  if (option.id == QLatin1String("wide_cover")) layer = {48, 29, 34, 43, 36};
  if (option.id == QLatin1String("compact")) layer = {23, 25, 31, 39, 37};
  const qreal radius = option.id == QLatin1String("editorial") ? 20 : 14;
  // The clip, pen and brush set below must not leak: the card goes on to draw its text and icon
  // with the same painter, outside this rectangle.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(r, radius, radius);
  p.setClipPath(clip);
  QLinearGradient background(r.topLeft(), r.bottomRight());
  background.setColorAt(0, QColor::fromRgba(option.from));
  background.setColorAt(1, QColor::fromRgba(option.to));
  p.fillRect(r, background);
  const QRectF cover(r.left(), r.top(), r.width(), layer.cover);
  QLinearGradient band(cover.topLeft(), cover.bottomRight());
  // fromRgba keeps the alpha byte, which matters here: 0x66 is 102 of 255, about 40 percent,
  // fading to 0x22, about 13 percent, so the background gradient shows through the cover.
  band.setColorAt(0, QColor::fromRgba(0x667E7AFF));
  band.setColorAt(1, QColor::fromRgba(0x2248C7EA));
  p.fillRect(cover, band);
  const QRectF avatar(r.left() + 8, r.top() + layer.avatarTop, layer.avatar, layer.avatar);
  p.setPen(QPen(MavuColors::secondary(), 1.5));
  p.setBrush(MavuColors::card());
  p.drawEllipse(avatar);
  mavuPaintIcon(p, QRectF(avatar.center() - QPointF(8.5, 8.5), QSizeF(17, 17)),
                QStringLiteral("person"), MavuColors::secondary());
  p.setPen(Qt::NoPen);
  const qreal nameLeft = r.left() + layer.nameLeft;
  QPainterPath first;
  // The name bar stretches to 7 pixels before the right edge. For a 96 pixel preview with nameLeft
  // 43 that gives 96 - 7 - 43 = 46 pixels; the shorter line below keeps a fixed 28.
  first.addRoundedRect(QRectF(nameLeft, r.top() + layer.nameTop, r.right() - 7 - nameLeft, 5), 4,
                       4);
  p.fillPath(first, QColor(255, 255, 255, qRound(0.9 * 255)));
  QPainterPath second;
  second.addRoundedRect(QRectF(nameLeft, r.top() + layer.nameTop + 9, 28, 3), 4, 4);
  p.fillPath(second, QColor(255, 255, 255, qRound(0.54 * 255)));
  p.restore();
}

MavuProfileTemplateCard::MavuProfileTemplateCard(MavuProfileTemplateOption option, QWidget* parent)
    : QAbstractButton(parent), _option(std::move(option)) {
  // The template id becomes part of the object name, so each card can be found by name, such as
  // "profile-template-compact".
  setObjectName(QStringLiteral("profile-template-") + _option.id);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(_option.title);
  setAccessibleDescription(_option.description);
}

void MavuProfileTemplateCard::setState(bool selected, bool saving) {
  _selected = selected;
  _saving = saving;
  // The flags are plain fields that Qt knows nothing about, so the repaint has to be asked for.
  update();
}

// The vertical policy is Fixed, so 94 is the real height: the 70 pixel preview, 12 above it, 10
// below it and the 1 pixel inset on both sides.
QSize MavuProfileTemplateCard::sizeHint() const { return {320, 94}; }

void MavuProfileTemplateCard::keyPressEvent(QKeyEvent* event) {
  // A key reported as handled must not reach the base class as well; other keys, such as Space,
  // keep the normal button behaviour.
  if (mavuClickOnEnter(this, event)) return;
  QAbstractButton::keyPressEvent(event);
}

void MavuProfileTemplateCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  QPainterPath path;
  path.addRoundedRect(box, 20, 20);
  p.fillPath(path, MavuColors::card());
  if (_selected) p.fillPath(path, mavuWithOpacity(MavuColors::secondary(), 0.06));
  p.setPen(_selected ? QPen(MavuColors::secondary(), 1.7) : QPen(MavuColors::outline(), 1));
  // Set after the selection pen so that it replaces it: a focused card shows the focus outline
  // whether or not it is selected, and the tint and icon still tell the two apart.
  if (hasFocus()) p.setPen(QPen(MavuColors::primary(), 2.5));
  p.drawPath(path);
  const QRectF preview(box.left() + 12, box.top() + 12, 96, 70);
  mavuPaintProfileTemplatePreview(p, preview, _option);
  const qreal left = preview.right() + 12;
  // Leaves 12 pixels of margin and 26 for the 24 pixel icon and a small gap. At a width of 320 the
  // box ends at 319 and the text starts at 121, so the text gets 319 - 12 - 26 - 121 = 160 pixels.
  const qreal width = box.right() - 12 - 26 - left;
  QFont title = font();
  title.setPixelSize(15);
  title.setWeight(QFont::ExtraBold);
  p.setFont(title);
  p.setPen(MavuColors::text());
  p.drawText(QRectF(left, box.top() + 18, width, 20), Qt::AlignLeft, _option.title);
  QFont description = font();
  description.setPixelSize(11);
  p.setFont(description);
  p.setPen(MavuColors::muted());
  p.drawText(QRectF(left, box.top() + 40, width, 40), Qt::AlignLeft | Qt::TextWordWrap,
             _option.description);
  mavuPaintIcon(
      p, QRectF(box.right() - 12 - 24, box.center().y() - 12, 24, 24),
      _selected ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"),
      _selected ? MavuColors::secondary() : MavuColors::muted());
}

// Passes the largest int as the width limit, so the column fills the page. The order inside
// matters: the widget pointers have no initial value, and refresh() uses them all.
MavuProfileTemplateSettings::MavuProfileTemplateSettings(std::shared_ptr<MavuServices> services,
                                                         MavuSettingsNavigationRef navigation,
                                                         QWidget* parent)
    : MavuSettingsScaffold(QStringLiteral("Шаблоны профиля"), std::move(navigation),
                           std::numeric_limits<int>::max(), parent),
      _services(std::move(services)) {
  setObjectName(QStringLiteral("profileTemplateSettings"));
  QVBoxLayout* c = column();
  c->addWidget(new MavuSectionCaption(QStringLiteral("МАКЕТЫ ДИЗАЙНА")));
  auto* info = new MavuCard;
  auto* infoRow = new QHBoxLayout(info);
  infoRow->setContentsMargins(15, 15, 15, 15);
  auto* cloud = new QLabel;
  cloud->setFixedSize(22, 22);
  infoRow->addWidget(cloud, 0, Qt::AlignTop);
  infoRow->addWidget(
      mavuSettingsLabel(QStringLiteral("Выбранный макет хранится в базе аккаунта и применяется к "
                                       "вашему профилю на устройствах MAVU."),
                        12, QFont::Normal, false),
      1);
  c->addWidget(info);
  c->addSpacing(12);
  _progress = new MavuCircularProgress(36);
  c->addWidget(_progress, 0, Qt::AlignHCenter);
  for (const MavuProfileTemplateOption& option : mavuProfileTemplateOptions()) {
    auto* card = new MavuProfileTemplateCard(option);
    connect(card, &QAbstractButton::clicked, this, [this, card] { select(card->option().id); });
    _cards.append(card);
    c->addWidget(card);
    c->addSpacing(10);
  }
  _errorLabel = mavuMessageLabel();
  _errorLabel->setObjectName(QStringLiteral("templateError"));
  c->addWidget(_errorLabel);
  _retry = mavuTextButton(QStringLiteral("Повторить"));
  _retry->setObjectName(QStringLiteral("templateRetry"));
  connect(_retry, &QPushButton::clicked, this, &MavuProfileTemplateSettings::load);
  c->addWidget(_retry, 0, Qt::AlignLeft);
  _savingBar = new QProgressBar;
  // An empty range turns the bar into a busy indicator, as a save reports no progress.
  _savingBar->setRange(0, 0);
  _savingBar->setTextVisible(false);
  _savingBar->setFixedHeight(3);
  _savingBar->setStyleSheet(
      QStringLiteral("QProgressBar{border:none;background:transparent;}"
                     "QProgressBar::chunk{background:#946CFF;}"));
  c->addWidget(_savingBar);
  // Runs its function at once, so it has to come after the last widget refresh() touches has been
  // created.
  mavuSettingsOnTheme(this, [this, cloud] {
    cloud->setPixmap(
        mavuIcon(QStringLiteral("cloud_done"), MavuColors::secondary()).pixmap(22, 22));
    refresh();
  });
  mavuTabInReadingOrder(this);
  // Comes last because a QCoro task starts running at the call: read() reaches its first refresh()
  // before the constructor returns.
  load();
}

// Derives the whole visible state from the fields, so it can be called at any time. Cards are
// hidden while loading but come back after a failed load with the previous selection. An id that
// matches no option leaves every card unselected.
void MavuProfileTemplateSettings::refresh() {
  _progress->setVisible(_loading);
  for (MavuProfileTemplateCard* card : _cards) {
    card->setVisible(!_loading);
    card->setState(card->option().id == _selected, _saving);
  }
  mavuShowMessage(_errorLabel, _error.value_or(QString()));
  // The button shows after a failed load and after a failed save, but in both cases it runs
  // load(): it reads the stored template again and does not repeat the save.
  _retry->setVisible(_error.has_value());
  _retry->setEnabled(!_loading && !_saving);
  _retry->setIcon(mavuIcon(QStringLiteral("refresh"), MavuColors::primary()));
  _savingBar->setVisible(_saving);
}

void MavuProfileTemplateSettings::load() {
  // A read overlapping a save could bring back the older id and overwrite the new selection.
  if (_saving) return;
  mavuLaunch(this, read(), "Profile template");
}

void MavuProfileTemplateSettings::select(const QString& id) {
  // Allows one save at a time, and none before the running read has settled the selection.
  if (_saving || _loading) return;
  mavuLaunch(this, store(id), "Profile template save");
}

QCoro::Task<> MavuProfileTemplateSettings::read() {
  _loading = true;
  _error.reset();
  refresh();
  // The page can be destroyed while the coroutine is suspended. The guarded pointer detects that,
  // and the local shared pointer keeps the services alive until the request is over without going
  // through `this`.
  QPointer<MavuProfileTemplateSettings> self(this);
  std::shared_ptr<MavuServices> services = _services;
  std::optional<QString> result;
  std::optional<QString> failure;
  try {
    auto reading = MavuProfileTemplate::load(services->api());
    result = co_await std::move(reading);
  } catch (const std::exception& error) {
    failure = QStringLiteral("Не удалось загрузить шаблон: ") + failureText(error);
  }
  // From the await to this check only locals may be used; past it the members are valid again.
  if (!self) co_return;
  if (result) _selected = *result;
  _error = failure;
  // The state is settled and drawn before the signal goes out, so a slot sees the final selection
  // and error, and the coroutine touches no member afterwards.
  _loading = false;
  refresh();
  Q_EMIT loaded();
}

// Takes the id by value: the reference given to select() may be gone by the time the coroutine
// resumes.
QCoro::Task<> MavuProfileTemplateSettings::store(QString id) {
  _saving = true;
  _error.reset();
  refresh();
  QPointer<MavuProfileTemplateSettings> self(this);
  std::shared_ptr<MavuServices> services = _services;
  std::optional<QString> result;
  std::optional<QString> failure;
  try {
    // Publishes the echo in MavuProfileTemplate also when the page is gone.
    auto saving = MavuProfileTemplate::save(services->api(), std::move(id));
    result = co_await std::move(saving);
  } catch (const std::exception& error) {
    failure = QStringLiteral("Не удалось сохранить шаблон: ") + failureText(error);
  }
  if (!self) co_return;
  if (result) {
    // The selection moves only now, to the id the save returned. Until then, and after a failure,
    // the old card stays marked.
    _selected = *result;
    MavuSnackBar::show(this, QStringLiteral("Шаблон сохранён в аккаунте MAVU"));
  }
  _error = failure;
  _saving = false;
  refresh();
  Q_EMIT saved(result.has_value());
}
