/*
 * Shows the page of one film, series or episode and starts the player from it. The constructor
 * makes the fixed widgets once and starts loading; each change of the title runs rebuild(), which
 * refills them in a set order, while changes in the watch history redo just the seasons and the
 * play buttons. The chosen tab and season are kept as plain numbers, so they outlive the widgets
 * that showed them. Most rebuild steps read the title's detail without a test, so they may run
 * only once it is there. Leaving, playing and opening other titles go out through the callbacks in
 * _actions.
 */
#include "screens/cinema/movie_detail_screen.h"

#include <QtCore/QPointer>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "base/mavu_launch.h"
#include "screens/cinema/cinema_cast.h"
#include "screens/cinema/cinema_comments.h"
#include "screens/cinema/cinema_frame_gallery.h"
#include "screens/cinema/cinema_motion.h"
#include "screens/cinema/cinema_picture.h"
#include "services/appearance/mavu_image_loader.h"
#include "services/cinema/mavu_cinema_actor.h"
#include "services/cinema/mavu_cinema_comment_state.h"
#include "services/cinema/mavu_cinema_frames.h"
#include "services/cinema/mavu_cinema_library.h"
#include "services/cinema/mavu_cinema_pictures.h"
#include "services/cinema/mavu_cinema_title.h"
#include "services/feed/mavu_shared_translation.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_json.h"
#include "services/session/mavu_services.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_clamped_label.h"
#include "widgets/common/mavu_error_view.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_tabs.h"

namespace {

// Server texts are shown as they are: rich text would fetch what they name.
QLabel* namedPlainLabel(QWidget* parent, const char* name, const QString& text = {}) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

// A size or weight of 0 is left out, so the label keeps its own: a size of 15 alone gives a colour
// and "font-size: 15px;". The colour's name carries no alpha.
QString styled(const QColor& color, int size = 0, int weight = 0) {
  QString sheet = QStringLiteral("color: %1;").arg(color.name());
  if (size > 0) sheet += QStringLiteral(" font-size: %1px;").arg(size);
  if (weight > 0) sheet += QStringLiteral(" font-weight: %1;").arg(weight);
  return sheet;
}

// Out of the tree at once (lookups no longer find it), deleted once the
// event that may have come from it is over.
void discard(QWidget* widget) {
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}

// Empties a holder but leaves its layout in place, so that column() can use it again. The items go
// first, with nested layouts opened one level deep, then any child that stood in no layout.
void discardContents(QWidget* holder) {
  if (QLayout* layout = holder->layout()) {
    while (QLayoutItem* item = layout->takeAt(0)) {
      if (QWidget* widget = item->widget()) discard(widget);
      if (QLayout* inner = item->layout()) {
        while (QLayoutItem* innerItem = inner->takeAt(0)) {
          if (QWidget* widget = innerItem->widget()) discard(widget);
          delete innerItem;
        }
      }
      // A nested layout is itself the item, so this deletes it too, once its own items are out.
      delete item;
    }
  }
  for (QWidget* child : holder->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) discard(child);
}

// Gives back the holder's vertical layout, or makes one without margins. The holder must not carry
// a layout of another kind, since Qt does not install a second one.
QVBoxLayout* column(QWidget* holder, int spacing = 10) {
  auto* layout = qobject_cast<QVBoxLayout*>(holder->layout());
  if (!layout) {
    layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  layout->setSpacing(spacing);
  return layout;
}

// A poster over its caption, the shape of related titles and season cards.
class TitleTile : public QAbstractButton {
 public:
  TitleTile(const QString& caption, const QString& link, int width, int pictureHeight, int height,
            int decodeWidth, qreal radius, QWidget* parent)
      : QAbstractButton(parent), _pictureHeight(pictureHeight), _radius(radius) {
    setText(caption);
    setAccessibleName(caption);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(width, height);
    setCheckable(true);
    // Inset, so the selection ring around the picture stays visible.
    auto* picture = new CinemaPicture(this);
    picture->setGeometry(2, 2, width - 4, pictureHeight - 4);
    picture->setRadius(radius);
    picture->setLink(link, decodeWidth);
  }
  // Painting follows _selected and not the button's checked state, which a click toggles by
  // itself; the checked state is set along with it.
  void setSelected(bool selected) {
    _selected = selected;
    setChecked(selected);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = this->font();
    font.setPixelSize(13);
    font.setWeight(_selected ? QFont::ExtraBold : QFont::DemiBold);
    painter.setPen(MavuColors::text());
    cinemaPaintTwoLines(painter, QRect(2, _pictureHeight + 6, width() - 4, height()), text(), font,
                        1.2);
    // One pixel in, so the 2 pixel ring covers pixels 0 to 2 and ends where the picture begins.
    const QRectF frame = QRectF(0, 0, width(), _pictureHeight).adjusted(1, 1, -1, -1);
    if (_selected || hasFocus()) {
      painter.setPen(QPen(CinemaColors::accent(), 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(frame, _radius, _radius);
    }
  }

 private:
  int _pictureHeight;
  qreal _radius;
  bool _selected = false;
};

class EpisodeTile : public QAbstractButton {
 public:
  explicit EpisodeTile(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
  }
  // The tile is as large as the row laid out in it; without a layout the size is invalid, which Qt
  // reads as no preference.
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The row's contents are child widgets, so at rest the button has nothing to paint; it adds a
    // thick ring for focus and a thin one for the pointer.
    if (!hasFocus() && !underMouse()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(CinemaColors::accent(), hasFocus() ? 2 : 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
  }
};

enum class Tab { about, information, episodes, frames, comments };

// The order here is the order of the tab bar, and _tab is an index into it. An index means
// different tabs for different kinds: 2 is the episodes of a series but the frames of a film.
// showEpisodes() counts on the former.
QList<std::pair<Tab, QString>> tabsFor(MavuCinemaKind kind) {
  switch (kind) {
    case MavuCinemaKind::series:
      return {{Tab::about, QString::fromUtf8("О сериале")},
              {Tab::information, QString::fromUtf8("Информация")},
              {Tab::episodes, QString::fromUtf8("Серии")},
              {Tab::frames, QString::fromUtf8("Кадры")},
              {Tab::comments, QString::fromUtf8("Комментарии")}};
    case MavuCinemaKind::episode:
      return {{Tab::about, QString::fromUtf8("О серии")},
              {Tab::information, QString::fromUtf8("Информация")},
              {Tab::frames, QString::fromUtf8("Кадры")}};
    case MavuCinemaKind::film:
      break;
  }
  return {{Tab::about, QString::fromUtf8("О фильме")},
          {Tab::information, QString::fromUtf8("Информация")},
          {Tab::frames, QString::fromUtf8("Кадры")},
          {Tab::comments, QString::fromUtf8("Комментарии")}};
}

}  // namespace

MovieDetailScreen::MovieDetailScreen(std::shared_ptr<MavuServices> services, qint64 movieId,
                                     MavuMovieDetailActions actions, MavuMovieDetailOptions options,
                                     QWidget* parent)
    : QWidget(parent),
      _services(std::move(services)),
      _title(std::make_unique<MavuCinemaTitle>(MavuCinemaOperations(_services->api()), movieId,
                                               _services->api().siteName())),
      _actions(std::move(actions)),
      _options(std::move(options)) {
  setObjectName(QStringLiteral("movieDetail"));
  setFocusPolicy(Qt::StrongFocus);
  // Without a tag from the caller one is made from the id: title 42 gets "cinema-detail-42".
  if (_options.heroTag.isEmpty())
    _options.heroTag = QStringLiteral("cinema-detail-") + QString::number(movieId);
  MavuCinemaLibrary& library = MavuCinemaLibrary::of(*_services);
  // Watching together leaves _history null, so no progress is looked up and the page offers no
  // resuming, neither on the play button nor in the episode rows.
  if (!_options.watchTogether) _history = library.history();
  _list = library.list();

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  _bar = new MavuAppBar(QString::fromUtf8("Кино"), this);
  _bar->setBackVisible(true);
  connect(_bar, &MavuAppBar::back, this, [this] {
    if (_actions.close) _actions.close();
  });
  _saved = _bar->addAction(QStringLiteral("bookmark_border"), QString::fromUtf8("В мой список"));
  _saved->setObjectName(QStringLiteral("movieSaved"));
  connect(_saved, &MavuIconButton::clicked, this, &MovieDetailScreen::changeSaved);
  _copy = _bar->addAction(QStringLiteral("share"), QString::fromUtf8("Копировать ссылку"));
  _copy->setObjectName(QStringLiteral("movieCopyLink"));
  connect(_copy, &MavuIconButton::clicked, this, &MovieDetailScreen::copyLink);
  page->addWidget(_bar);

  _progress = new MavuCircularProgress(36, this);
  page->addWidget(_progress, 0, Qt::AlignHCenter);
  _error = new ErrorView(QString(), this);
  connect(_error, &ErrorView::retry, this,
          [this] { mavuLaunch(this, _title->load(), "title retry"); });
  page->addWidget(_error);

  _scroll = new QScrollArea(this);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setWidgetResizable(true);
  _scroll->setFocusPolicy(Qt::NoFocus);
  // The scroll area stretches its widget to the full width, so the body with its limit of 1040
  // sits one level further in, centred by this wrapper.
  auto* centring = new QWidget(_scroll);
  auto* centre = new QHBoxLayout(centring);
  centre->setContentsMargins(0, 0, 0, 0);
  _body = new QWidget(centring);
  _body->setMaximumWidth(1040);
  centre->addWidget(_body);
  auto* body = new QVBoxLayout(_body);
  body->setContentsMargins(0, 0, 0, 30);
  body->setSpacing(10);
  _cover = new CinemaPicture(_body);
  _cover->setObjectName(QStringLiteral("movieCover"));
  _cover->setAccessibleName(_options.heroTag);
  body->addWidget(_cover);

  // Everything under the cover, as one block that enters after it.
  _block = new QWidget(_body);
  _block->setObjectName(QStringLiteral("movieContent"));
  auto* content = new QVBoxLayout(_block);
  content->setContentsMargins(20, 0, 20, 0);
  content->setSpacing(10);
  _kind = namedPlainLabel(_body, "movieKind");
  content->addWidget(_kind);
  _logo = namedPlainLabel(_body, "movieLogo");
  _logo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  _logo->hide();
  content->addWidget(_logo);
  _name = namedPlainLabel(_body, "movieTitle");
  _name->setWordWrap(true);
  content->addWidget(_name);
  _chipRow = new QWidget(_body);
  _chipRow->setObjectName(QStringLiteral("movieChips"));
  new MavuFlowLayout(_chipRow, 8);
  content->addWidget(_chipRow);
  // The one chip that is kept; rebuildDetail() takes it out of the row and puts it back, while the
  // others are made anew.
  _year = namedPlainLabel(_chipRow, "movieYear");
  _genres = namedPlainLabel(_body, "movieGenres");
  _genres->setWordWrap(true);
  content->addWidget(_genres);
  _tabs = new MavuTabs(QString::fromUtf8("Разделы"), _body);
  _tabs->setObjectName(QStringLiteral("movieTabs"));
  _tabs->setExpanding(false);
  _tabs->setUsesScrollButtons(true);
  _tabs->setFocusPolicy(Qt::StrongFocus);
  connect(_tabs, &QTabBar::tabBarClicked, this, [this](int index) {
    // The index is -1 for a click beside the tabs.
    if (index >= 0) selectTab(index);
  });
  connect(_tabs, &QTabBar::currentChanged, this, [this](int index) {
    // Catches changes made without a click, such as by keyboard. A click has already passed
    // through selectTab() by then, and the comparison drops the repeat.
    if (index >= 0 && index != shownTab()) selectTab(index);
  });
  content->addWidget(_tabs);
  auto* divider = new QFrame(_body);
  divider->setObjectName(QStringLiteral("movieDivider"));
  divider->setFixedHeight(1);
  content->addWidget(divider);

  _about = new QWidget(_body);
  _about->setObjectName(QStringLiteral("movieTab_about"));
  content->addWidget(_about);
  _information = new QWidget(_body);
  _information->setObjectName(QStringLiteral("movieTab_information"));
  content->addWidget(_information);
  _episodes = new QWidget(_body);
  _episodes->setObjectName(QStringLiteral("movieTab_episodes"));
  content->addWidget(_episodes);
  _frames = new CinemaFrameGallery(_body);
  content->addWidget(_frames);
  _commentsHolder = new QWidget(_body);
  _commentsHolder->setObjectName(QStringLiteral("movieTab_comments"));
  _commentsSlot = column(_commentsHolder);
  content->addWidget(_commentsHolder);

  // The about tab's fixed parts; the rest is rebuilt with the detail.
  auto* about = column(_about);
  _description = new MavuClampedLabel(_about);
  _description->setObjectName(QStringLiteral("movieDescription"));
  about->addWidget(_description);
  _expand = mavuTextButton();
  _expand->setParent(_about);
  _expand->setObjectName(QStringLiteral("movieDescriptionMore"));
  connect(_expand, &QPushButton::clicked, this, [this] {
    _descriptionExpanded = !_descriptionExpanded;
    rebuildAbout();
  });
  // The description and this button are the first two items of the column; rebuildAbout() keeps
  // exactly two and clears what follows, so nothing may be put before or between them.
  about->addWidget(_expand, 0, Qt::AlignLeft);

  body->addWidget(_block);
  body->addStretch(1);
  _scroll->setWidget(centring);
  page->addWidget(_scroll, 1);

  _actionsBar = new QFrame(this);
  _actionsBar->setObjectName(QStringLiteral("movieActions"));
  auto* bar = new QVBoxLayout(_actionsBar);
  bar->setContentsMargins(20, 10, 20, 12);
  bar->setSpacing(4);
  _play = new MavuButton(QString(), MavuButton::Kind::Filled, _actionsBar);
  _play->setObjectName(QStringLiteral("moviePlay"));
  bar->addWidget(_play);
  _playEpisode = namedPlainLabel(_actionsBar, "moviePlayEpisode");
  _playEpisode->setAlignment(Qt::AlignCenter);
  bar->addWidget(_playEpisode);
  _secondary = mavuTextButton();
  _secondary->setParent(_actionsBar);
  _secondary->setObjectName(QStringLiteral("moviePlaySecondary"));
  bar->addWidget(_secondary, 0, Qt::AlignHCenter);
  page->addWidget(_actionsBar);

  // Colours are written into the style sheets as values, so a theme change has to write them
  // again. This covers the fixed widgets; the rebuild() that follows it on a theme change covers
  // those made with the detail.
  const auto restyle = [this, divider] {
    _kind->setStyleSheet(styled(CinemaColors::accent(), 11, 900) +
                         QStringLiteral(" letter-spacing: 1.8px;"));
    _name->setStyleSheet(styled(MavuColors::text(), 31, 900));
    _genres->setStyleSheet(styled(CinemaColors::muted()));
    _description->setStyleSheet(styled(MavuColors::text(), 15));
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(MavuColors::outline().name()));
    _actionsBar->setStyleSheet(
        QStringLiteral("QFrame#movieActions { background: %1; border-top: 1px solid %2; }")
            .arg(MavuColors::background().name(), MavuColors::outline().name()));
    _playEpisode->setStyleSheet(styled(CinemaColors::muted(), 12));
  };
  restyle();
  mavuOnThemeChange(this, [this, restyle] {
    restyle();
    rebuild();
  });
  connect(_title.get(), &MavuCinemaTitle::changed, this, &MovieDetailScreen::rebuild);
  if (_history) {
    connect(_history.get(), &MavuCinemaStore::changed, this, [this] {
      // History may change before the title has loaded, and rebuildActions() reads the detail.
      if (!_title->detail()) return;
      rebuildSeasons();
      rebuildActions();
    });
  }
  if (_list)
    connect(_list.get(), &MavuCinemaStore::changed, this, &MovieDetailScreen::refreshSaved);
  // Puts the page into its state without detail before the load is started.
  rebuild();
  mavuLaunch(this, _title->load(), "title load");
}

MovieDetailScreen::~MovieDetailScreen() = default;

// Null when the page holds no history, as when watching together; seasonContent() passes it on
// when it picks the season.
const QList<MavuCinemaProgress>* MovieDetailScreen::historyItems() const {
  return _history ? &_history->items() : nullptr;
}

// Brings the page in line with the title. The order matters: rebuildAbout() makes the holder that
// rebuildSeasons() fills, and showTab() goes by the kind the tabs were built for.
void MovieDetailScreen::rebuild() {
  const MavuCinemaTitle& t = *_title;
  // A request in flight leaves the last outcome on screen.
  const bool shown = t.detail().has_value();
  _progress->setVisible(t.waiting());
  _error->setVisible(t.error().has_value());
  _error->setMessage(t.error().value_or(QString()));
  _scroll->setVisible(shown);
  _actionsBar->setVisible(shown);
  // The steps further down read the detail, so without one the page stops here, with its title
  // back in the bar and the two bar buttons hidden.
  if (!shown) {
    _bar->setTitle(QString::fromUtf8("Кино"));
    _saved->hide();
    _copy->hide();
    return;
  }
  _bar->setTitle(QString());
  // The cover, then the rest, come in once, with the first detail.
  if (!_entered) {
    _entered = true;
    CinemaEntrance::start(_cover, 0);
    CinemaEntrance::start(_block, 1, 0.02);
  }
  _copy->show();
  // Without a valid link the button stays in view but cannot be pressed.
  _copy->setEnabled(!t.validLink().isEmpty());
  rebuildDetail();
  rebuildTabs();
  rebuildAbout();
  rebuildInformation();
  rebuildSeasons();
  QPointer<MovieDetailScreen> self(this);
  std::function<void()> reload;
  // The gallery gets a way to reload only while no reload is running; during one it is handed an
  // empty function.
  if (!t.reloading()) {
    reload = [self] {
      const QPointer<MovieDetailScreen> page = self;
      if (page) mavuLaunch(page, page->_title->reload(), "title reload");
    };
  }
  _frames->setInputs(t.detail()->stills, t.seasons(), t.detail()->stillsStatus, std::move(reload));
  rebuildActions();
  refreshSaved();
  // Comes after the tabs are rebuilt, since a change of kind can leave the chosen index out of
  // range.
  showTab();
  // Widgets made during a rebuild join the end of the focus chain, so the order for the Tab key is
  // set again.
  mavuTabInReadingOrder(this);
}

// Fills the head of the page: kind, title or logo, chips and genres. Needs a loaded detail.
void MovieDetailScreen::rebuildDetail() {
  const MavuCinemaTitle& t = *_title;
  const MavuMovieDetail& detail = *t.detail();
  const MavuCinemaKind kind = t.kind();
  _kind->setText(kind == MavuCinemaKind::series    ? QString::fromUtf8("MAVU · СЕРИАЛ")
                 : kind == MavuCinemaKind::episode ? QString::fromUtf8("MAVU · СЕРИЯ")
                                                   : QString::fromUtf8("MAVU · ФИЛЬМ"));
  const QString title = t.title().isEmpty() ? QString::fromUtf8("Кино") : t.title();
  _name->setText(title);
  _cover->setLink(mavuCinemaPagePicture(detail.poster));

  // The logo stands for the title once its picture is there.
  const QString logo = detail.logo;
  _logo->setAccessibleName(title);
  // A rebuild with the same link keeps the logo as it is; otherwise each change of the title would
  // flash the text and ask for the picture again.
  if (logo != _logoLink) {
    _logoLink = logo;
    // The text title stands in until the new picture arrives, and stays if there is no link or the
    // picture fails.
    _logo->hide();
    _name->show();
    if (!logo.isEmpty()) {
      QPointer<MovieDetailScreen> self(this);
      MavuImageLoader::instance().request(
          QUrl(logo), MavuImageLoader::previewSide(720, devicePixelRatioF(), 1440), this,
          [self, logo](const QImage& image) {
            // The answer comes later: the page may be gone, the picture may have failed, or a
            // newer link may have replaced this one.
            if (!self || image.isNull() || self->_logoLink != logo) return;
            // Fits the logo into 300 by 76 logical pixels, scaled up for dense screens. At a ratio
            // of 2 the box is 600 by 152, so a picture of 1200 by 200 becomes 600 by 100 and is
            // shown as 300 by 50.
            QPixmap pixmap =
                QPixmap::fromImage(image.scaled(QSize(300, 76) * self->devicePixelRatioF(),
                                                Qt::KeepAspectRatio, Qt::SmoothTransformation));
            pixmap.setDevicePixelRatio(self->devicePixelRatioF());
            self->_logo->setPixmap(pixmap);
            self->_logo->show();
            self->_name->hide();
          });
    }
  }

  // Chips: year, duration (not for a series), seasons, the episode's place.
  auto* chips = _chipRow->layout();
  // The item of the year goes like the others, but its label is spared, since _year still points
  // to it.
  while (QLayoutItem* item = chips->takeAt(0)) {
    if (item->widget() && item->widget() != _year) discard(item->widget());
    delete item;
  }
  // Chips stand in the order of these calls. A value of 0 or less counts as unknown and gets no
  // chip.
  const auto chip = [&](QLabel* label, const QString& text) {
    label->setText(text);
    label->setStyleSheet(
        QStringLiteral("color: %1; background: %2; border-radius: 12px; padding: 4px 10px;")
            .arg(MavuColors::text().name(), CinemaColors::control().name()));
    chips->addWidget(label);
    label->show();
  };
  const qint64 year = detail.year;
  _year->setVisible(year > 0);
  if (year > 0) chip(_year, QString::number(year));
  const qint64 duration = detail.duration;
  if (kind != MavuCinemaKind::series && duration > 0)
    chip(namedPlainLabel(_chipRow, "movieChip"), mavuCinemaDurationText(duration));
  const qsizetype seasons = t.seasons().size();
  if (kind == MavuCinemaKind::series && seasons > 0)
    chip(namedPlainLabel(_chipRow, "movieChip"),
         QString::fromUtf8("Сезонов: ") + QString::number(seasons));
  const qint64 episode = detail.episodeNumber;
  // Season 2, episode 5 reads "2 сезон · 5 серия".
  if (kind == MavuCinemaKind::episode && episode > 0) {
    const qint64 season = detail.seasonNumber;
    chip(namedPlainLabel(_chipRow, "movieChip"),
         QString::number(season) + QString::fromUtf8(" сезон · ") + QString::number(episode) +
             QString::fromUtf8(" серия"));
  }
  // Hidden when empty, so that the column leaves no gap for it.
  _chipRow->setVisible(chips->count() > 0);
  const QStringList genres = t.genres();
  _genres->setVisible(!genres.isEmpty());
  _genres->setText(genres.join(QStringLiteral(" · ")));
}

// Reuses the tabs by position: surplus ones go from the end, the rest are renamed or added. From a
// series to a film, the fifth tab goes and the other four get new texts where needed.
void MovieDetailScreen::rebuildTabs() {
  const auto tabs = tabsFor(_title->kind());
  // Removing or adding tabs can change the current one, and the signal would reach selectTab() and
  // overwrite the user's choice in _tab.
  const QSignalBlocker blocker(_tabs);
  while (_tabs->count() > tabs.size()) _tabs->removeTab(_tabs->count() - 1);
  for (int i = 0; i < tabs.size(); ++i) {
    if (i < _tabs->count()) {
      _tabs->setTabText(i, tabs.at(i).second);
    } else {
      _tabs->addTab(tabs.at(i).second);
    }
  }
  _tabs->setCurrentIndex(shownTab());
  // A tab bar changed while not visible skips this, and its layout keeps the
  // empty bar's height.
  _tabs->updateGeometry();
}

// Falls back to the first tab without touching _tab. With 4 chosen on a series, a film with its
// four tabs shows tab 0; were the kind a series again, the choice would be back.
int MovieDetailScreen::shownTab() const { return _tab < tabsFor(_title->kind()).size() ? _tab : 0; }

void MovieDetailScreen::selectTab(int index) {
  // Stored first, because shownTab() and showTab() read it.
  _tab = index;
  // Without this, setting the index would come back here through currentChanged.
  const QSignalBlocker blocker(_tabs);
  _tabs->setCurrentIndex(shownTab());
  showTab();
}

// Shows the one part that belongs to the current tab. The tab is looked up by its meaning, not its
// index, since the indices differ between kinds.
void MovieDetailScreen::showTab() {
  const Tab tab = tabsFor(_title->kind()).at(shownTab()).first;
  _about->setVisible(tab == Tab::about);
  _information->setVisible(tab == Tab::information);
  _episodes->setVisible(tab == Tab::episodes);
  _frames->setVisible(tab == Tab::frames);
  _commentsHolder->setVisible(tab == Tab::comments);
  // The comments are made when their tab is first opened and kept from then on, so later rebuilds
  // and tab changes leave them as they are.
  if (tab == Tab::comments && !_comments) {
    _comments = new CinemaComments(std::make_unique<MavuCinemaCommentState>(
                                       MavuCinemaOperations(_services->api()), _title->movieId()),
                                   mavuSharedTranslation(*_services), _commentsHolder);
    _commentsSlot->addWidget(_comments);
    mavuTabInReadingOrder(this);
  }
}

// Refills the fixed description and its button, then makes the rest of the tab anew: the cast, the
// seasons header of a series and the related titles, each left out when there is nothing to show.
void MovieDetailScreen::rebuildAbout() {
  const MavuCinemaTitle& t = *_title;
  const MavuMovieDetail& detail = *t.detail();
  const QString& description = detail.description;
  // The member is declared with a wider type; the constructor put a clamped label there, which
  // makes the cast valid.
  auto* label = static_cast<MavuClampedLabel*>(_description);
  if (description.isEmpty()) {
    label->setFullText(QString::fromUtf8("Описание скоро появится"), 0);
    label->setStyleSheet(styled(CinemaColors::muted(), 15));
  } else {
    // 0 sets no limit on the lines; folded, the text stops after five.
    label->setFullText(description, _descriptionExpanded ? 0 : 5);
    label->setStyleSheet(styled(MavuColors::text(), 15));
  }
  // Decided by the number of characters and not by lines: 280 gets no button, 281 does.
  _expand->setVisible(description.size() > 280);
  _expand->setText(_descriptionExpanded ? QString::fromUtf8("Свернуть описание")
                                        : QString::fromUtf8("Полное описание"));

  // The rebuilt parts follow the description and its button.
  QVBoxLayout* about = column(_about);
  // Index 2 each time, because the items behind it move up as one is taken out.
  while (about->count() > 2) {
    QLayoutItem* item = about->takeAt(2);
    if (item->widget()) discard(item->widget());
    delete item;
  }
  // These pointed at widgets just discarded. For a title that is no series the last two stay null,
  // which rebuildSeasons() and episodeRows() test for.
  _cast = nullptr;
  _allEpisodes = nullptr;
  _aboutSeasons = nullptr;
  const QList<MavuCinemaActor>& actors = detail.actors;
  if (!actors.isEmpty()) {
    QPointer<MovieDetailScreen> self(this);
    _cast = new CinemaCast(
        actors,
        [self](const QString& name) {
          // The guarded pointer is tested because the callback belongs to the cast widget and not
          // to a connection that ends with the page.
          if (self && self->_actions.searchActor) self->_actions.searchActor(name);
        },
        _about);
    about->addWidget(_cast);
  }
  if (t.kind() == MavuCinemaKind::series) {
    auto* header = new QWidget(_about);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 8, 0, 0);
    auto* heading =
        namedPlainLabel(header, "movieSeasonsHeading", QString::fromUtf8("Сезоны и серии"));
    heading->setStyleSheet(styled(MavuColors::text(), 19, 800));
    row->addWidget(heading, 1);
    _allEpisodes = mavuTextButton(QString::fromUtf8("Все серии"));
    _allEpisodes->setParent(header);
    _allEpisodes->setObjectName(QStringLiteral("movieAllEpisodes"));
    connect(_allEpisodes, &QPushButton::clicked, this, &MovieDetailScreen::showEpisodes);
    row->addWidget(_allEpisodes);
    about->addWidget(header);
    // Left empty here; within rebuild() the call of rebuildSeasons() fills it.
    _aboutSeasons = new QWidget(_about);
    _aboutSeasons->setObjectName(QStringLiteral("movieAboutSeasons"));
    about->addWidget(_aboutSeasons);
  }
  const QList<MavuMovieRelated>& related = detail.related;
  if (!related.isEmpty()) {
    auto* heading = namedPlainLabel(_about, "movieRelatedHeading", QString::fromUtf8("Похожее"));
    heading->setStyleSheet(styled(MavuColors::text(), 19, 800));
    about->addWidget(heading);
    auto* scroll = new QScrollArea(_about);
    scroll->setObjectName(QStringLiteral("movieRelated"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // 216 is the height given to the tiles below, and 12 more are left under them; the two heights
    // have to change together.
    scroll->setFixedHeight(216 + 12);
    auto* strip = new QWidget(scroll);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    for (const MavuMovieRelated& record : related) {
      auto* tile = new TitleTile(record.title.isEmpty() ? QString::fromUtf8("Кино") : record.title,
                                 mavuCinemaPagePicture(record.poster), 118, 170, 216, 0, 13, strip);
      tile->setObjectName(QStringLiteral("movieRelatedTile"));
      // Copied, since the record belongs to a detail that a reload may replace while the tile
      // still stands.
      const qint64 id = record.id;
      connect(tile, &QAbstractButton::clicked, this, [this, id] {
        // A related title without a positive id keeps its tile, but a click does nothing.
        if (id > 0 && _actions.openTitle) _actions.openTitle(id);
      });
      row->addWidget(tile);
    }
    row->addStretch(1);
    scroll->setWidget(strip);
    about->addWidget(scroll);
  }
}

// Builds the table of facts from nothing each time. Facts that are missing, or 0, get no row, so
// the number of rows varies from title to title.
void MovieDetailScreen::rebuildInformation() {
  const MavuCinemaTitle& t = *_title;
  const MavuMovieDetail& detail = *t.detail();
  discardContents(_information);
  // A grid does not give back rows it once had, and Qt will not install a second layout beside an
  // old one; so the old grid goes and numbering starts afresh.
  delete _information->layout();
  auto* grid = new QGridLayout(_information);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(10);
  grid->setColumnStretch(0, 2);
  grid->setColumnStretch(1, 3);
  const auto row = [&](const QString& label, const QString& value) {
    // A new grid already reports one row, so the first fact lands in row 1 and row 0 stays empty;
    // informationRows() skips it.
    const int at = grid->rowCount();
    auto* caption = namedPlainLabel(_information, "movieInfoLabel", label);
    caption->setStyleSheet(styled(CinemaColors::muted()));
    auto* shown = namedPlainLabel(_information, "movieInfoValue", value);
    shown->setWordWrap(true);
    shown->setStyleSheet(styled(MavuColors::text()));
    grid->addWidget(caption, at, 0, Qt::AlignTop);
    grid->addWidget(shown, at, 1, Qt::AlignTop);
  };
  const MavuCinemaKind kind = t.kind();
  row(QString::fromUtf8("Тип"), kind == MavuCinemaKind::series ? QString::fromUtf8("Сериал")
                                : kind == MavuCinemaKind::episode
                                    ? QString::fromUtf8("Эпизод сериала")
                                    : QString::fromUtf8("Фильм"));
  if (detail.year > 0) row(QString::fromUtf8("Год"), QString::number(detail.year));
  const qint64 duration = detail.duration;
  if (duration > 0) row(QString::fromUtf8("Длительность"), mavuCinemaDurationText(duration));
  const QStringList genres = t.genres();
  if (!genres.isEmpty()) row(QString::fromUtf8("Жанры"), genres.join(QStringLiteral(", ")));
  QStringList names;
  for (const MavuCinemaActor& actor : detail.actors) names.append(actor.name);
  if (!names.isEmpty()) row(QString::fromUtf8("В ролях"), names.join(QStringLiteral(", ")));
  // The number decides whether the row appears; what is shown is the text that came along with it.
  if (detail.views > 0) row(QString::fromUtf8("Просмотры"), detail.viewsText);
}

// Reads the table back from the widgets, so it gives what is on screen. Both cells are cast to
// labels, which holds as long as rebuildInformation() puts nothing else into the grid.
QList<std::pair<QString, QString>> MovieDetailScreen::informationRows() const {
  QList<std::pair<QString, QString>> rows;
  auto* grid = qobject_cast<QGridLayout*>(_information->layout());
  if (!grid) return rows;
  for (int r = 0; r < grid->rowCount(); ++r) {
    QLayoutItem* label = grid->itemAtPosition(r, 0);
    QLayoutItem* value = grid->itemAtPosition(r, 1);
    // Passes over rows without both cells, such as the empty row 0.
    if (!label || !value) continue;
    rows.append({static_cast<QLabel*>(label->widget())->text(),
                 static_cast<QLabel*>(value->widget())->text()});
  }
  return rows;
}

// Redoes the seasons in both places, the preview in the about tab and the full tab. Runs with
// every rebuild, on each change in the history and when a season is picked, so that the two show
// the same season.
void MovieDetailScreen::rebuildSeasons() {
  if (_aboutSeasons) {
    discardContents(_aboutSeasons);
    column(_aboutSeasons)->addWidget(seasonContent(_aboutSeasons, true));
  }
  // Done for every kind, so that a title that turns out to be no series keeps no old episodes.
  discardContents(_episodes);
  if (_title->kind() == MavuCinemaKind::series)
    column(_episodes)->addWidget(seasonContent(_episodes, false));
  mavuTabInReadingOrder(this);
}

// Makes the seasons part in one of two shapes. The preview has a small poster with the season's
// name and at most two episodes; the full one has a strip of season cards and all the episodes of
// the chosen season. The caller puts the result into its layout.
QWidget* MovieDetailScreen::seasonContent(QWidget* parent, bool preview) {
  auto* holder = new QWidget(parent);
  auto* layout = column(holder, 8);
  const QList<MavuMovieSeason> seasons = _title->seasons();
  // Used in two cases: when there are no seasons at all, and when the chosen one has no episodes.
  const auto empty = [&] {
    auto* label =
        namedPlainLabel(holder, "movieSeriesEmpty", QString::fromUtf8("Серии пока не добавлены"));
    label->setStyleSheet(styled(CinemaColors::muted()));
    layout->addWidget(label);
  };
  if (seasons.isEmpty()) {
    empty();
    return holder;
  }
  // The season comes from the picked number and the history. The list is known not to be empty
  // here, which the access by index in the next line needs.
  const qsizetype s = MavuCinemaTitle::initialSeason(seasons, _season, historyItems());
  const MavuMovieSeason& season = seasons.at(s);
  const auto label = [](const MavuMovieSeason& record) {
    return record.title.isEmpty() ? QString::fromUtf8("Сезон ") + QString::number(record.number)
                                  : record.title;
  };
  if (preview) {
    const QString& poster = season.poster;
    // Without a poster the preview goes straight to the episodes, with no line for the season's
    // name.
    if (!poster.isEmpty()) {
      auto* row = new QHBoxLayout;
      auto* picture = new CinemaPicture(holder);
      picture->setFixedSize(30, 44);
      picture->setRadius(6);
      picture->setLink(mavuCinemaPagePicture(poster), 120);
      row->addWidget(picture);
      auto* name = namedPlainLabel(holder, "movieSeasonLabel", label(season));
      name->setStyleSheet(styled(MavuColors::text(), 15, 700));
      row->addWidget(name, 1);
      layout->addLayout(row);
    }
  } else {
    auto* scroll = new QScrollArea(holder);
    scroll->setObjectName(QStringLiteral("movieSeasonStrip"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // 152 is the height of the cards below, with 12 to spare beneath them; change both together.
    scroll->setFixedHeight(152 + 12);
    auto* strip = new QWidget(scroll);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (qsizetype i = 0; i < seasons.size(); ++i) {
      auto* card = new TitleTile(label(seasons.at(i)), mavuCinemaPagePicture(seasons.at(i).poster),
                                 94, 112, 152, 250, 10, strip);
      card->setObjectName(QStringLiteral("movieSeasonCard"));
      card->setSelected(i == s);
      const qint64 number = seasons.at(i).number;
      connect(card, &QAbstractButton::clicked, this, [this, number] {
        // Keeps the season's number and not its place in the list. The rebuild then removes the
        // very card that was clicked, which works because discard() puts off the deletion until
        // the click is over.
        _season = number;
        rebuildSeasons();
      });
      row->addWidget(card);
    }
    row->addStretch(1);
    scroll->setWidget(strip);
    layout->addWidget(scroll);
  }
  const QList<MavuMovieEpisode>& episodes = season.episodes;
  if (episodes.isEmpty()) empty();
  // With ten episodes the preview takes numbers 0 and 1 of the list, the full tab all ten.
  for (qsizetype i = 0; i < episodes.size() && (!preview || i < 2); ++i)
    layout->addWidget(episodeRow(episodes.at(i), holder));
  return holder;
}

// Makes one row that is a button as a whole and opens the episode's page. With a record in the
// history it also shows how far the episode was watched and carries a second button that goes
// straight to the player.
QWidget* MovieDetailScreen::episodeRow(const MavuMovieEpisode& episode, QWidget* parent) {
  auto* tile = new EpisodeTile(parent);
  tile->setObjectName(QStringLiteral("movieEpisode"));
  const qint64 id = episode.id;
  // Empty when there is no history to ask, so the row falls back to its plain form.
  const std::optional<MavuCinemaProgress> record =
      _history ? _history->item(id) : std::optional<MavuCinemaProgress>();
  auto* row = new QHBoxLayout(tile);
  row->setContentsMargins(6, 6, 6, 6);
  row->setSpacing(12);
  auto* still = new CinemaPicture(tile);
  still->setFixedSize(104, 59);
  still->setRadius(10);
  still->setPlayMark(0x55, 28);
  still->setLink(mavuCinemaPagePicture(episode.picture), 320);
  row->addWidget(still);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* number =
      namedPlainLabel(tile, "movieEpisodeNumber", episode.number + QString::fromUtf8(" серия"));
  number->setStyleSheet(styled(CinemaColors::accent(), 11, 900));
  texts->addWidget(number);
  auto* title =
      namedPlainLabel(tile, "movieEpisodeTitle",
                      episode.title.isEmpty() ? QString::fromUtf8("Серия") : episode.title);
  title->setWordWrap(true);
  title->setStyleSheet(styled(MavuColors::text(), 14, 700));
  texts->addWidget(title);
  const qint64 duration = episode.duration;
  if (record) {
    auto* watched =
        namedPlainLabel(tile, "movieEpisodeProgress",
                        QString::fromUtf8("Просмотрено до ") + mavuCinemaTime(record->position));
    watched->setStyleSheet(styled(CinemaColors::muted(), 12));
    texts->addWidget(watched);
    auto* bar = new QProgressBar(tile);
    bar->setRange(0, 1000);
    // A share of 0.4567 becomes 457 of 1000. The clamp matters because a progress bar ignores
    // values outside its range.
    bar->setValue(qRound(std::clamp(record->fraction(), 0.0, 1.0) * 1000));
    bar->setTextVisible(false);
    bar->setFixedHeight(3);
    // The length is shown only where there is no progress to show in its place.
    texts->addWidget(bar);
  } else if (duration > 0) {
    auto* length = namedPlainLabel(tile, "movieEpisodeDuration", mavuCinemaDurationText(duration));
    length->setStyleSheet(styled(CinemaColors::muted(), 12));
    texts->addWidget(length);
  }
  row->addLayout(texts, 1);
  if (record) {
    auto* resume = new MavuIconButton(QStringLiteral("play_circle"),
                                      QString::fromUtf8("Продолжить серию"), tile);
    resume->setObjectName(QStringLiteral("movieEpisodeResume"));
    resume->setColor(CinemaColors::accent());
    // Takes its own copy of the record, as the local one ends with this method and the history may
    // change before the click. The player gets the record's title, poster and id, not those of
    // this page.
    connect(resume, &MavuIconButton::clicked, this, [this, record = *record] {
      openPlayer(record.title, record.poster, record.episode, record.id, true);
    });
    row->addWidget(resume);
  }
  connect(tile, &QAbstractButton::clicked, this, [this, id] {
    if (id > 0 && _actions.openTitle) _actions.openTitle(id);
  });
  return tile;
}

// Finds the record to resume from. For a series it is the first one in the history's own order
// that belongs to any of its episodes; for a film or an episode it is the title's own record.
std::optional<MavuCinemaProgress> MovieDetailScreen::progress() const {
  if (!_history) return std::nullopt;
  if (_title->kind() == MavuCinemaKind::series) {
    const QSet<qint64> ids = _title->episodeIds();
    for (const MavuCinemaProgress& record : _history->items()) {
      if (ids.contains(record.id)) return record;
    }
    return std::nullopt;
  }
  return _history->item(_title->movieId());
}

// Sets up the bar at the bottom for one of three cases: a record to resume, a series without one,
// or a film or episode not yet started. Runs again whenever the title or the history changes.
void MovieDetailScreen::rebuildActions() {
  const MavuCinemaTitle& t = *_title;
  const bool series = t.kind() == MavuCinemaKind::series;
  const std::optional<MavuCinemaProgress> record = progress();
  const QString poster = t.detail()->poster;
  // Both buttons live on while their meaning changes. Without dropping the old connections each
  // rebuild would add another, and one click would act several times.
  _play->disconnect(this);
  _secondary->disconnect(this);
  // An earlier run may have disabled the button for a series without seasons.
  _play->setEnabled(true);
  if (record) {
    _play->setText(QString::fromUtf8("Продолжить с ") + mavuCinemaTime(record->position));
    _play->setIcon(mavuIcon(QStringLiteral("play_arrow"), Qt::white));
    connect(_play, &QPushButton::clicked, this, [this, record = *record] {
      openPlayer(record.title, record.poster, record.episode, record.id, true);
    });
  } else if (series) {
    _play->setText(QString::fromUtf8("Выбрать серию"));
    _play->setIcon(mavuIcon(QStringLiteral("video_library"), Qt::white));
    // With no seasons there is nothing to choose from.
    _play->setEnabled(!t.seasons().isEmpty());
    connect(_play, &QPushButton::clicked, this, &MovieDetailScreen::showEpisodes);
  } else {
    _play->setText(_options.watchTogether ? QString::fromUtf8("Смотреть вместе")
                                          : QString::fromUtf8("Смотреть"));
    _play->setIcon(mavuIcon(QStringLiteral("play_arrow"), Qt::white));
    connect(_play, &QPushButton::clicked, this, [this, poster] {
      openPlayer(_title->title(), poster, _title->episodeLabel(), _title->movieId(), true);
    });
  }
  // Names the episode that would be resumed, which the button's text, showing a time alone, leaves
  // open for a series.
  _playEpisode->setVisible(series && record && !record->episode.isEmpty());
  _playEpisode->setText(record ? record->episode : QString());
  // Shown only beside a button that resumes. For a series without a record the main button already
  // offers the choice of episodes, and this one would repeat it.
  _secondary->setVisible(record.has_value());
  if (series) {
    _secondary->setText(QString::fromUtf8("Выбрать серию"));
    _secondary->setIcon(mavuIcon(QStringLiteral("video_library"), CinemaColors::accent()));
    connect(_secondary, &QPushButton::clicked, this, &MovieDetailScreen::showEpisodes);
  } else {
    _secondary->setText(QString::fromUtf8("С начала"));
    _secondary->setIcon(mavuIcon(QStringLiteral("replay"), CinemaColors::accent()));
    connect(_secondary, &QPushButton::clicked, this, [this, poster] {
      // Same title as for a first start, but with resuming turned off, so the stored position is
      // not asked for.
      openPlayer(_title->title(), poster, _title->episodeLabel(), _title->movieId(), false);
    });
  }
}

// Gathers the request for the player; all the ways to play on this page end here. Does nothing if
// the owner gave no play callback.
void MovieDetailScreen::openPlayer(const QString& title, const QString& poster,
                                   const QString& episode, qint64 movieId, bool resume) {
  if (!_actions.play) return;
  CinemaPlayerRequest request;
  // A record without a positive id falls back to the title of this page.
  request.movieId = movieId > 0 ? movieId : _title->movieId();
  request.title = title;
  request.poster = poster;
  request.episode = episode;
  request.watchTogether = _options.watchTogether;
  request.inviteUserId = _options.inviteUserId;
  request.resumeFromHistory = resume;
  _actions.play(request);
}

void MovieDetailScreen::showEpisodes() {
  // The third tab holds the episodes only in the list for a series; the buttons that lead here are
  // offered for a series alone.
  selectTab(2);
  QPointer<MovieDetailScreen> self(this);
  // Waits for one turn of the event loop, so that the layout has taken in the changed tab before
  // positions and the scroll range are read.
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    QScrollBar* bar = self->_scroll->verticalScrollBar();
    // The tab row's place within the scrolled page, held to what the bar can reach: with the row
    // at 700 and a maximum of 500, the page scrolls to 500.
    const int target = std::clamp(self->_tabs->mapTo(self->_scroll->widget(), QPoint()).y(),
                                  bar->minimum(), bar->maximum());
    // The tab row's top meets the top of the view over 280 ms.
    if (!self->_episodesScroll) {
      // Made at first use and then used again; the page owns it.
      self->_episodesScroll = new QPropertyAnimation(bar, "value", self);
      self->_episodesScroll->setEasingCurve(QEasingCurve::OutCubic);
    }
    QPropertyAnimation* scroll = self->_episodesScroll;
    // Ends a run still under way, so that a second click starts from where the page now stands.
    scroll->stop();
    const int ms = int(cinemaDuration(kEpisodesScrollMs).count());
    // With no duration, or already in place, the value is set at once and no animation runs.
    if (ms == 0 || bar->value() == target) {
      bar->setValue(target);
      return;
    }
    scroll->setDuration(ms);
    scroll->setStartValue(bar->value());
    scroll->setEndValue(target);
    scroll->start();
  });
}

// Shows whether the title is in the user's list. The button is hidden for episodes, before the
// detail has come and for a title without a name.
void MovieDetailScreen::refreshSaved() {
  const MavuCinemaTitle& t = *_title;
  const bool available =
      _list && t.detail() && t.kind() != MavuCinemaKind::episode && !t.title().isEmpty();
  _saved->setVisible(available);
  if (!available) return;
  const bool saved = _list->contains(t.movieId());
  _saved->setIconName(saved ? QStringLiteral("bookmark") : QStringLiteral("bookmark_border"));
  _saved->setToolTip(saved ? QString::fromUtf8("Удалить из моего списка")
                           : QString::fromUtf8("В мой список"));
  _saved->setAccessibleName(_saved->toolTip());
  // Locked while the list loads and while a change of this page is under way; the list's own
  // change signal and the end of saving() bring it back here.
  _saved->setEnabled(!_list->loading() && !_saving);
}

void MovieDetailScreen::changeSaved() {
  // saving() reads the detail and the list without testing them, and a second change must not
  // start while one is running.
  if (_saving || !_list || !_title->detail()) return;
  mavuLaunch(this, saving(_list->contains(_title->movieId())), "my list change");
}

// Carries out one change of the list. The argument is the state before it: true removes the title,
// false adds it.
QCoro::Task<void> MovieDetailScreen::saving(bool saved) {
  _saving = true;
  refreshSaved();
  QPointer<MovieDetailScreen> self(this);
  // What the work needs is taken into locals before the wait, so the list and the id do not depend
  // on the page still being there.
  std::shared_ptr<MavuCinemaList> list = _list;
  const qint64 id = _title->movieId();
  std::optional<MavuMovieDetail> detail;
  // A copy of the detail, because a reload may replace the original meanwhile. When removing it
  // stays empty, and that picks the call below.
  if (!saved) detail = *_title->detail();
  QString notice = saved ? QString::fromUtf8("Удалено из «Моего списка»")
                         : QString::fromUtf8("Добавлено в «Мой список»");
  try {
    QCoro::Task<void> updating =
        detail ? list->save(id, std::move(*detail)) : list->update(id, std::nullopt);
    co_await std::move(updating);
  } catch (const std::exception&) {
    // A failure changes the message only; the lines below still release the button.
    notice = QString::fromUtf8("Не удалось обновить список");
  }
  // The page can be destroyed during the wait, so no member may be used before this test.
  if (!self) co_return;
  MavuSnackBar::show(this, notice);
  // Cleared before the refresh, which would otherwise leave the button locked.
  _saving = false;
  refreshSaved();
}

void MovieDetailScreen::copyLink() {
  const QString link = _title->validLink();
  if (link.isEmpty()) return;
  QGuiApplication::clipboard()->setText(link);
  MavuSnackBar::show(this, QString::fromUtf8("Ссылка скопирована"));
}

// Gives the texts of the chips as they stand in the row. Read from the layout and not from the
// children, so a hidden year label, which is then not in the layout, does not count.
QStringList MovieDetailScreen::chips() const {
  QStringList texts;
  QLayout* layout = _chipRow->layout();
  for (int i = 0; i < layout->count(); ++i) {
    if (auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget()))
      texts.append(label->text());
  }
  return texts;
}

// Found by object name. Replaced cards do not turn up, since discard() takes them out of the tree
// before they are deleted.
QList<QAbstractButton*> MovieDetailScreen::seasonCards() const {
  return _episodes->findChildren<QAbstractButton*>(QStringLiteral("movieSeasonCard"));
}

// Gives the rows of the full list while the episodes tab is open, and on any other tab those of
// the preview. For a title that is no series there is no preview, and the list is empty.
QList<QAbstractButton*> MovieDetailScreen::episodeRows() const {
  const Tab tab = tabsFor(_title->kind()).at(shownTab()).first;
  QWidget* holder = tab == Tab::episodes ? _episodes : _aboutSeasons;
  if (!holder) return {};
  return holder->findChildren<QAbstractButton*>(QStringLiteral("movieEpisode"));
}

QList<QAbstractButton*> MovieDetailScreen::relatedTiles() const {
  return _about->findChildren<QAbstractButton*>(QStringLiteral("movieRelatedTile"));
}

void MovieDetailScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Follows the width of the window, not of the page, within limits: 400 gives 376, 250 is raised
  // to 270 and 1000 is cut to 430.
  _cover->setFixedHeight(std::clamp(qRound(window()->width() * 0.94), 270, 430));
}

void MovieDetailScreen::keyPressEvent(QKeyEvent* event) {
  // Esc is the back button's: on a stack that knows nothing of the page it
  // would otherwise reach no one. Open sheets take it before it gets here.
  if (event->key() == Qt::Key_Escape && _actions.close) {
    _actions.close();
    return;
  }
  if (event->key() == Qt::Key_F5) {
    mavuLaunch(this, _title->reload(), "title reload");
    return;
  }
  // Keys not used here go to the base class, which passes them on to the parent.
  QWidget::keyPressEvent(event);
}
