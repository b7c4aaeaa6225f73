#include "screens/cinema/movie_detail_screen.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "l10n/mavu_text.h"
#include "screens/cinema/cinema_frame_gallery.h"
#include "services/cinema/mavu_cinema_actor.h"
#include "services/cinema/mavu_cinema_frames.h"
#include "services/cinema/mavu_cinema_title.h"
#include "services/session/mavu_services.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_error_view.h"
#include "widgets/common/mavu_form_widgets.h"

namespace {

// Server texts are shown as they are: rich text would fetch what they name.
QLabel* plainLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

}  // namespace

MovieDetailScreen::MovieDetailScreen(std::shared_ptr<MavuServices> services, qint64 movieId,
                                     MavuMovieDetailActions actions, QWidget* parent)
    : QWidget(parent),
      _services(std::move(services)),
      _title(std::make_unique<MavuCinemaTitle>(MavuCinemaOperations(_services->api()), movieId,
                                               _services->api().siteName())),
      _actions(std::move(actions)) {
  setObjectName(QStringLiteral("movieDetail"));
  setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  _bar = new MavuAppBar(QString(), this);
  _bar->setBackVisible(true);
  connect(_bar, &MavuAppBar::back, this, [this] { _actions.close(); });
  column->addWidget(_bar);

  _progress = new MavuCircularProgress(36, this);
  column->addWidget(_progress, 0, Qt::AlignHCenter);
  _error = new ErrorView(QString(), this);
  connect(_error, &ErrorView::retry, this,
          [this] { mavuLaunch(this, _title->reload(), "title reload"); });
  column->addWidget(_error);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setFocusPolicy(Qt::NoFocus);
  _body = new QWidget(scroll);
  auto* body = new QVBoxLayout(_body);
  body->setContentsMargins(20, 8, 20, 20);
  body->setSpacing(10);
  _name = plainLabel(_body, "movieTitle");
  _name->setWordWrap(true);
  body->addWidget(_name);
  _year = plainLabel(_body, "movieYear");
  body->addWidget(_year);
  _play = new MavuButton(QString::fromUtf8("Смотреть"), MavuButton::Kind::Filled, _body);
  _play->setObjectName(QStringLiteral("moviePlay"));
  connect(_play, &QPushButton::clicked, this, [this] { _actions.play(_title->title()); });
  body->addWidget(_play, 0, Qt::AlignLeft);
  _description = plainLabel(_body, "movieDescription");
  _description->setWordWrap(true);
  body->addWidget(_description);
  _castHeading = plainLabel(_body, "movieCastHeading");
  _castHeading->setText(mavuBrowseText(QString::fromUtf8("В ролях")));
  body->addWidget(_castHeading);
  _cast = plainLabel(_body, "movieCast");
  _cast->setWordWrap(true);
  body->addWidget(_cast);
  _framesHeading = plainLabel(_body, "movieFramesHeading");
  _framesHeading->setText(QString::fromUtf8("Кадры"));
  body->addWidget(_framesHeading);
  _frames = new CinemaFrameGallery(_body);
  body->addWidget(_frames);
  body->addStretch(1);
  scroll->setWidget(_body);
  column->addWidget(scroll, 1);

  const auto restyle = [this] {
    const QString text = MavuColors::text().name();
    const QString muted = CinemaColors::muted().name();
    _name->setStyleSheet(QStringLiteral("color: %1; font-size: 26px; font-weight: 800;").arg(text));
    _year->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    _description->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(text));
    _castHeading->setStyleSheet(
        QStringLiteral("color: %1; font-size: 19px; font-weight: 800;").arg(text));
    _cast->setStyleSheet(QStringLiteral("color: %1;").arg(text));
    _framesHeading->setStyleSheet(
        QStringLiteral("color: %1; font-size: 19px; font-weight: 800;").arg(text));
  };
  restyle();
  mavuOnThemeChange(this, restyle);
  mavuTabInReadingOrder(this);
  connect(_title.get(), &MavuCinemaTitle::changed, this, &MovieDetailScreen::rebuild);
  rebuild();
  mavuLaunch(this, _title->load(), "title load");
}

MovieDetailScreen::~MovieDetailScreen() = default;

void MovieDetailScreen::rebuild() {
  const MavuCinemaTitle& t = *_title;
  _progress->setVisible(t.waiting());
  _error->setVisible(t.error().has_value());
  _error->setMessage(t.error().value_or(QString()));
  _body->parentWidget()->parentWidget()->setVisible(t.detail().has_value());
  if (!t.detail()) return;
  const QJsonObject& detail = *t.detail();
  _bar->setTitle(t.title());
  _name->setText(t.title());
  const qint64 year = mavuCinemaNumber(detail.value(QLatin1String("year")));
  _year->setVisible(year > 0);
  _year->setText(QString::number(year));
  const QString description = detail.value(QLatin1String("description")).toString().trimmed();
  _description->setText(description.isEmpty() ? QString::fromUtf8("Описание скоро появится")
                                              : description);
  QStringList names;
  for (const MavuCinemaActor& actor : MavuCinemaActor::fromMovie(detail)) names.append(actor.name);
  _castHeading->setVisible(!names.isEmpty());
  _cast->setVisible(!names.isEmpty());
  _cast->setText(names.join(QStringLiteral(", ")));
  // Stills: the artwork's own frames, else the episode stills of the seasons.
  const QJsonValue artworkValue = detail.value(QLatin1String("artwork"));
  const QJsonObject artwork = artworkValue.isObject() ? artworkValue.toObject() : QJsonObject();
  QList<QJsonObject> frameRecords;
  for (const QJsonValue& frame : artwork.value(QLatin1String("frames")).toArray()) {
    if (frame.isObject()) frameRecords.append(frame.toObject());
  }
  const QList<MavuCinemaFrame> frames = mavuCinemaFrames(
      frameRecords, t.seasons(), std::nullopt, QString::fromUtf8(MAVU_CINEMA_IMAGE_SERVICE));
  if (frames != _frames->frames() || frames.isEmpty()) {
    _frames->setFrames(frames, artwork.value(QLatin1String("status")).toVariant().toString());
  }
}
