/*
 * Shows a track search whose results each have a cover, a preview button and an import button.
 * Typed text goes to the state's search(), the row buttons to its preview() and import(). The
 * state answers with changed(), on which rebuild() updates the hint, progress and error, remakes
 * the rows if the result list differs, and lets each row follow() the state. Covers, the previewed
 * track and a running import are thus updated in place.
 */
#include "screens/music/jamendo_catalog_screen.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "l10n/mavu_text.h"
#include "screens/music/mavu_music_sheet.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_text_field.h"

namespace {

constexpr int kCoverSide = 54;

// The cover, 54 × 54 with rounded corners, or a tile with a music note.
class CoverView : public QWidget {
 public:
  CoverView() { setFixedSize(kCoverSide, kCoverSide); }
  void setImage(const QImage& image) {
    // Copies of one QImage that share their pixels have the same cache key, so follow() can pass
    // the cover on every change without causing a repaint.
    if (image.cacheKey() == _image.cacheKey()) return;
    _image = image;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    if (!_image.isNull()) {
      // The clip leaves the corners unpainted, so the background shows there. The image is scaled
      // to fill the square, whatever its proportions.
      painter.setClipPath(shape);
      painter.drawImage(QRectF(rect()), _image);
      return;
    }
    painter.fillPath(shape, MavuColors::card2());
    // Half of 54 is 27; moved by the centre less 13.5, the note starts at 13.5 and has equal
    // margins on all sides.
    const qreal side = kCoverSide * 0.5;
    mavuPaintIcon(painter,
                  QRectF(QPointF(), QSizeF(side, side))
                      .translated(QRectF(rect()).center() - QPointF(side / 2, side / 2)),
                  QStringLiteral("music_note"), MavuColors::secondary());
  }

 private:
  QImage _image;
};

}  // namespace

// One result. Its track is fixed for the row's life, and a different result list gets new rows;
// follow() and restyle() change only the looks and the buttons.
class JamendoCatalogScreen::Row : public QWidget {
 public:
  Row(JamendoCatalogScreenState& state, JamendoTrack result) : _result(std::move(result)) {
    const QString& id = _result.id;
    setObjectName(QStringLiteral("jamendoRow_") + id);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 6, 0, 6);
    line->setSpacing(12);
    _cover = new CoverView;
    line->addWidget(_cover);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = mavuMusicPlainLabel(QStringLiteral("jamendoTitle"), true);
    title->setText(_result.title);
    texts->addWidget(title);
    QString artist = _result.artist;
    const QString& album = _result.album;
    // An empty album leaves the artist alone, without a trailing separator.
    if (!album.isEmpty()) artist += QStringLiteral(" · ") + album;
    _byline = mavuMusicPlainLabel(QStringLiteral("jamendoArtist"));
    _byline->setText(artist);
    texts->addWidget(_byline);
    _allowed = _result.downloadAllowed;
    _licence = mavuMusicPlainLabel(QStringLiteral("jamendoLicence"));
    _licence->setText(
        mavuBrowseText(_allowed ? QStringLiteral("Можно импортировать в MAVU")
                                : QStringLiteral("Доступно только потоковое воспроизведение")));
    texts->addWidget(_licence);
    line->addLayout(texts, 1);

    _preview = new MavuIconButton(QStringLiteral("play_arrow"), QString());
    _preview->setObjectName(QStringLiteral("jamendoPreview_") + id);
    // Makes a click do nothing once the state is gone; a captured reference would dangle.
    QPointer<JamendoCatalogScreenState> guard(&state);
    connect(_preview, &QAbstractButton::clicked, this, [this, guard] {
      if (guard) guard->preview(_result);
    });
    line->addWidget(_preview);
    // A track that may not be downloaded keeps its button, with a lock and a text giving the
    // reason; follow() leaves it disabled.
    _import = new MavuIconButton(
        _allowed ? QStringLiteral("download") : QStringLiteral("lock"),
        mavuBrowseText(_allowed ? QStringLiteral("Импортировать в папку музыки MAVU")
                                : QStringLiteral("Импорт недоступен по разрешениям трека")));
    _import->setObjectName(QStringLiteral("jamendoImport_") + id);
    connect(_import, &QAbstractButton::clicked, this, [this, guard] {
      if (guard) guard->import(_result);
    });
    line->addWidget(_import);
    _spinner = new MavuCircularProgress(22);
    _spinner->setObjectName(QStringLiteral("jamendoImporting"));
    _spinner->setFixedSize(40, 40);
    line->addWidget(_spinner);
    // The screen's restyle() reaches only the rows that exist at a theme change, so a new row
    // takes the current colours here.
    restyle();
  }

  const JamendoTrack& result() const { return _result; }
  MavuIconButton* importButton() const { return _import; }

  // Brings the row in line with the state. rebuild() calls it for new and kept rows alike, so the
  // constructor leaves the cover, the preview's tip and the spinner's visibility to it.
  void follow(const JamendoCatalogScreenState& state) {
    const QString& id = _result.id;
    _cover->setImage(state.cover(id));
    const bool previewed = state.previewingId() == id;
    _preview->setIconName(previewed ? QStringLiteral("pause") : QStringLiteral("play_arrow"));
    const QString tip =
        mavuBrowseText(previewed ? QStringLiteral("Пауза") : QStringLiteral("Слушать"));
    _preview->setToolTip(tip);
    // The button shows only an icon, so its accessible name has to change along with the tip.
    _preview->setAccessibleName(tip);
    const bool importing = state.importingId() == id;
    // The focus stays on the row while its import runs in place of the button.
    if (importing && _import->hasFocus()) _preview->setFocus(Qt::OtherFocusReason);
    // Hidden only after the focus has moved: Qt passes the focus of a hidden widget to the next
    // one in the tab chain, which could be in another row.
    _import->setVisible(!importing);
    // One import at a time: while one track is being imported, the import buttons of the other
    // rows are disabled too.
    _import->setEnabled(_allowed && !state.importingId());
    _spinner->setVisible(importing);
  }

  void restyle() {
    const QString muted =
        QStringLiteral("color: %1;").arg(MavuColors::muted().name(QColor::HexArgb));
    _byline->setStyleSheet(muted);
    _licence->setStyleSheet(muted);
    _preview->setColor(MavuColors::secondary());
    _import->setColor(MavuColors::secondary());
  }

 private:
  JamendoTrack _result;
  bool _allowed = false;
  CoverView* _cover = nullptr;
  QLabel* _byline = nullptr;
  QLabel* _licence = nullptr;
  MavuIconButton* _preview = nullptr;
  MavuIconButton* _import = nullptr;
  MavuCircularProgress* _spinner = nullptr;
};

// Builds the fixed parts once and leaves whatever depends on the state to rebuild(), which runs
// near the end.
JamendoCatalogScreen::JamendoCatalogScreen(JamendoCatalogScreenState* state, QWidget* parent)
    : QWidget(parent), _state(state) {
  setObjectName(QStringLiteral("jamendoCatalog"));
  setFocusPolicy(Qt::StrongFocus);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* bar = new MavuAppBar(mavuBrowseText(QStringLiteral("Каталог Jamendo")));
  bar->setBackVisible(true);
  connect(bar, &MavuAppBar::back, this, &JamendoCatalogScreen::backRequested);
  outer->addWidget(bar);

  auto* middle = new QHBoxLayout;
  auto* content = new QWidget;
  // In a wide window the content stops growing at 920 px.
  content->setMaximumWidth(920);
  middle->addWidget(content, 1);
  outer->addLayout(middle, 1);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 8, 16, 12);
  column->setSpacing(10);

  _search = new MavuTextField;
  _search->setObjectName(QStringLiteral("jamendoSearch"));
  _search->setHint(mavuBrowseText(QStringLiteral("Название, исполнитель или жанр")));
  _search->setLeadingIcon(QStringLiteral("search"));
  connect(_search, &MavuTextField::textChanged, _state.get(), &JamendoCatalogScreenState::search);
  column->addWidget(_search);

  _hint = new QLabel(mavuBrowseText(QStringLiteral(
                         "Для подключения каталога добавьте Jamendo client_id при сборке: ")) +
                     QStringLiteral("-DJAMENDO_CLIENT_ID=ваш_id"));
  _hint->setObjectName(QStringLiteral("jamendoHint"));
  _hint->setTextFormat(Qt::PlainText);
  _hint->setWordWrap(true);
  _hint->setAlignment(Qt::AlignCenter);
  _hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(_hint);

  _progress = new QProgressBar;
  _progress->setObjectName(QStringLiteral("jamendoLoading"));
  // A range of 0 to 0 is Qt's busy indicator: the bar runs without a percentage.
  _progress->setRange(0, 0);
  _progress->setTextVisible(false);
  _progress->setFixedHeight(2);
  column->addWidget(_progress);

  _error = new QLabel;
  _error->setObjectName(QStringLiteral("jamendoError"));
  _error->setTextFormat(Qt::PlainText);
  _error->setWordWrap(true);
  column->addWidget(_error);

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("jamendoResults"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The rows' buttons take the focus, not the area around them.
  scroll->setFocusPolicy(Qt::NoFocus);
  _list = new QWidget;
  _rows = new QVBoxLayout(_list);
  _rows->setContentsMargins(0, 0, 0, 0);
  _rows->setSpacing(0);
  // Has to stay the last item: it keeps a short list at the top, and rebuild() inserts rows just
  // before it.
  _rows->addStretch(1);
  scroll->setWidget(_list);
  column->addWidget(scroll, 1);
  if (!_state->isConfigured()) column->addStretch(1);

  connect(_state.get(), &JamendoCatalogScreenState::changed, this, &JamendoCatalogScreen::rebuild);
  connect(_state.get(), &JamendoCatalogScreenState::imported, this,
          [this](const QString& message) { MavuSnackBar::show(this, mavuBrowseText(message)); });
  mavuOnThemeChange(this, [this] { restyle(); });
  // Shows the state as it stands, since a changed() emitted before the connection above was not
  // received.
  rebuild();
  setFocusProxy(_search);
}

JamendoCatalogScreen::~JamendoCatalogScreen() {
  // The state's replies may still arrive while the rows go.
  _state->disconnect(this);
}

// In the order of the results. The pointers hold until the result list changes, when rebuild()
// schedules the rows for deletion.
QList<QWidget*> JamendoCatalogScreen::rows() const {
  QList<QWidget*> out;
  for (Row* row : _shown) out.append(row);
  return out;
}

void JamendoCatalogScreen::rebuild() {
  const bool configured = _state->isConfigured();
  _hint->setVisible(!configured);
  _progress->setVisible(configured && _state->loading());
  _error->setText(_state->error().value_or(QString()));
  _error->setVisible(_state->error().has_value());
  // Compared with the copy taken at the last build, so a change of cover, preview or import alone
  // keeps the rows and their focus.
  if (_state->results() != _shownResults) {
    _shownResults = _state->results();
    const bool focusInRows = _list->isAncestorOf(focusWidget());
    // Deleted later because the change may come from a click on one of these rows, whose handler
    // is then still running.
    for (Row* row : std::as_const(_shown)) row->deleteLater();
    _shown.clear();
    for (const JamendoTrack& result : std::as_const(_shownResults)) {
      auto* row = new Row(*_state, result);
      // Old rows may still be in the layout. With three of them and the stretch, count is 4: the
      // first new row goes to index 3, the next to 4, both before the stretch.
      _rows->insertWidget(_rows->count() - 1, row);
      _shown.append(row);
    }
    // Qt puts new widgets at the end of the tab chain, so the order is set again once the rows are
    // in.
    mavuTabInReadingOrder(this);
    // The row that had the focus is about to go; the search field takes it, so typing can go on.
    if (focusInRows) _search->setFocus(Qt::OtherFocusReason);
  }
  for (Row* row : std::as_const(_shown)) row->follow(*_state);
}

// Style sheets hold the colours as fixed values, so a theme change doesn't show in these labels
// until they are written again.
void JamendoCatalogScreen::restyle() {
  _hint->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name(QColor::HexArgb)));
  _error->setStyleSheet(
      QStringLiteral("color: %1;").arg(mavuTheme().scheme.error.name(QColor::HexArgb)));
  for (Row* row : std::as_const(_shown)) row->restyle();
}

// Escape gets here when the focused child leaves it unhandled, as Qt passes ignored keys up to the
// parent. Other keys keep the default handling.
void JamendoCatalogScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    Q_EMIT backRequested();
    return;
  }
  QWidget::keyPressEvent(event);
}

// The page has no parent yet, so the caller has to place it. Its stack is looked up when back is
// requested, not now, as the page isn't in one at this point; if there is none, this handler does
// nothing.
JamendoCatalogScreen* mavuJamendoCatalogPage(MavuMusicPlayer& player) {
  auto* page = new JamendoCatalogScreen(new JamendoCatalogScreenState(player));
  QObject::connect(page, &JamendoCatalogScreen::backRequested, page, [page] {
    if (MavuPageStack* stack = MavuPageStack::of(page)) stack->close(page);
  });
  return page;
}
