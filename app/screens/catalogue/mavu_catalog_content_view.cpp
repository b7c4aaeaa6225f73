/*
 * Shows one section of a catalogue entry and keeps it in step with the content state it owns. The
 * state's changed signal runs rebuild, which picks between the progress ring, a notice and the
 * items, and appends tiles for items beyond _built. The more button and the notice's retry both
 * launch the state's fetch, and its outcome comes back through the same signal. Photo and video
 * tiles load their own previews, while clicks on them go out through the MavuCatalogMediaActions
 * callbacks.
 */
#include "screens/catalogue/mavu_catalog_content_view.h"

#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/catalogue/mavu_catalog_controls.h"
#include "screens/catalogue/mavu_catalogue_texts.h"
#include "services/appearance/mavu_image_loader.h"
#include "services/catalogue/mavu_catalog_data.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_icons.h"

using namespace mavu::catalogue;

namespace {

// Icon and number share one label. The icon is only a glyph, so the accessible name spells the
// counter out, as in "Комментарии: 12"; an unknown icon name leaves just the number.
QWidget* counter(const QString& icon, qint64 number, const QString& label, QWidget* parent) {
  auto* box = new QLabel(parent);
  box->setTextFormat(Qt::PlainText);
  QString glyph;
  if (const auto code = MavuIcons::codepoint(icon)) glyph = QString::fromUcs4(&*code, 1);
  box->setText(glyph + QLatin1Char(' ') + QString::number(number));
  box->setAccessibleName(label + QStringLiteral(": ") + QString::number(number));
  box->setStyleSheet(
      QStringLiteral("background: #28243A; border-radius: 10px; padding: 4px 10px; "
                     "color: #E7E1F3;"));
  return box;
}

}  // namespace

// A height of 0 asks for a square tile whose height follows the width the layout gives it; another
// value, such as the 300 of a post's single photo, fixes the height.
MavuCatalogPhotoTile::MavuCatalogPhotoTile(const QString& link, const QString& siteHost, int height,
                                           QWidget* parent)
    : QAbstractButton(parent),
      _url(MavuCatalogData::sitePhotoUrl(link, siteHost)),
      _height(height) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(mavuCatalogueText(QStringLiteral("Фото")));
  QSizePolicy policy(QSizePolicy::Expanding, _height ? QSizePolicy::Fixed : QSizePolicy::Preferred);
  policy.setHeightForWidth(_height == 0);
  setSizePolicy(policy);
  if (_height) setFixedHeight(_height);
  // Without an accepted address nothing is requested: the tile is marked failed for paintEvent and
  // disabled, so its clicked signal does not fire.
  if (!_url) {
    setEnabled(false);
    _failed = true;
    return;
  }
  // Until this callback runs, _picture is null and _failed is false, which paintEvent shows as the
  // bare chip colour. A null picture turns that into the broken-image icon.
  mavuPreviewImage(this, *_url, 480, devicePixelRatioF(), [this](const QImage& picture) {
    _picture = picture;
    _failed = picture.isNull();
    update();
  });
}

QSize MavuCatalogPhotoTile::sizeHint() const { return {120, _height ? _height : 120}; }

void MavuCatalogPhotoTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kChip);
  if (!_picture.isNull()) {
    paintFilled(painter, rect(), _picture);
  } else if (_failed) {
    mavuPaintIcon(painter, QRectF(rect().center() - QPointF(16, 16), QSizeF(32, 32)),
                  QStringLiteral("broken_image_outlined"), kMutedText);
  }
  if (hasFocus()) {
    painter.setPen(QPen(kAccent, 3));
    // The pen is 3 wide and centred on the line, so an inset of 1.5 keeps the whole ring inside
    // the widget.
    painter.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
  }
}

// The tile only draws. The click and the address it opens are bound in videoTile, so a tile built
// elsewhere needs its own connection.
MavuCatalogVideoTile::MavuCatalogVideoTile(const QUrl& video, const QString& thumbnail,
                                           QWidget* parent)
    : QAbstractButton(parent) {
  Q_UNUSED(video);
  setFixedHeight(180);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(mavuCatalogueText(QStringLiteral("Видео")));
  // With a rejected thumbnail link, or a load that delivers a null picture, _thumbnail stays null
  // and the drawn cover remains; the video can still be opened.
  if (const std::optional<QUrl> link = MavuCatalogData::httpsUrl(thumbnail)) {
    mavuPreviewImage(this, *link, 640, devicePixelRatioF(), [this](const QImage& picture) {
      _thumbnail = picture;
      update();
    });
  }
}

void MavuCatalogVideoTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (_thumbnail.isNull()) {
    paintCoverFallback(painter, rect(), QString());
  } else {
    paintFilled(painter, rect(), _thumbnail);
  }
  const QRectF mark(rect().center() - QPointF(28, 28), QSizeF(56, 56));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 140));
  painter.drawEllipse(mark);
  mavuPaintIcon(painter, mark.adjusted(10, 10, -10, -10), QStringLiteral("play_arrow_rounded"),
                Qt::white);
  if (hasFocus()) {
    painter.setPen(QPen(kAccent, 3));
    // The translucent brush of the play disc has to be cleared, or drawRect could tint the whole
    // tile.
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
  }
}

// The state must not be null. _siteHost is read through _state because the parameter has already
// been moved from, which works only while _state is declared before _siteHost in the class.
MavuCatalogContentView::MavuCatalogContentView(std::unique_ptr<MavuCatalogContentState> state,
                                               MavuCatalogMediaActions actions, QWidget* parent)
    : QWidget(parent),
      _state(std::move(state)),
      _actions(std::move(actions)),
      _siteHost(_state->client().siteHost()) {
  _column = new QVBoxLayout(this);
  _column->setContentsMargins(16, 12, 16, 0);
  _column->setSpacing(12);
  _progress = new MavuCircularProgress(32, this);
  _column->addWidget(_progress, 0, Qt::AlignHCenter);
  _items = new QWidget(this);
  _column->addWidget(_items);
  _more = new QPushButton(this);
  _more->setStyleSheet(QStringLiteral(
      "QPushButton { color: #B99CFF; background: #1B1B2E; border: 2px solid #343047; "
      "border-radius: 12px; padding: 8px 16px; } QPushButton:focus { border-color: #8B5CF6; }"));
  connect(_more, &QPushButton::clicked, this,
          [this] { mavuLaunch(this, _state->fetch(), "catalogue section page"); });
  _column->addWidget(_more, 0, Qt::AlignHCenter);
  _message = new QLabel(this);
  _message->setTextFormat(Qt::PlainText);
  _message->setWordWrap(true);
  _message->setAlignment(Qt::AlignCenter);
  _message->setStyleSheet(QStringLiteral("color: #ADA9C2; font-size: 12px;"));
  _column->addWidget(_message);
  // Connecting and building once before start() means that a change signalled during the start
  // already finds a complete view. rebuild touches all the widgets created above, so it cannot run
  // earlier.
  connect(_state.get(), &MavuCatalogContentState::changed, this, &MavuCatalogContentView::rebuild);
  rebuild();
  _state->start();
}

MavuCatalogContentView::~MavuCatalogContentView() = default;

// Deleting the container takes its tiles and its layout along, so both layout pointers and the
// count must be reset with it; otherwise rebuild would add to a deleted layout or skip the first
// items.
void MavuCatalogContentView::clearItems() {
  delete _items;
  _items = new QWidget(this);
  // The index is exact only while no notice is at the top. With one there, the container lands
  // before the progress ring, which does not show because the two are never visible together.
  _column->insertWidget(1, _items);
  _itemColumn = nullptr;
  _grid = nullptr;
  _built = 0;
}

// An unusable link gives a notice without a retry button, as its callback is empty. Callers get a
// plain widget either way and need not tell the two apart.
QWidget* MavuCatalogContentView::videoTile(const QString& video, const QString& thumbnail,
                                           const MavuCatalogMediaActions& actions,
                                           QWidget* parent) {
  const std::optional<QUrl> link = MavuCatalogData::httpsUrl(video);
  if (!link) {
    return new MavuCatalogEmptyContent(
        mavuCatalogueText("Видео недоступно"),
        mavuCatalogueText("Сервер не передал защищённую ссылку на видео."), {}, parent);
  }
  auto* tile = new MavuCatalogVideoTile(*link, thumbnail, parent);
  const QUrl address = *link;
  // The actions and the address are captured by value, because the references passed in may be
  // gone by the time of a click.
  QObject::connect(tile, &QAbstractButton::clicked, tile, [actions, address] {
    if (actions.openVideo) actions.openVideo(address);
  });
  return tile;
}

// One photo fills the row, two stand side by side and more run in rows of three: the fifth of five
// has i = 4 and lands in row 1, column 1.
QWidget* MavuCatalogContentView::buildPhotos(const QStringList& links) {
  auto* box = new QWidget(_items);
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(4);
  const int columns = links.size() == 1 ? 1 : (links.size() == 2 ? 2 : 3);
  for (int i = 0; i < links.size(); ++i) {
    auto* tile = new MavuCatalogPhotoTile(links[i], _siteHost, links.size() == 1 ? 300 : 0, box);
    const QString link = links[i];
    // The action receives the link as the service gave it, not the address the tile resolved for
    // its preview.
    connect(tile, &QAbstractButton::clicked, this, [this, link] {
      if (_actions.openPhoto) _actions.openPhoto(link);
    });
    grid->addWidget(tile, i / columns, i % columns);
  }
  return box;
}

// Name, avatar and verified mark come from the entry, the rest from the post. Date, text, photos
// and video are left out when empty or unusable, so a card may be just its header and counters.
QWidget* MavuCatalogContentView::buildPost(const MavuCatalogItem& post) {
  const MavuCatalogEntry& entry = _state->entry();
  auto* card = new QFrame(_items);
  card->setObjectName(QStringLiteral("catalogPost"));
  card->setStyleSheet(
      QStringLiteral("#catalogPost { background: #1B1B2E; border: 1px solid "
                     "#343047; border-radius: 18px; } QLabel { color: white; }"));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(14, 14, 14, 12);
  auto* header = new QHBoxLayout;
  header->addWidget(new MavuAvatar(entry.title, entry.picture, 22, card));
  auto* names = new QVBoxLayout;
  auto* name = new QLabel(card);
  name->setTextFormat(Qt::PlainText);
  name->setText(entry.title + (entry.verified ? QStringLiteral(" ✓") : QString()));
  name->setStyleSheet(QStringLiteral("font-weight: 800;"));
  names->addWidget(name);
  const QString date = MavuCatalogData::postDate(post.createdAt);
  if (!date.isEmpty()) {
    auto* when = new QLabel(date, card);
    when->setTextFormat(Qt::PlainText);
    when->setStyleSheet(QStringLiteral("color: #ADA9C2; font-size: 11px;"));
    names->addWidget(when);
  }
  header->addLayout(names, 1);
  column->addLayout(header);
  if (!post.text.isEmpty()) {
    auto* body = new QLabel(post.text, card);
    // Plain text is set explicitly because a label's default format would render a post containing
    // markup as rich text.
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(body);
  }
  if (!post.photos.isEmpty()) column->addWidget(buildPhotos(post.photos));
  // The link is checked before the call, so a post without a usable video shows nothing here; in
  // the videos section the same item would get the unavailable notice.
  if (MavuCatalogData::httpsUrl(post.video)) {
    column->addWidget(videoTile(post.video, post.thumbnail, _actions, card));
  }
  auto* counters = new QHBoxLayout;
  counters->addWidget(counter(QStringLiteral("favorite_border_rounded"), post.likes,
                              mavuCatalogueText("Нравится"), card));
  counters->addWidget(counter(QStringLiteral("chat_bubble_outline_rounded"), post.comments,
                              mavuCatalogueText("Комментарии"), card));
  counters->addStretch(1);
  auto* more = new QLabel(card);
  more->setFont(MavuIcons::font(20));
  if (const auto glyph = MavuIcons::codepoint(QStringLiteral("more_horiz_rounded"))) {
    more->setText(QString::fromUcs4(&*glyph, 1));
  }
  more->setToolTip(mavuCatalogueText("Действия появятся после подключения авторизации API"));
  more->setEnabled(false);
  counters->addWidget(more);
  column->addLayout(counters);
  return card;
}

// Runs on each change of the state. The notice is made anew each time, while the items are kept
// and extended where possible.
void MavuCatalogContentView::rebuild() {
  const MavuCatalogContentState& s = *_state;
  const QString& section = s.section();
  _progress->setVisible(s.loading() && s.items().isEmpty());
  delete _notice;
  _notice = nullptr;
  const auto retry = [this] { mavuLaunch(this, _state->fetch(), "catalogue section retry"); };
  bool showItems = false;
  // The order of the cases matters. A first load shows only the progress ring. Once there are
  // items they stay visible, even when a later page fails with a message. A message without items
  // becomes the failure notice, and an unsupported section comes last.
  if (s.loading() && s.items().isEmpty()) {
  } else if (s.supported() && (!s.message() || !s.items().isEmpty())) {
    if (s.items().isEmpty()) {
      const QString message = section == QLatin1String("photos")
                                  ? mavuCatalogueText("Фотографии ещё не добавлены.")
                              : section == QLatin1String("videos")
                                  ? mavuCatalogueText("Видеозаписей пока нет.")
                                  : mavuCatalogueText("Здесь появятся записи страницы.");
      _notice = new MavuCatalogEmptyContent(mavuCatalogueText("Пока нет публикаций"), message,
                                            retry, this);
    } else {
      showItems = true;
    }
  } else if (s.supported()) {
    // Reaching this branch means the list is empty and a message is set, since the condition above
    // failed for a supported section; that is why the message can be dereferenced.
    _notice = new MavuCatalogEmptyContent(mavuCatalogueText("Не удалось загрузить"), *s.message(),
                                          retry, this);
  } else {
    const QString title =
        section == QLatin1String("photos") ? mavuCatalogueText("Фотографии появятся здесь")
        : section == QLatin1String("videos") ? mavuCatalogueText("Видео появятся здесь")
                                             : mavuCatalogueText("Записи страницы");
    _notice = new MavuCatalogEmptyContent(
        title, mavuCatalogueText("Серверный раздел публикаций и медиа пока не подключён."), retry,
        this);
  }
  if (_notice) _column->insertWidget(0, _notice);

  // A list shorter than what was built, say 10 items after 20, starts over. Only the sizes are
  // compared, so the state has to keep the items already shown in place and add new ones at the
  // end.
  if (!showItems || s.items().size() < _built) clearItems();
  _items->setVisible(showItems);
  if (showItems) {
    const bool photos = section == QLatin1String("photos");
    // A widget holds one layout, so the container gets either the grid or the column, made when
    // first needed. The section must therefore not switch between photos and another kind while
    // the container lives.
    if (photos && !_grid) {
      _grid = new QGridLayout(_items);
      _grid->setContentsMargins(0, 0, 0, 0);
      _grid->setSpacing(5);
    } else if (!photos && !_itemColumn) {
      _itemColumn = new QVBoxLayout(_items);
      _itemColumn->setContentsMargins(0, 0, 0, 0);
      _itemColumn->setSpacing(12);
    }
    // New pages are appended; the items above (and the focus) stay.
    for (qsizetype i = _built; i < s.items().size(); ++i) {
      const MavuCatalogItem& item = s.items().at(i);
      if (photos) {
        auto* tile = new MavuCatalogPhotoTile(item.url, _siteHost, 0, _items);
        const QString link = item.url;
        connect(tile, &QAbstractButton::clicked, this, [this, link] {
          if (_actions.openPhoto) _actions.openPhoto(link);
        });
        // The position comes from the index in the whole list, so a new page continues an
        // unfinished row: after 20 tiles, item 20 goes to row 6, column 2, beside 18 and 19.
        _grid->addWidget(tile, int(i / 3), int(i % 3));
      } else if (section == QLatin1String("videos")) {
        _itemColumn->addWidget(videoTile(item.url, item.thumbnail, _actions, _items));
      } else {
        _itemColumn->addWidget(buildPost(item));
      }
    }
    _built = int(s.items().size());
  }
  _more->setVisible(showItems && s.hasMore());
  // Disabled while a page is loading, so the button cannot launch a second fetch meanwhile.
  _more->setEnabled(!s.loading());
  _more->setText(s.loading() ? mavuCatalogueText("Загрузка...")
                             : mavuCatalogueText("Показать ещё"));
  // This line carries a message only below visible items; with an empty list the notice above has
  // already shown it.
  _message->setVisible(showItems && s.message().has_value());
  _message->setText(s.message().value_or(QString()));
}
