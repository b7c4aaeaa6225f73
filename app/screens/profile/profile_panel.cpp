#include "screens/profile/profile_panel.h"

#include <QtCore/QPointer>
#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtGui/QTextLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/people/mavu_activity_editor.h"
#include "screens/profile/biography_editor.h"
#include "screens/profile/mavu_profile_gifts_screen.h"
#include "screens/profile/mavu_profile_page.h"
#include "screens/profile/mavu_profile_sheet_row.h"
#include "screens/profile/mavu_profile_summary.h"
#include "screens/profile/mavu_profile_texts.h"
#include "screens/profile/mavu_profile_widgets.h"
#include "screens/profile/profile_achievements_screen.h"
#include "screens/profile/profile_achievements_state.h"
#include "screens/profile/profile_gifts_state.h"
#include "screens/profile/profile_motion.h"
#include "screens/profile/profile_options_sheet.h"
#include "screens/profile/profile_panel_state.h"
#include "screens/profile/profile_screen_host.h"
#include "screens/profile/profile_share_sheet.h"
#include "screens/profile/profile_stored_files_sheet.h"
#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api.h"
#include "theme/mavu_appearance.h"
#include "theme/mavu_colors.h"
#include "widgets/activity/mavu_activity_avatar.h"
#include "widgets/activity/mavu_activity_card.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_card.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_pending_section.h"
#include "widgets/common/mavu_photo_gallery.h"
#include "widgets/common/mavu_tabs.h"

using mavu::operations::textForm;

namespace {

// Server texts are never read as markup.
QLabel* plainLabel(const QString& objectName, bool wrap = true) {
  auto* label = new QLabel;
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  return label;
}

QWidget* counterBox(const QString& caption, QLabel* value) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  QFont font = value->font();
  font.setBold(true);
  font.setPixelSize(16);
  value->setFont(font);
  value->setAlignment(Qt::AlignCenter);
  column->addWidget(value);
  auto* label = plainLabel({}, false);
  label->setText(caption);
  label->setAlignment(Qt::AlignCenter);
  column->addWidget(label);
  return box;
}

// The text on at most two lines, the second cut with an ellipsis.
class TwoLineLabel : public QLabel {
 public:
  TwoLineLabel() {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  void setText(const QString& text) {
    _full = text;
    setToolTip(text);
    fit();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    fit();
  }

 private:
  void fit() {
    const int width = contentsRect().width();
    if (width <= 0) {
      QLabel::setText(_full);
      return;
    }
    QTextLayout layout(_full, font());
    layout.beginLayout();
    QString shown;
    for (int line = 0; line < 2; ++line) {
      QTextLine row = layout.createLine();
      if (!row.isValid()) break;
      row.setLineWidth(width);
      const QString part = _full.mid(row.textStart(), row.textLength());
      if (line == 1 && row.textStart() + row.textLength() < _full.size()) {
        shown += fontMetrics().elidedText(_full.mid(row.textStart()).simplified(), Qt::ElideRight,
                                          width);
      } else {
        shown += part;
      }
    }
    layout.endLayout();
    QLabel::setText(shown);
  }

  QString _full;
};

const char* const kTabLabels[] = {"Публикации", "Фото", "Видео", "Обо мне", "Профиль"};

struct EmptyText {
  const char* title;
  const char* message;
};
const EmptyText kEmptyTexts[] = {
    {"Публикаций пока нет", "Новые записи этого профиля появятся здесь."},
    {"Фотографий пока нет", "Загруженные фотографии появятся здесь."},
    {"Видео пока нет", "Видео из публикаций будут собраны в этом разделе."},
};

}  // namespace

ProfilePanel::ProfilePanel(MavuApi& api, std::function<void()> onLogout,
                           std::function<void()> onDiagnostics, QWidget* parent)
    : QWidget(parent),
      _state(new ProfilePanelState(api, this)),
      _onLogout(std::move(onLogout)),
      _onDiagnostics(std::move(onDiagnostics)),
      _host(std::make_unique<ProfileScreenHost>(this)),
      _api(api),
      _pages(new QStackedLayout(this)) {
  setObjectName(QStringLiteral("profilePanel"));
  _waiting = new QWidget;
  auto* waitingColumn = new QVBoxLayout(_waiting);
  waitingColumn->addWidget(new MavuCircularProgress, 0, Qt::AlignCenter);
  _pages->addWidget(_waiting);
  _serviceRows = serviceRows();
  _failure = buildFailure();
  _pages->addWidget(_failure);
  _content = new QScrollArea;
  _content->setObjectName(QStringLiteral("profileContent"));
  _content->setWidgetResizable(true);
  _content->setFrameShape(QFrame::NoFrame);
  _content->setWidget(buildContent());
  _pages->addWidget(_content);

  auto* reload = new QShortcut(QKeySequence(Qt::Key_F5), this);
  reload->setContext(Qt::WidgetWithChildrenShortcut);
  connect(reload, &QShortcut::activated, this, &ProfilePanel::refresh);
  connect(_state, &ProfilePanelState::changed, this, &ProfilePanel::rebuild);
  _state->start();
  rebuild();
}

ProfilePanel::~ProfilePanel() = default;

QWidget* ProfilePanel::buildFailure() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("profileFailure"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  column->addStretch(1);
  _failureText = plainLabel(QStringLiteral("failureText"));
  _failureText->setAlignment(Qt::AlignCenter);
  column->addWidget(_failureText);
  auto* retry = new MavuButton(QStringLiteral("Повторить"), MavuButton::Kind::Filled);
  retry->setObjectName(QStringLiteral("retry"));
  connect(retry, &QPushButton::clicked, this, &ProfilePanel::refresh);
  column->addWidget(retry, 0, Qt::AlignHCenter);
  // Without a summary these rows are the only way to the server check and
  // to sign-out; the one pair moves to the page shown.
  _failureRowsSlot = new QVBoxLayout;
  column->addLayout(_failureRowsSlot);
  column->addStretch(1);
  return page;
}

QWidget* ProfilePanel::buildContent() {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  auto* page = new QWidget;
  page->setMaximumWidth(790);
  auto* inner = new QVBoxLayout(page);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->setSpacing(12);

  auto* header = new MavuCard;
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 16, 16, 16);
  headerRow->setSpacing(14);
  _avatar = new MavuAvatar({}, {}, 40);
  _avatar->setObjectName(QStringLiteral("avatar"));
  _avatarFrame = new MavuActivityAvatar(_avatar, std::nullopt, 26, Qt::AlignBottom | Qt::AlignLeft);
  _avatarFrame->setObjectName(QStringLiteral("avatarFrame"));
  headerRow->addWidget(_avatarFrame);
  auto* names = new QVBoxLayout;
  _name = plainLabel(QStringLiteral("displayName"));
  QFont nameFont = _name->font();
  nameFont.setBold(true);
  nameFont.setPixelSize(20);
  _name->setFont(nameFont);
  names->addWidget(_name);
  _handle = plainLabel(QStringLiteral("userName"));
  names->addWidget(_handle);
  headerRow->addLayout(names, 1);
  _edit = new MavuButton(QStringLiteral("Редактировать профиль"));
  _edit->setObjectName(QStringLiteral("editProfile"));
  connect(_edit, &QPushButton::clicked, this, &ProfilePanel::openOptions);
  headerRow->addWidget(_edit, 0, Qt::AlignVCenter);
  _share = new MavuIconButton(QStringLiteral("share"),
                              mavuProfileText(QStringLiteral("Поделиться профилем")));
  _share->setObjectName(QStringLiteral("shareProfile"));
  connect(_share, &QAbstractButton::clicked, this, &ProfilePanel::share);
  headerRow->addWidget(_share, 0, Qt::AlignVCenter);
  inner->addWidget(new ProfileMotion(header, 0));
  // The upload's progress under the header, only while one runs.
  _progress = new QProgressBar;
  _progress->setObjectName(QStringLiteral("uploadProgress"));
  _progress->setRange(0, 1000);
  _progress->setTextVisible(false);
  _progress->setFixedHeight(4);
  _progress->hide();
  inner->addWidget(_progress);
  _activitySlot = new QVBoxLayout;
  _activitySlot->setContentsMargins(0, 0, 0, 0);
  inner->addLayout(_activitySlot);

  auto* counters = new QHBoxLayout;
  _postsCount = plainLabel(QStringLiteral("postsCount"), false);
  _friendsCount = plainLabel(QStringLiteral("friendsCount"), false);
  counters->addWidget(counterBox(QStringLiteral("Публикации"), _postsCount), 1);
  counters->addWidget(counterBox(QStringLiteral("Друзья"), _friendsCount), 1);
  auto* countersBox = new QWidget;
  countersBox->setLayout(counters);
  counters->setContentsMargins(0, 0, 0, 0);
  inner->addWidget(new ProfileMotion(countersBox, 1));
  auto* gifts = new MavuButton(QStringLiteral("Подарки"));
  gifts->setObjectName(QStringLiteral("ownGifts"));
  connect(gifts, &QPushButton::clicked, this, &ProfilePanel::openGifts);
  inner->addWidget(new ProfileMotion(gifts, 2), 0, Qt::AlignHCenter);

  auto* biography =
      new MavuProfileTapCard([this] { _state->selectTab(int(MavuProfileTab::about)); }, 16);
  biography->setObjectName(QStringLiteral("biographyCard"));
  biography->setAccessibleName(mavuProfileText("О себе"));
  auto* biographyRow = new QHBoxLayout(biography);
  biographyRow->setContentsMargins(14, 12, 14, 12);
  biographyRow->setSpacing(12);
  biographyRow->addWidget(mavuIconLabel(QStringLiteral("person"), MavuColors::secondary(), 22), 0,
                          Qt::AlignTop);
  auto* biographyColumn = new QVBoxLayout;
  biographyColumn->setSpacing(2);
  QLabel* biographyTitle = mavuPlainLabel(mavuProfileText("О себе"));
  mavuSetPixelFont(biographyTitle, 15, QFont::Bold);
  biographyColumn->addWidget(biographyTitle);
  _biographyText = new TwoLineLabel;
  _biographyText->setObjectName(QStringLiteral("biographyPreview"));
  biographyColumn->addWidget(_biographyText);
  biographyRow->addLayout(biographyColumn, 1);
  biographyRow->addWidget(mavuIconLabel(QStringLiteral("chevron_right"), MavuColors::muted(), 22),
                          0, Qt::AlignVCenter);
  _biographyCard = new ProfileMotion(biography, 3);
  _biographyCard->hide();
  inner->addWidget(_biographyCard);

  auto* archive =
      new MavuProfileSheetRow(QStringLiteral("history"), mavuProfileText("Архив историй"),
                              mavuProfileText("Ваши прошедшие истории"), true);
  archive->setObjectName(QStringLiteral("storyArchiveCard"));
  connect(archive, &QAbstractButton::clicked, this, &ProfilePanel::openStoryArchive);
  auto* archiveCard = new MavuProfileTapCard({}, 16);
  auto* archiveRow = new QVBoxLayout(archiveCard);
  archiveRow->setContentsMargins(4, 4, 4, 4);
  archiveRow->addWidget(archive);
  inner->addWidget(new ProfileMotion(archiveCard, 4));

  auto* achievements = new QWidget;
  _achievementsSlot = new QVBoxLayout(achievements);
  _achievementsSlot->setContentsMargins(0, 0, 0, 0);
  inner->addWidget(new ProfileMotion(achievements, 5));

  _tabs = new MavuTabs(QStringLiteral("Разделы профиля"));
  _tabs->setObjectName(QStringLiteral("profileTabs"));
  _tabs->setExpanding(true);
  connect(_tabs, &QTabBar::currentChanged, this, [this](int index) {
    if (index >= 0) _state->selectTab(_tabs->tabData(index).toInt());
  });
  inner->addWidget(_tabs);
  _tabContent = new QWidget;
  _tabRows = new QVBoxLayout(_tabContent);
  _tabRows->setContentsMargins(0, 0, 0, 0);
  _tabRows->setSpacing(8);
  // The content fades in again whenever another tab is chosen.
  _tabMotion = ProfileMotion::fading(_tabContent, _state->selectedTab());
  inner->addWidget(_tabMotion);

  auto* more = plainLabel(QStringLiteral("moreTitle"), false);
  more->setText(QStringLiteral("Дополнительно"));
  inner->addWidget(more);
  _contentRowsSlot = new QVBoxLayout;
  inner->addLayout(_contentRowsSlot);
  column->addWidget(page, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return body;
}

QWidget* ProfilePanel::serviceRows() {
  auto* rows = new QWidget;
  rows->setObjectName(QStringLiteral("serviceRows"));
  auto* column = new QVBoxLayout(rows);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* diagnostics = new MavuButton(QStringLiteral("Проверить API"));
  diagnostics->setObjectName(QStringLiteral("diagnostics"));
  column->addWidget(diagnostics);
  auto* logout = new MavuButton(QStringLiteral("Выйти из аккаунта"));
  logout->setObjectName(QStringLiteral("logout"));
  column->addWidget(logout);
  connect(diagnostics, &QPushButton::clicked, this, [this] {
    if (_onDiagnostics) _onDiagnostics();
  });
  connect(logout, &QPushButton::clicked, this, [this, logout] {
    // One sign-out: the root replaces the home once it is done.
    logout->setEnabled(false);
    if (_onLogout) _onLogout();
  });
  return rows;
}

void ProfilePanel::refresh() {
  if (_refreshing) return;
  _refreshing = true;
  auto running = [](QPointer<ProfilePanel> self, ProfilePanelState* state) -> QCoro::Task<void> {
    auto refreshing = state->refresh();
    co_await std::move(refreshing);
    if (self) self->_refreshing = false;
  }(QPointer<ProfilePanel>(this), _state);
  mavuLaunch(this, std::move(running), "Profile refresh");
}

void ProfilePanel::pushPending(const QString& title, const QString& icon) {
  MavuPageStack* stack = MavuPageStack::of(this);
  if (!stack) return;
  auto* page = new MavuProfilePage(title);
  page->body()->addWidget(new MavuPendingSection(title, icon), 1);
  stack->push(page);
}

void ProfilePanel::openOptions() {
  if (_state->uploading() || _state->flowRunning()) return;
  const MavuDesign design = MavuAppearance::instance().designValue();
  ProfileOptionsSheet::Options options;
  options.social = design == MavuDesign::SocialLight || design == MavuDesign::SocialDark;
  options.singer = _state->summarySlot().data && _state->summary().isSinger();
  options.hasLastUpload = _state->lastUploadId().has_value();
  QPointer<ProfilePanel> self(this);
  ProfilePanelState* state = _state;
  MavuProfileFlowHost* host = _host.get();
  auto launch = [self](QCoro::Task<void> task, const char* what) {
    if (self) mavuLaunch(self, std::move(task), what);
  };
  ProfileOptionsActions actions;
  actions.avatar = [self, state, host, launch] {
    if (self) launch(state->uploadPhoto(QStringLiteral("avatar"), *host), "Avatar upload");
  };
  actions.cover = [self, state, host, launch] {
    if (self) launch(state->uploadPhoto(QStringLiteral("cover"), *host), "Cover upload");
  };
  actions.clips = [self] {
    if (self) self->openClips();
  };
  actions.templates = [self] {
    if (!self) return;
    if (self->_onTemplates) {
      self->_onTemplates();
    } else {
      self->pushPending(QStringLiteral("Шаблоны профиля"), QStringLiteral("dashboard"));
    }
  };
  actions.uploadFile = [self, state, host, launch] {
    if (self) launch(state->uploadGenericFile(*host), "Storage upload");
  };
  actions.myFiles = [self] {
    if (self) self->showStoredFiles();
  };
  actions.uploadStatus = [self, state, host, launch] {
    if (self) launch(state->showUploadStatus(*host), "Storage status");
  };
  actions.diagnostics = [self] {
    if (self && self->_onDiagnostics) self->_onDiagnostics();
  };
  actions.logout = [self] {
    if (self && self->_onLogout) self->_onLogout();
  };
  ProfileOptionsSheet::open(this, options, actions);
}

void ProfilePanel::showStoredFiles() {
  auto running = [](QPointer<ProfilePanel> self, ProfilePanelState* state,
                    MavuProfileFlowHost* host) -> QCoro::Task<void> {
    auto listing = state->storedFiles(*host);
    const std::optional<QList<QJsonObject>> files = co_await std::move(listing);
    if (!files || !self) co_return;
    ProfileStoredFilesSheet::open(self, *files, [self, state, host](const QString& id) {
      if (!self) return;
      state->chooseStoredFile(id);
      mavuLaunch(self, state->showUploadStatus(*host), "Storage status");
    });
  }(QPointer<ProfilePanel>(this), _state, _host.get());
  mavuLaunch(this, std::move(running), "Stored files");
}

void ProfilePanel::editBiography() {
  MavuPageStack* stack = MavuPageStack::of(this);
  if (!stack || !_state->summarySlot().data) return;
  auto running = [](QPointer<ProfilePanel> self, MavuPageStack* stack,
                    BiographyEditor* editor) -> QCoro::Task<void> {
    auto saved = std::make_shared<bool>(false);
    QObject::connect(editor, &BiographyEditor::saved, editor, [saved] { *saved = true; });
    auto waiting = stack->pushAndWait(editor);
    co_await std::move(waiting);
    if (!*saved || !self) co_return;
    self->_state->reloadSummary();
    self->_host->showMessage(QStringLiteral("Биография сохранена"));
  }(QPointer<ProfilePanel>(this), stack, new BiographyEditor(_api, _state->summary().biography));
  mavuLaunch(this, std::move(running), "Biography editor");
}

void ProfilePanel::rebuild() {
  const auto& slot = _state->summarySlot();
  if (slot.waiting()) {
    _pages->setCurrentWidget(_waiting);
    return;
  }
  // A failure shows only while there is nothing earlier to show.
  if (slot.error && !slot.data) {
    _failureText->setText(QStringLiteral("Не удалось загрузить профиль: ") + *slot.error);
    _failureRowsSlot->addWidget(_serviceRows, 0, Qt::AlignHCenter);
    _pages->setCurrentWidget(_failure);
    mavuTabInReadingOrder(_failure);
    return;
  }
  const MavuProfileSummary summary = _state->summary();
  _avatar->setName(summary.displayName);
  _avatar->setPictureLink(_state->withRevision(summary.pictureLink));
  _name->setText(summary.displayName);
  _handle->setText(summary.userName.isEmpty() ? QString() : QStringLiteral("@") + summary.userName);
  _handle->setVisible(!summary.userName.isEmpty());
  _postsCount->setText(summary.postsCount);
  _friendsCount->setText(summary.friendsCount);
  _edit->setEnabled(!_state->uploading());
  _share->setEnabled(!summary.userName.isEmpty());
  _progress->setVisible(_state->uploading());
  _progress->setValue(int(_state->uploadProgress() * 1000));
  _avatarFrame->setStatus(summary.activity);
  rebuildActivity(summary.activity);
  rebuildBiography(summary.biography);
  rebuildAchievements();
  rebuildTabs();
  rebuildTabContent();
  _contentRowsSlot->addWidget(_serviceRows);
  _pages->setCurrentWidget(_content);
  mavuTabInReadingOrder(_content->widget());
}

void ProfilePanel::rebuildAchievements() {
  const auto& slot = _state->achievementsSlot();
  // The newest request decides: its failure, its answer, or waiting for it.
  const AchievementsShown wanted = slot.error  ? AchievementsShown::failed
                                   : slot.data ? AchievementsShown::loaded
                                               : AchievementsShown::waiting;
  if (wanted == _achievementsState &&
      (wanted != AchievementsShown::loaded || _shownAchievements == *slot.data)) {
    return;
  }
  _achievementsState = wanted;
  while (QLayoutItem* item = _achievementsSlot->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (wanted == AchievementsShown::loaded) {
    _shownAchievements = *slot.data;
    _achievementsSlot->addWidget(
        new ProfileAchievementsPreview(*slot.data, [this] { openAchievements(); }));
    return;
  }
  auto* card = new MavuProfileTapCard({}, 16);
  card->setObjectName(wanted == AchievementsShown::waiting ? QStringLiteral("achievementsWaiting")
                                                           : QStringLiteral("achievementsFailed"));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 10, 10, 10);
  row->setSpacing(12);
  row->addWidget(mavuIconLabel(QStringLiteral("emoji_events"), MavuColors::secondary(), 24));
  if (wanted == AchievementsShown::waiting) {
    card->setMinimumHeight(76);
    row->addWidget(mavuPlainLabel(mavuProfileText("Загружаем достижения…")), 1);
    row->addWidget(new MavuCircularProgress(18));
  } else {
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = mavuPlainLabel(mavuProfileText("Достижения"));
    mavuSetPixelFont(title, 15, QFont::Bold);
    texts->addWidget(title);
    QLabel* subtitle = mavuPlainLabel(mavuProfileText("Не удалось загрузить награды"),
                                      QStringLiteral("achievementsError"));
    mavuSetTextColor(subtitle, MavuColors::muted());
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    auto* retry = new MavuIconButton(QStringLiteral("refresh"), mavuProfileText("Повторить"));
    retry->setObjectName(QStringLiteral("retryAchievements"));
    connect(retry, &QAbstractButton::clicked, _state, &ProfilePanelState::reloadAchievementsOnly);
    row->addWidget(retry);
  }
  _achievementsSlot->addWidget(card);
}

void ProfilePanel::rebuildBiography(const QString& biography) {
  static_cast<TwoLineLabel*>(_biographyText)->setText(biography);
  _biographyCard->setVisible(!biography.isEmpty());
}

void ProfilePanel::openStoryArchive() {
  if (_onStoryArchive) {
    _onStoryArchive();
  } else {
    pushPending(mavuProfileText("Архив историй"), QStringLiteral("history"));
  }
}

void ProfilePanel::openClips() {
  if (_onClips) {
    _onClips();
  } else {
    pushPending(mavuProfileText("Клипы"), QStringLiteral("video_collection"));
  }
}

void ProfilePanel::openAchievements() {
  MavuPageStack* stack = MavuPageStack::of(this);
  const auto& slot = _state->achievementsSlot();
  if (!stack || !slot.data) return;
  // The social layout lends the page the panel's reload, which also renews
  // the panel's own card.
  ProfileAchievementsState::Reload reload;
  const MavuDesign design = MavuAppearance::instance().designValue();
  if (design == MavuDesign::SocialLight || design == MavuDesign::SocialDark) {
    QPointer<ProfilePanelState> state(_state);
    reload = [state]() -> QCoro::Task<QJsonObject> {
      if (!state) throw std::runtime_error("the profile is closed");
      return state->reloadAchievements();
    };
  }
  stack->push(new ProfileAchievementsScreen(new ProfileAchievementsState(*slot.data, reload)));
}

void ProfilePanel::rebuildActivity(const std::optional<MavuActivityStatus>& status) {
  if (_shownActivity && *_shownActivity == status) return;
  _shownActivity = status;
  while (QLayoutItem* item = _activitySlot->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  auto* card = new MavuActivityCard(status, [this] { editActivity(); });
  card->setObjectName(QStringLiteral("ownActivity"));
  _activitySlot->addWidget(card);
}

void ProfilePanel::share() {
  if (!_state->summarySlot().data) return;
  ProfileShareSheet::open(this, _state->summary().userName, _api.siteName());
}

void ProfilePanel::editActivity() {
  if (_editingActivity) return;
  mavuLaunch(this, runActivityEditor(), "Own activity status");
}

QCoro::Task<void> ProfilePanel::runActivityEditor() {
  _editingActivity = true;
  const QPointer<ProfilePanel> self(this);
  const std::optional<MavuActivityStatus> current =
      _state->summarySlot().data ? _state->summary().activity : std::nullopt;
  auto editing = showMavuActivityEditor(this, _api, current);
  const std::optional<MavuActivityEditorResult> result = co_await std::move(editing);
  if (!self) co_return;
  _editingActivity = false;
  if (result) _state->setActivityOverride(result->status);
}

void ProfilePanel::openGifts() {
  MavuPageStack* stack = MavuPageStack::of(this);
  if (!stack) return;
  const QString name =
      _state->summarySlot().data ? _state->summary().displayName : QStringLiteral("Подарки");
  stack->push(new MavuProfileGiftsScreen(new ProfileGiftsState(_api, name, true, std::nullopt)));
}

void ProfilePanel::rebuildTabs() {
  const int count = _state->showsProfileTab() ? 5 : 4;
  const QSignalBlocker blocker(_tabs);
  while (_tabs->count() > count) _tabs->removeTab(_tabs->count() - 1);
  while (_tabs->count() < count) {
    const int index = _tabs->addTab(QString::fromUtf8(kTabLabels[_tabs->count()]));
    _tabs->setTabData(index, index);
  }
  _tabs->setCurrentIndex(_state->selectedTab());
}

void ProfilePanel::rebuildTabContent() {
  while (QLayoutItem* item = _tabRows->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const int tab = _state->selectedTab();
  _tabMotion->setSwitchKey(tab);
  auto addText = [this](const QString& name, const QString& text) {
    auto* label = plainLabel(name);
    label->setText(text);
    _tabRows->addWidget(label);
    return label;
  };
  if (tab == int(MavuProfileTab::about)) {
    const QString biography = _state->summary().biography;
    addText(QStringLiteral("biography"), biography.isEmpty()
                                             ? QStringLiteral("Информация о себе пока не добавлена")
                                             : biography);
    auto* edit = mavuTextButton(QStringLiteral("Редактировать биографию"));
    edit->setObjectName(QStringLiteral("editBiography"));
    connect(edit, &QPushButton::clicked, this, &ProfilePanel::editBiography);
    _tabRows->addWidget(edit, 0, Qt::AlignLeft);
    return;
  }
  if (tab == int(MavuProfileTab::profile)) {
    if (_state->summary().isSinger()) {
      auto* clips =
          new MavuProfileSheetRow(QStringLiteral("video_library"), mavuProfileText("Клипы"),
                                  mavuProfileText("Загрузка, редактирование и видеофон"), true);
      clips->setObjectName(QStringLiteral("openClips"));
      connect(clips, &QAbstractButton::clicked, this, &ProfilePanel::openClips);
      _tabRows->addWidget(clips);
    }
    auto* edit = new MavuProfileSheetRow(QStringLiteral("manage_accounts"),
                                         QStringLiteral("Редактировать профиль"), QString(), true);
    edit->setObjectName(QStringLiteral("profileTabEdit"));
    edit->setEnabled(!_state->uploading());
    connect(edit, &QAbstractButton::clicked, this, &ProfilePanel::openOptions);
    _tabRows->addWidget(edit);
    return;
  }
  const auto& posts = _state->postsSlot();
  if (posts.waiting()) {
    _tabRows->addWidget(new MavuCircularProgress, 0, Qt::AlignCenter);
    return;
  }
  if (posts.error) {
    addText(QStringLiteral("postsTitle"), QStringLiteral("Не удалось загрузить записи"));
    addText(QStringLiteral("postsMessage"),
            QStringLiteral("Проверьте соединение и попробуйте ещё раз."));
    auto* retry = mavuTextButton(QStringLiteral("Повторить"));
    retry->setObjectName(QStringLiteral("retryPosts"));
    connect(retry, &QPushButton::clicked, _state, &ProfilePanelState::reloadPosts);
    _tabRows->addWidget(retry, 0, Qt::AlignHCenter);
    return;
  }
  const QList<QJsonObject> kept =
      mavuProfileTabPosts(posts.data.value_or(QList<QJsonObject>()), MavuProfileTab(tab), {});
  if (tab == int(MavuProfileTab::photos) && !kept.isEmpty()) {
    auto* gallery = new ProfilePhotoGallery(mavuProfilePhotoLinks(kept));
    gallery->setObjectName(QStringLiteral("photoGallery"));
    const MavuDesign design = MavuAppearance::instance().designValue();
    gallery->setShowThumbnails(design == MavuDesign::SocialLight ||
                               design == MavuDesign::SocialDark);
    _tabRows->addWidget(gallery);
    return;
  }
  if (kept.isEmpty()) {
    addText(QStringLiteral("emptyTitle"), QString::fromUtf8(kEmptyTexts[tab].title));
    addText(QStringLiteral("emptyMessage"), QString::fromUtf8(kEmptyTexts[tab].message));
    return;
  }
  for (const QJsonObject& post : kept) {
    QString text = textForm(post.value(QLatin1String("text"))).trimmed();
    if (text.isEmpty()) text = textForm(post.value(QLatin1String("repost_message"))).trimmed();
    auto* card = new MavuCard;
    card->setObjectName(QStringLiteral("post-") + textForm(post.value(QLatin1String("post_id"))));
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(14, 12, 14, 12);
    auto* label = plainLabel(QStringLiteral("postText"));
    label->setText(text);
    inside->addWidget(label);
    _tabRows->addWidget(card);
  }
}
