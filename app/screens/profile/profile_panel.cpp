#include "screens/profile/profile_panel.h"

#include <QtCore/QPointer>
#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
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
#include "screens/profile/mavu_profile_summary.h"
#include "screens/profile/mavu_profile_texts.h"
#include "screens/profile/profile_achievements_screen.h"
#include "screens/profile/profile_achievements_state.h"
#include "screens/profile/profile_gifts_state.h"
#include "screens/profile/profile_options_sheet.h"
#include "screens/profile/profile_panel_state.h"
#include "screens/profile/profile_screen_host.h"
#include "screens/profile/profile_share_sheet.h"
#include "screens/profile/profile_stored_files_sheet.h"
#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api.h"
#include "theme/mavu_appearance.h"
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
  headerRow->addWidget(_avatar);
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
  inner->addWidget(header);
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
  inner->addLayout(counters);
  _achievementsSlot = new QVBoxLayout;
  _achievementsSlot->setContentsMargins(0, 0, 0, 0);
  inner->addLayout(_achievementsSlot);
  auto* gifts = new MavuButton(QStringLiteral("Подарки"));
  gifts->setObjectName(QStringLiteral("ownGifts"));
  connect(gifts, &QPushButton::clicked, this, &ProfilePanel::openGifts);
  inner->addWidget(gifts, 0, Qt::AlignLeft);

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
  inner->addWidget(_tabContent);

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
    if (self) self->pushPending(QStringLiteral("Клипы"), QStringLiteral("video_collection"));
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
  rebuildActivity(summary.activity);
  rebuildAchievements();
  rebuildTabs();
  rebuildTabContent();
  _contentRowsSlot->addWidget(_serviceRows);
  _pages->setCurrentWidget(_content);
  mavuTabInReadingOrder(_content->widget());
}

void ProfilePanel::rebuildAchievements() {
  const auto& slot = _state->achievementsSlot();
  if (!slot.data) return;
  if (_achievementsShown && _shownAchievements == *slot.data) return;
  _achievementsShown = true;
  _shownAchievements = *slot.data;
  while (QLayoutItem* item = _achievementsSlot->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  auto* card = new ProfileAchievementsPreview(*slot.data, [this] { openAchievements(); });
  _achievementsSlot->addWidget(card);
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
  if (tab == int(MavuProfileTab::profile)) return;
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
