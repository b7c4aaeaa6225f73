#include "screens/music/mavu_music_tab.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QShortcut>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "l10n/mavu_text.h"
#include "screens/music/mavu_music_texts.h"
#include "screens/music/mavu_music_track_delegate.h"
#include "screens/music/mavu_music_track_model.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_music_session.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_text_field.h"

namespace {

// The chips' sections, in their order; offline has its own entry points.
constexpr MavuMusicSection kChipSections[] = {
    MavuMusicSection::forYou,    MavuMusicSection::playlists, MavuMusicSection::tracks,
    MavuMusicSection::favorites, MavuMusicSection::artists,   MavuMusicSection::albums,
};

QLabel* plainLabel(const QString& objectName) {
  auto* label = new QLabel;
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

}  // namespace

MavuMusicTab::MavuMusicTab(MavuMusicSession& session, QWidget* parent)
    : QWidget(parent), _session(session) {
  setObjectName(QStringLiteral("musicTab"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 0);
  column->setSpacing(10);

  _search = new MavuTextField(mavuBrowseText(QStringLiteral("Поиск музыки")));
  _search->setObjectName(QStringLiteral("musicSearch"));
  _search->setLeadingIcon(QStringLiteral("search"));
  column->addWidget(_search);

  auto* chips = new QHBoxLayout;
  chips->setSpacing(8);
  for (const MavuMusicSection section : kChipSections) {
    auto* chip = new MavuChip(mavuBrowseText(mavuMusicSectionLabel(section)));
    chip->setObjectName(QStringLiteral("musicChip%1").arg(int(section)));
    chip->setIconName(mavuMusicSectionIcon(section, false));
    chip->setProperty("musicSection", int(section));
    connect(chip, &QAbstractButton::clicked, this, [this, section] {
      if (_state) _state->selectSection(section);
      rebuild();
    });
    chips->addWidget(chip);
    _chips.append(chip);
  }
  chips->addStretch(1);
  column->addLayout(chips);

  _heading = plainLabel(QStringLiteral("musicHeading"));
  QFont headingFont = _heading->font();
  headingFont.setBold(true);
  headingFont.setPointSizeF(headingFont.pointSizeF() * 1.3);
  _heading->setFont(headingFont);
  column->addWidget(_heading);

  _model = new MavuMusicTrackModel(this);
  _list = new QListView;
  _list->setObjectName(QStringLiteral("musicTracks"));
  _list->setAccessibleName(mavuMusicText(QStringLiteral("Список треков")));
  _list->setModel(_model);
  _list->setItemDelegate(new MavuMusicTrackDelegate(_list));
  _list->setUniformItemSizes(true);
  _list->setMouseTracking(true);
  _list->setFrameShape(QFrame::NoFrame);
  _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  _list->viewport()->setAutoFillBackground(false);
  _list->installEventFilter(this);
  column->addWidget(_list, 1);

  _empty = new QWidget;
  auto* emptyColumn = new QVBoxLayout(_empty);
  _emptyTitle = plainLabel(QStringLiteral("musicEmptyTitle"));
  _emptyText = plainLabel(QStringLiteral("musicEmptyText"));
  _emptyTitle->setAlignment(Qt::AlignHCenter);
  _emptyText->setAlignment(Qt::AlignHCenter);
  QFont emptyFont = _emptyTitle->font();
  emptyFont.setBold(true);
  _emptyTitle->setFont(emptyFont);
  emptyColumn->addStretch(1);
  emptyColumn->addWidget(_emptyTitle);
  emptyColumn->addWidget(_emptyText);
  emptyColumn->addStretch(2);
  column->addWidget(_empty, 1);

  connect(_search, &MavuTextField::textChanged, this, [this](const QString& text) {
    if (_state) _state->setSearch(text);
    rebuild();
  });
  connect(_list, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { playRow(index.row()); });
  connect(&_session, &MavuMusicSession::playerChanged, this, &MavuMusicTab::bindPlayer);
  mavuOnThemeChange(this, [this] {
    _emptyText->setStyleSheet(
        QStringLiteral("color: %1;").arg(MavuColors::muted().name(QColor::HexArgb)));
    _list->viewport()->update();
  });

  // Ctrl+F anywhere in the tab goes to the search; F5 reloads the catalogue.
  auto* find = new QShortcut(QKeySequence::Find, this);
  find->setContext(Qt::WidgetWithChildrenShortcut);
  connect(find, &QShortcut::activated, this, [this] { _search->lineEdit()->setFocus(); });
  auto* reload = new QShortcut(QKeySequence(Qt::Key_F5), this);
  reload->setContext(Qt::WidgetWithChildrenShortcut);
  connect(reload, &QShortcut::activated, this, [this] {
    if (!_player) return;
    auto task = _player->refresh();
    mavuLaunch(_player, std::move(task), "Music tab reload");
  });

  mavuTabInReadingOrder(this);
  bindPlayer();
}

MavuMusicTab::~MavuMusicTab() = default;

void MavuMusicTab::bindPlayer() {
  if (_player) disconnect(_player, nullptr, this, nullptr);
  // The state holds the player by reference: it goes with its player.
  _state.reset();
  _player = _session.player();
  if (_player) {
    _state = std::make_unique<MavuMusicTabState>(*_player, MavuMusicSection::forYou);
    _state->setSearch(_search->text());
    connect(_player, &MavuMusicPlayer::changed, this, &MavuMusicTab::rebuild);
    connect(_state.get(), &MavuMusicTabState::changed, this, &MavuMusicTab::rebuild);
    connect(_state.get(), &MavuMusicTabState::scrollToTop, _list, &QAbstractItemView::scrollToTop);
  }
  rebuild();
}

QString MavuMusicTab::headingText() const {
  if (!_state) return mavuMusicText(QStringLiteral("Все треки"));
  switch (_state->tab()) {
    case MavuMusicSection::offline:
      return mavuMusicText(QStringLiteral("Офлайн-треки"));
    case MavuMusicSection::favorites:
      return mavuMusicText(QStringLiteral("Любимые треки"));
    case MavuMusicSection::artists:
      if (!_state->group()) return mavuMusicText(QStringLiteral("Исполнители"));
      return *_state->group();
    case MavuMusicSection::albums:
      if (!_state->group()) return mavuMusicText(QStringLiteral("Альбомы"));
      return MavuMusicTabState::album(_model->entries().value(0).track);
    case MavuMusicSection::forYou:
      if (_state->searchWords().isEmpty()) return mavuMusicText(QStringLiteral("Мои треки"));
      break;
    case MavuMusicSection::tracks:
      if (_state->showMyTracks()) return mavuMusicText(QStringLiteral("Мои треки"));
      break;
    case MavuMusicSection::playlists:
      break;
  }
  return mavuMusicText(QStringLiteral("Все треки"));
}

void MavuMusicTab::rebuild() {
  // The focused row is kept by track index across the reset.
  const QModelIndex focused = _list->currentIndex();
  const int focusedTrack =
      focused.isValid() ? focused.data(MavuMusicTrackModel::trackIndexRole).toInt() : -1;
  _model->setEntries(_state ? _state->visible() : QList<MavuTrackEntry>{},
                     _player ? _player->index() : -1);
  for (int row = 0; row < _model->rowCount(); ++row) {
    if (_model->entries().at(row).index != focusedTrack) continue;
    _list->setCurrentIndex(_model->index(row));
    break;
  }
  const MavuMusicSection tab = _state ? _state->tab() : MavuMusicSection::forYou;
  for (MavuChip* chip : std::as_const(_chips)) {
    const auto section = MavuMusicSection(chip->property("musicSection").toInt());
    chip->setChecked(section == tab);
    chip->setIconName(mavuMusicSectionIcon(section, section == tab));
  }
  _heading->setText(headingText());

  const bool empty = _model->rowCount() == 0;
  _list->setVisible(!empty);
  _empty->setVisible(empty);
  if (!empty) return;
  QString title;
  QString text;
  const bool words = _state && !_state->searchWords().isEmpty();
  if (tab == MavuMusicSection::offline && (!_state || _state->counts().offline == 0)) {
    title = QStringLiteral("Пока нет скачанных треков");
    text = QStringLiteral("Откройте меню трека и выберите «Скачать в кэш».");
  } else if (!_state || _state->catalogEntries().isEmpty()) {
    title = QStringLiteral("Ваша музыка пока пустая");
    text = QStringLiteral("Нажмите + вверху, чтобы добавить первый трек.");
  } else if (tab == MavuMusicSection::forYou && !words) {
    title = QStringLiteral("Пока нет своих треков");
    text = QStringLiteral("Добавьте MP3 или откройте публичную музыку сообщества.");
  } else if (!_state->showMyTracks() || words) {
    title = QStringLiteral("Треки не найдены");
    text = QStringLiteral("Попробуйте другой запрос или раздел.");
  } else {
    title = QStringLiteral("Пока нет добавленных треков");
    text = QStringLiteral("Откройте «Все» и нажмите + рядом с песней.");
  }
  _emptyTitle->setText(mavuMusicText(title));
  _emptyText->setText(mavuMusicText(text));
}

void MavuMusicTab::playRow(int row) {
  if (!_player || row < 0 || row >= _model->rowCount()) return;
  auto task = _player->playCollection(_model->trackIndices(), _model->entries().at(row).index);
  mavuLaunch(_player, std::move(task), "Music tab play");
}

bool MavuMusicTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _list && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        _list->currentIndex().isValid()) {
      playRow(_list->currentIndex().row());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
