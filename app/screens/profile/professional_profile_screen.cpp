/*
 * Shows what a critic or a singer has published, as a short section on a profile or as a full page
 * with search and filters. ProfessionalProfilePage serves both forms. The filters write into its
 * state, the state emits changed, and rebuild() replaces the content under the banner and filters.
 * Playback moves too often for that, so track cards follow the player and the state's starting
 * track in place. A tap on the short section's banner pushes a full page with a state of its own.
 */
#include "screens/profile/professional_profile_screen.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QKeySequence>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QShortcut>
#include <QtGui/QTextLayout>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "base/mavu_launch.h"
#include "screens/profile/mavu_professional_accent.h"
#include "screens/profile/mavu_profile_texts.h"
#include "screens/profile/mavu_profile_widgets.h"
#include "screens/profile/professional_profile_state.h"
#include "services/appearance/mavu_appearance.h"
#include "services/appearance/mavu_image_loader.h"
#include "services/music/mavu_music_player.h"
#include "services/profile/mavu_profile_links.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_cover_rect.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_pending_section.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_text_field.h"
#include "widgets/common/mavu_verified_badge.h"

namespace pro = mavu::professional;

namespace {

// The colour suits the design in force at the moment of the call. The widgets here store the
// result, so they do not look it up again while they live.
QColor accentOf(const QString& role) {
  return mavuProfessionAccent(role, MavuAppearance::instance().isLight());
}

QColor faded(QColor color, qreal alpha) {
  color.setAlphaF(alpha);
  return color;
}

// A size of 0 keeps the label's own, but the weight is written on every call, so leaving out
// `bold` makes a bold label regular.
void paint(QLabel* label, const QColor& color, int pixels = 0, bool bold = false) {
  mavuSetTextColor(label, color);
  QFont font = label->font();
  if (pixels > 0) font.setPixelSize(pixels);
  font.setBold(bold);
  label->setFont(font);
}

// A card in the given tint; tappable when given an action.
class TintCard : public MavuProfileTapCard {
 public:
  TintCard(QColor fill, QColor border, qreal radius, std::function<void()> tap = {})
      : MavuProfileTapCard(std::move(tap), radius, fill, border) {}
};

// Artwork in a rounded box: an https picture with a host filling it, else the
// role's icon on the accent's tint.
class RoleArtwork : public QWidget {
 public:
  RoleArtwork(const QString& link, const QString& role, QSize size)
      : _role(role), _accent(accentOf(role)) {
    setFixedSize(size);
    if (mavuIsMediaLink(link)) {
      MavuImageRequest request;
      request.url = QUrl(link);
      request.fit = MavuImageFit::Width;
      // The picture is fitted by width, so the height plays no part in the size asked for: a 58 ×
      // 82 poster asks by its 58.
      request.pixels = MavuImageLoader::previewSide(size.width(), 2.0);
      // The picture comes later, if at all. Until then _picture is null and the icon is painted.
      MavuImageLoader::instance().request(request, this, [this](const QImage& image) {
        _picture = image;
        update();
      });
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.setClipPath(path);
    if (!_picture.isNull()) {
      // To cover the box, a picture of another shape has to reach past it on one axis; the clip
      // set above cuts that part off.
      painter.drawImage(mavuCoverRect(_picture.size(), QRectF(rect())), _picture);
      return;
    }
    painter.fillPath(path, faded(_accent, 0.13));
    // Half of the icon's 21 px is 10.5, so taking it from the middle centres the icon in a box of
    // any size.
    mavuPaintIcon(painter, QRectF(width() / 2.0 - 10.5, height() / 2.0 - 10.5, 21, 21),
                  pro::icon(_role), _accent);
  }

 private:
  QString _role;
  QColor _accent;
  QImage _picture;
};

// A review folded at three lines in the section: the fit is measured with
// the label's font at its current width, so a resize may fold or unfold it.
class ReviewText : public QWidget {
 public:
  // With `compact` off, place() returns at once: the label keeps the whole text and the toggle
  // stays hidden.
  ReviewText(QString text, bool compact, QColor accent)
      : _text(std::move(text)), _compact(compact) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    _label = mavuPlainLabel(_text, QStringLiteral("reviewText"));
    column->addWidget(_label);
    _toggle = new QPushButton;
    _toggle->setObjectName(QStringLiteral("reviewToggle"));
    _toggle->setFlat(true);
    QPalette palette = _toggle->palette();
    palette.setColor(QPalette::ButtonText, accent);
    _toggle->setPalette(palette);
    // Hidden until place() has a width to measure with and finds that the text needs folding.
    _toggle->hide();
    connect(_toggle, &QPushButton::clicked, this, [this] {
      _expanded = !_expanded;
      place();
    });
    column->addWidget(_toggle, 0, Qt::AlignLeft);
  }

  // The text's lines at `width` with the label's font.
  static int lineCount(const QString& text, const QFont& font, qreal width) {
    int lines = 0;
    // QTextLayout does not start a new line at '\n', so every paragraph is laid out by itself. An
    // empty one still yields one line, so "a", a blank line and "b" count as three.
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
      QTextLayout layout(paragraph, font);
      layout.beginLayout();
      while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width decides how many characters the line takes, and the next createLine starts
        // where this one ends, so it has to be set inside the loop.
        line.setLineWidth(width);
        ++lines;
      }
      layout.endLayout();
    }
    return lines;
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    place();
  }

 private:
  void place() {
    if (!_compact || width() <= 0) return;
    // Exactly three lines are shown whole and without a toggle; folding starts at the fourth. The
    // whole text is measured, not the shown one, so the answer does not depend on whether it is
    // folded now.
    const bool folds = lineCount(_text, _label->font(), width()) > 3;
    _toggle->setVisible(folds);
    _toggle->setText(_expanded ? mavuProfileText("Свернуть") : mavuProfileText("Читать полностью"));
    QString shown = _text;
    if (folds && !_expanded) {
      // Three lines, the last one ending in an ellipsis.
      QTextLayout layout(_text, _label->font());
      layout.beginLayout();
      int end = 0;
      for (int i = 0; i < 3; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width());
        // After the loop `end` is where the third line starts. If the first two lines take 40 and
        // 38 characters, it is 78: those are kept as they are and the third line is made from the
        // rest.
        if (i < 2) end = line.textStart() + line.textLength();
      }
      layout.endLayout();
      // Stops at the next line break, so nothing of a following paragraph gets into the third
      // line.
      const QString last = _text.mid(end).section(QLatin1Char('\n'), 0, 0);
      // The ellipsis is added before eliding because elidedText adds none to a text that fits. A
      // short remainder so still shows that more follows, and a long one is cut to the width.
      shown = _text.left(end) +
              _label->fontMetrics().elidedText(last + QStringLiteral("…"), Qt::ElideRight, width());
    }
    // place() runs inside resizeEvent, and a new text asks for a new layout. Writing just a
    // changed text keeps the two from setting each other off again and again.
    if (_label->text() != shown) _label->setText(shown);
  }

  QString _text;
  bool _compact;
  bool _expanded = false;
  QLabel* _label;
  QPushButton* _toggle;
};

// A round icon button on the accent's tint.
class TonalIconButton : public MavuIconButton {
 public:
  TonalIconButton(const QString& icon, const QString& tip, QColor accent)
      : MavuIconButton(icon, tip), _accent(accent) {
    setColor(accent);
    setIconSize(22);
    setFixedSize(40, 40);
  }

  // The button has no caption, so the tooltip and the accessible name carry its meaning and must
  // change together when play turns into pause.
  void setTip(const QString& tip) {
    setToolTip(tip);
    setAccessibleName(tip);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      // The block ends this painter before the base class paints: a widget can have one active
      // painter at a time. The icon then lands on top of the tint.
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(faded(_accent, isEnabled() ? 0.14 : 0.06));
      // The shorter side gives a circle, centred, should the button ever not be square.
      const qreal side = qMin(width(), height());
      painter.drawEllipse(QRectF((width() - side) / 2, (height() - side) / 2, side, side));
    }
    MavuIconButton::paintEvent(event);
  }

 private:
  QColor _accent;
};

// The tonal "Слушать треки" button: the accent on its tint.
QPushButton* tonalButton(const QString& text, const QColor& accent) {
  auto* button = new QPushButton(mavuIcon(QStringLiteral("play_arrow"), accent), text);
  // The transparent 2 px border holds the place of the focus ring, so gaining focus changes a
  // colour and does not shift the text.
  button->setStyleSheet(
      QStringLiteral("QPushButton { color: %1; background: %2; border: 2px solid transparent; "
                     "border-radius: 18px; padding: 7px 16px; }"
                     "QPushButton:hover { background: %3; }"
                     "QPushButton:focus { border-color: %4; }"
                     "QPushButton:disabled { color: %5; background: %6; }")
          .arg(accent.name(QColor::HexArgb), faded(accent, 0.14).name(QColor::HexArgb),
               faded(accent, 0.22).name(QColor::HexArgb),
               MavuColors::primary().name(QColor::HexArgb),
               faded(MavuColors::text(), 0.38).name(QColor::HexArgb),
               faded(accent, 0.06).name(QColor::HexArgb)));
  return button;
}

// A singer's track: artwork, title and line, and with a music player its
// play button (a spinner while its start runs) and, while it is the
// player's current track, its tint and the playback bar. It follows the
// player and the state's starts in place.
class TrackCard : public MavuProfileTapCard {
 public:
  // `play` is what the button runs. `featured` gives the larger artwork, the "latest track" label
  // and a tint that stays whether or not the track is playing.
  TrackCard(ProfessionalProfileState* state, const MavuTrackRecord& track, bool featured,
            std::function<void()> play)
      : MavuProfileTapCard({}, 14, Qt::transparent, MavuColors::outline()),
        _state(state),
        _id(track.id()),
        _featured(featured),
        _accent(accentOf(QStringLiteral("singer"))) {
    setObjectName(QStringLiteral("trackCard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(12);
    const int side = featured ? 60 : 44;
    row->addWidget(new RoleArtwork(track.cover(), QStringLiteral("singer"), QSize(side, side)));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    if (featured) {
      QLabel* latest = mavuPlainLabel(mavuProfileText("Последний трек"));
      paint(latest, _accent, 12, true);
      texts->addWidget(latest);
    }
    QLabel* title = mavuPlainLabel(pro::trackTitle(track), QStringLiteral("trackTitle"));
    paint(title, MavuColors::text(), 14, true);
    texts->addWidget(title);
    const QString line = pro::trackLine(track);
    if (!line.isEmpty()) {
      QLabel* meta = mavuPlainLabel(line, QStringLiteral("trackLine"));
      paint(meta, MavuColors::muted(), 12);
      texts->addWidget(meta);
    }
    _progress = new QProgressBar;
    _progress->setObjectName(QStringLiteral("trackProgress"));
    _progress->setAccessibleName(mavuProfileText("Ход воспроизведения"));
    // The bar counts in thousandths of the track, whatever its length; showPosition() scales to
    // the same range.
    _progress->setRange(0, 1000);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(4);
    _progress->setStyleSheet(
        QStringLiteral("QProgressBar { border: none; border-radius: 2px; background: %1; }"
                       "QProgressBar::chunk { border-radius: 2px; background: %2; }")
            .arg(faded(_accent, 0.18).name(QColor::HexArgb), _accent.name(QColor::HexArgb)));
    _progress->hide();
    texts->addSpacing(4);
    texts->addWidget(_progress);
    row->addLayout(texts, 1);
    MavuMusicPlayback* player = state->playback();
    // Without a player the card is finished here: _slot and _button stay null and nothing is
    // connected that would call follow().
    if (!player) {
      setFill(featured ? faded(_accent, 0.10) : QColor(Qt::transparent));
      return;
    }
    auto* slot = new QWidget;
    slot->setFixedSize(40, 40);
    // Page 0 is the button and page 1 the spinner. They share a fixed 40 px box, so swapping them
    // does not move the texts.
    _slot = new QStackedLayout(slot);
    _button = new TonalIconButton(QStringLiteral("play_arrow"), mavuProfileText("Воспроизвести"),
                                  _accent);
    _button->setObjectName(QStringLiteral("trackPlay"));
    connect(_button, &QAbstractButton::clicked, this, std::move(play));
    _slot->addWidget(_button);
    auto* spinner = new MavuCircularProgress(20);
    spinner->setObjectName(QStringLiteral("trackStarting"));
    spinner->setColour(_accent);
    auto* spinnerBox = new QWidget;
    auto* centre = new QVBoxLayout(spinnerBox);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(spinner, 0, Qt::AlignCenter);
    _slot->addWidget(spinnerBox);
    row->addWidget(slot);
    // Player and state are both followed, because a start is reported by the state while playing,
    // pausing and a change of track come from the player.
    player->onChange(this, [this] { follow(); });
    player->onPositionChange(this, [this](std::chrono::milliseconds at) { showPosition(at); });
    connect(state, &ProfessionalProfileState::startingChanged, this, [this] { follow(); });
    // A card may be built while its track is already playing or starting, so it takes up the
    // present situation without waiting for a signal.
    follow();
  }

 private:
  void follow() {
    MavuMusicPlayback* player = _state->playback();
    if (!player) return;
    const MavuTrackRecord* current = player->currentRecord();
    // Records are compared by id, so the card finds its track even when the player holds another
    // copy of the record.
    _current = current && current->id() == _id;
    const bool playing = _current && player->playing();
    const std::optional<QString>& starting = _state->startingId();
    const bool mine = starting && *starting == _id;
    // A start moves the focus off the button; it comes back once it ends.
    if (starting && _button->hasFocus()) _refocus = true;
    _slot->setCurrentIndex(mine ? 1 : 0);
    // A start anywhere disables the button on this card too, while the spinner is for the starting
    // track alone. When track 7 starts, its card shows the spinner and the card of track 8 a
    // disabled play button.
    _button->setEnabled(!starting);
    _button->setIconName(playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"));
    _button->setTip(playing ? mavuProfileText("Пауза") : mavuProfileText("Воспроизвести"));
    // Comes after setEnabled, because a disabled button cannot take the focus. Clearing the flag
    // makes the return happen once per start, whether or not the start led to playback.
    if (!starting && _refocus) {
      _refocus = false;
      _button->setFocus(Qt::OtherFocusReason);
    }
    setFill(_featured || _current ? faded(_accent, 0.10) : QColor(Qt::transparent));
    _progress->setVisible(_current);
    // Fills the bar at once, so a paused track shows its place without waiting for the next
    // position report.
    if (_current) showPosition(player->position());
  }

  void showPosition(std::chrono::milliseconds at) {
    MavuMusicPlayback* player = _state->playback();
    // Position reports reach the cards of all tracks; those that are not current drop them here.
    if (!_current || !player) return;
    const qint64 duration = player->duration().count();
    // A duration that is not known yet must not be divided by, so the bar stays empty.
    if (duration < 1) {
      _progress->setValue(0);
      return;
    }
    // 45 s of a 180 s track is 0.25 and gives 250. The clamp holds a position past the end at 1000
    // and a negative one at 0.
    _progress->setValue(int(std::clamp(double(at.count()) / double(duration), 0.0, 1.0) * 1000));
  }

  ProfessionalProfileState* _state;
  QString _id;
  bool _featured;
  QColor _accent;
  bool _current = false;
  bool _refocus = false;
  QProgressBar* _progress = nullptr;
  QStackedLayout* _slot = nullptr;
  TonalIconButton* _button = nullptr;
};

}  // namespace

QWidget* mavuRoleBanner(const QString& role, const QString& title, std::function<void()> tap) {
  const QColor accent = accentOf(role);
  // `tap` is copied and not moved, because it is tested again further down to decide on the
  // chevron.
  auto* banner = new TintCard(faded(accent, 0.14), faded(accent, 0.32), 18, tap);
  banner->setObjectName(QStringLiteral("roleBanner-") + role);
  banner->setAccessibleName(pro::label(role) + QStringLiteral(": ") + title);
  auto* row = new QHBoxLayout(banner);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(12);
  auto* icon = new QLabel;
  // Drawn at a pixel ratio of 2.0, so the 26 px icon has 52 px of detail and stays sharp on dense
  // screens.
  icon->setPixmap(mavuIcon(pro::icon(role), accent).pixmap(QSize(26, 26), 2.0));
  icon->setFixedSize(40, 40);
  icon->setAlignment(Qt::AlignCenter);
  icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;")
                          .arg(faded(accent, 0.12).name(QColor::HexArgb)));
  row->addWidget(icon);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QLabel* label = mavuPlainLabel(pro::label(role));
  paint(label, accent, 13, true);
  texts->addWidget(label);
  QLabel* heading = mavuPlainLabel(title, QStringLiteral("bannerTitle"));
  paint(heading, MavuColors::text(), 20, true);
  texts->addWidget(heading);
  row->addLayout(texts, 1);
  row->addWidget(new MavuVerifiedBadge(20, role));
  if (tap) {
    auto* chevron = new QLabel;
    chevron->setPixmap(
        mavuIcon(QStringLiteral("chevron_right"), accent).pixmap(QSize(22, 22), 2.0));
    row->addWidget(chevron);
  }
  return banner;
}

// The page becomes the state's parent, so the state ends with it. The short form gets a banner
// with the role's title that opens the full page; the full form gets the person's name, a banner
// that cannot be tapped, and the filters.
ProfessionalProfilePage::ProfessionalProfilePage(ProfessionalProfileState* state, bool compact,
                                                 MavuMovieScreenFactory movieScreen,
                                                 QWidget* parent)
    : QWidget(parent), _state(state), _compact(compact), _movieScreen(std::move(movieScreen)) {
  setObjectName(QStringLiteral("professional-") + _state->role());
  _state->setParent(this);
  _column = new QVBoxLayout(this);
  _column->setContentsMargins(0, 0, 0, 0);
  _column->setSpacing(compact ? 6 : 14);
  if (compact) {
    _column->addWidget(
        mavuRoleBanner(_state->role(), pro::title(_state->role()), [this] { openFull(); }));
  } else {
    _column->addWidget(mavuRoleBanner(_state->role(), _state->displayName(), {}));
    _filters = filters();
    _column->addWidget(_filters);
  }
  connect(_state, &ProfessionalProfileState::changed, this, &ProfessionalProfilePage::rebuild);
  connect(_state, &ProfessionalProfileState::message, this,
          [this](const QString& text) { MavuSnackBar::show(this, text); });
  // Started last, with every connection made, so the first change already reaches rebuild(). Until
  // then _content is null and there is nothing under the banner and filters.
  _state->start();
}

// The filters live beside _content and not in it. rebuild() runs when the state changes, and
// inside the content the search field would be destroyed under the user's typing.
QWidget* ProfessionalProfilePage::filters() {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("professionalFilters"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  const bool critic = _state->role() == QLatin1String("critic");
  auto* search =
      new MavuTextField(critic ? mavuProfileText("Поиск по фильму или отзыву")
                               : mavuProfileText("Поиск по трекам, исполнителям и альбомам"));
  search->setObjectName(QStringLiteral("professionalSearch"));
  search->setLeadingIcon(QStringLiteral("search"));
  search->lineEdit()->setClearButtonEnabled(true);
  connect(search, &MavuTextField::textChanged, _state, &ProfessionalProfileState::setQuery);
  column->addWidget(search);
  if (critic) {
    auto* order = new QComboBox;
    order->setObjectName(QStringLiteral("reviewOrder"));
    order->setAccessibleName(mavuProfileText("Порядок рецензий"));
    // Each item carries its order as data, so the rows may be listed in another sequence than the
    // enum's values.
    for (MavuReviewOrder o :
         {MavuReviewOrder::recent, MavuReviewOrder::oldest, MavuReviewOrder::title})
      order->addItem(pro::orderLabel(o), int(o));
    // activated is emitted for a user's choice and not for a change made by code, so setting the
    // box does not come back to the state as a choice.
    connect(order, &QComboBox::activated, this, [this, order](int index) {
      _state->setOrder(MavuReviewOrder(order->itemData(index).toInt()));
    });
    column->addWidget(order);
  } else {
    auto* albums = new QComboBox;
    albums->setObjectName(QStringLiteral("albumFilter"));
    albums->setAccessibleName(mavuProfileText("Альбом"));
    connect(albums, &QComboBox::activated, this, [this, albums](int index) {
      const QString album = albums->itemData(index).toString();
      // The first row, "all albums", carries an empty string, which is turned into "no album
      // filter".
      _state->setAlbum(album.isEmpty() ? std::nullopt : std::optional<QString>(album));
    });
    connect(_state, &ProfessionalProfileState::changed, albums, [this, albums] {
      const QStringList list = pro::albums(_state->tracks());
      // Keeps the box silent while its items are thrown away and added again.
      const QSignalBlocker blocker(albums);
      albums->clear();
      albums->addItem(mavuProfileText("Все альбомы"), QString());
      for (const QString& album : list) albums->addItem(album, album);
      const auto effective = _state->effectiveAlbum();
      // The refill loses the selection, so it is set again from the state. Row 0, all albums,
      // stands for no filter.
      albums->setCurrentIndex(effective ? albums->findData(*effective) : 0);
      // With no album to choose from, the box would offer a single row, so it is hidden.
      albums->setVisible(!list.isEmpty());
    });
    albums->hide();
    column->addWidget(albums);
  }
  return box;
}

// The new content is filled completely before the old one is taken out, and it goes into the same
// place in the column.
void ProfessionalProfilePage::rebuild() {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("professionalContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  fillContent(column);
  // Asked while the old content is still in the page; after the swap there would be no telling
  // where the focus was.
  const bool hadFocus = _content && _content->isAncestorOf(focusWidget());
  if (_content) {
    // The layout hands back the old content's item, which is the caller's.
    delete _column->replaceWidget(_content, content);
    // Deleted later because the change may have been set off by a widget inside it, such as the
    // retry button, whose click is still being handled.
    _content->deleteLater();
  } else {
    _column->addWidget(content);
  }
  _content = content;
  // The focused widget goes with the old content. Giving the focus to the new one keeps the
  // keyboard in this page, which the full page's F5 shortcut depends on.
  if (hadFocus) content->setFocus();
}

// The order of the checks decides what is shown: loading hides an old error, an error hides the
// lists, and "nothing published" is told apart from "nothing found". Each of these cases ends the
// method with one widget in the column.
void ProfessionalProfilePage::fillContent(QVBoxLayout* column) {
  const QString& role = _state->role();
  const bool critic = role == QLatin1String("critic");
  if (_state->loading()) {
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("professionalLoading"));
    // A range from 0 to 0 makes the bar a busy indicator without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(3);
    column->addWidget(bar);
    return;
  }
  if (_state->error()) {
    // The message itself is the button, so a click on the error text loads again.
    auto* retry = new QPushButton(*_state->error());
    retry->setObjectName(QStringLiteral("professionalRetry"));
    retry->setFlat(true);
    connect(retry, &QPushButton::clicked, this,
            [this] { mavuLaunch(_state, _state->refresh(), "Professional profile"); });
    column->addWidget(retry, 0, Qt::AlignLeft);
    return;
  }
  if (_state->empty()) {
    QLabel* empty = mavuPlainLabel(critic ? mavuProfileText("Пока нет отзывов о кино")
                                          : mavuProfileText("Пока нет опубликованных треков"),
                                   QStringLiteral("professionalEmpty"));
    paint(empty, MavuColors::muted());
    column->addWidget(empty);
    return;
  }
  if (critic) {
    const QList<MavuProfessionalReview> reviews = _state->shownReviews();
    if (reviews.isEmpty()) {
      noMatch(column);
      return;
    }
    // The short section shows the first review of the state's order; the full page shows all that
    // pass the search.
    const int limit = _compact ? 1 : int(reviews.size());
    for (int i = 0; i < reviews.size() && i < limit; ++i) {
      column->addWidget(reviewCard(reviews[i], i == 0));
    }
    return;
  }
  const QList<MavuTrackRecord> result = _state->shownTracks();
  if (result.isEmpty()) {
    noMatch(column);
    return;
  }
  if (_state->playback()) {
    // A query of nothing but spaces does not count as narrowing, so "  " keeps the label "Слушать
    // треки".
    const bool narrowed = !_state->query().trimmed().isEmpty() || _state->effectiveAlbum();
    QPushButton* listen = tonalButton(
        narrowed ? mavuProfileText("Слушать подборку") : mavuProfileText("Слушать треки"),
        accentOf(role));
    listen->setObjectName(QStringLiteral("listenTracks"));
    const auto follow = [state = _state, listen] { listen->setEnabled(!state->startingId()); };
    // A rebuild can happen while a start is running, so the new button must not wait for the next
    // signal to learn of it.
    follow();
    connect(_state, &ProfessionalProfileState::startingChanged, listen, follow);
    // The list is captured as it was when this button was made. A later search or album choice
    // makes a new button through rebuild(), so what is played matches what is shown.
    connect(listen, &QPushButton::clicked, this, [this, result] {
      const QString first = result.first().id();
      mavuLaunch(_state, _state->play(first, result, true), "Professional tracks");
    });
    column->addWidget(listen, 0, Qt::AlignLeft);
  }
  // This limits the cards and not the playback: with 12 tracks the short section shows 3, but each
  // card and the listen button hand all 12 to play().
  const int limit = _compact ? 3 : int(result.size());
  for (int i = 0; i < result.size() && i < limit; ++i) {
    const QString id = result[i].id();
    // The first card is the featured one in the short section. Copying the list into each card's
    // function is cheap, as QList shares its data until it is changed.
    column->addWidget(new TrackCard(_state, result[i], _compact && i == 0, [this, id, result] {
      mavuLaunch(_state, _state->play(id, result), "Professional tracks");
    }));
  }
}

void ProfessionalProfilePage::noMatch(QVBoxLayout* column) {
  QLabel* none = mavuPlainLabel(mavuProfileText("По этому запросу ничего не найдено."),
                                QStringLiteral("professionalNoMatch"));
  none->setAlignment(Qt::AlignCenter);
  column->addWidget(none);
}

// `first` matters just in the short section, where the top review is labelled as the latest.
QWidget* ProfessionalProfilePage::reviewCard(const MavuProfessionalReview& review, bool first) {
  const QColor accent = accentOf(QStringLiteral("critic"));
  auto* card = new TintCard(Qt::transparent, MavuColors::outline(), 16);
  card->setObjectName(QStringLiteral("reviewCard"));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(8);
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  row->addWidget(new RoleArtwork(review.poster, QStringLiteral("critic"), QSize(58, 82)), 0,
                 Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  if (_compact && first) {
    QLabel* latest = mavuPlainLabel(mavuProfileText("Последняя рецензия"));
    paint(latest, accent, 12, true);
    texts->addWidget(latest);
  }
  QLabel* title = mavuPlainLabel(review.title, QStringLiteral("reviewTitle"));
  paint(title, MavuColors::text(), 15, true);
  texts->addWidget(title);
  const QString line = pro::reviewLine(review);
  if (!line.isEmpty()) {
    QLabel* meta = mavuPlainLabel(line);
    paint(meta, MavuColors::muted(), 12);
    texts->addWidget(meta);
  }
  // Takes up the height left beside the 82 px poster, so the texts stay together at the top.
  texts->addStretch(1);
  row->addLayout(texts, 1);
  column->addLayout(row);
  column->addWidget(new ReviewText(review.text, _compact, accent));
  // Zero or a negative id gives no button, so openMovie() is reached from here with positive ids.
  if (review.movieId > 0) {
    auto* open = new QPushButton(mavuIcon(QStringLiteral("open_in_new"), accent),
                                 mavuProfileText("К карточке кино"));
    open->setObjectName(QStringLiteral("openMovie"));
    open->setFlat(true);
    // The id is copied because `review` is a reference that need not last until the click.
    const qint64 id = review.movieId;
    connect(open, &QPushButton::clicked, this, [this, id] { openMovie(id); });
    column->addWidget(open, 0, Qt::AlignLeft);
  }
  return card;
}

void ProfessionalProfilePage::openFull() {
  MavuPageStack* stack = MavuPageStack::of(this);
  // A section that stands in no page stack has nowhere to open a page, so the tap does nothing.
  if (!stack) return;
  auto* scroll = new QScrollArea;
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* holder = new QWidget;
  auto* centre = new QHBoxLayout(holder);
  centre->setContentsMargins(14, 8, 14, 24);
  // The new page makes the state it gets its own child. It is given the one from makePage(), as
  // handing over _state would take that away from this section.
  auto* body = new ProfessionalProfilePage(_state->makePage(), false, _movieScreen);
  body->setMaximumWidth(760);
  auto* column = new QVBoxLayout;
  column->addWidget(body);
  // Pushes a short page to the top; without it the body would be spread over the height of the
  // window.
  column->addStretch(1);
  centre->addLayout(column);
  scroll->setWidget(holder);
  auto* page = new MavuTitledPage(pro::title(_state->role()), scroll);
  page->setObjectName(QStringLiteral("professionalPage"));
  MavuIconButton* refresh =
      page->bar()->addAction(QStringLiteral("refresh"), mavuProfileText("Обновить"));
  refresh->setObjectName(QStringLiteral("professionalRefresh"));
  // The state is the receiver of both refresh connections, so they end when the page and its state
  // are destroyed.
  ProfessionalProfileState* state = &body->state();
  connect(refresh, &QAbstractButton::clicked, state,
          [state] { mavuLaunch(state, state->refresh(), "Professional profile"); });
  auto* reload = new QShortcut(QKeySequence(Qt::Key_F5), page);
  // F5 works while the focus is on this page or inside it, so pages elsewhere in the window do not
  // react to it.
  reload->setContext(Qt::WidgetWithChildrenShortcut);
  connect(reload, &QShortcut::activated, state,
          [state] { mavuLaunch(state, state->refresh(), "Professional profile"); });
  stack->push(page);
}

void ProfessionalProfilePage::openMovie(qint64 id) {
  MavuPageStack* stack = MavuPageStack::of(this);
  if (!stack) return;
  // Without a factory for the movie screen a placeholder section is pushed, so the button still
  // leads somewhere.
  stack->push(_movieScreen
                  ? _movieScreen(id)
                  : new MavuPendingSection(mavuProfileText("Кино"), QStringLiteral("movie")));
}

// Goes through its own list and not through `roles`, so {"singer", "critic"} still puts the critic
// first, a repeated role gives one section and an unknown one is passed over. makeState runs just
// for the roles present, and each page takes over the state it returns.
ProfessionalProfileSections::ProfessionalProfileSections(
    const QStringList& roles, const std::function<ProfessionalProfileState*(QString)>& makeState,
    MavuMovieScreenFactory movieScreen, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("professionalSections"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  for (const char* role : {"critic", "singer"}) {
    const QString name = QString::fromLatin1(role);
    if (!roles.contains(name)) continue;
    column->addWidget(new ProfessionalProfilePage(makeState(name), true, movieScreen));
  }
}
