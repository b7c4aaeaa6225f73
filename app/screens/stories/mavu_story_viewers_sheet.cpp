/*
 * Lists who viewed a story and keeps the list in step with a state object it owns. The constructor
 * builds the fixed widgets once, connects the state's change signal to rebuild, draws the starting
 * state and then launches the first load. After that the buttons only start loads, while rebuild
 * reads the whole state again and redraws the counter, rows, error line and buttons. A helper at
 * the end puts the widget into a bottom sheet and opens it.
 */
#include "screens/stories/mavu_story_viewers_sheet.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/stories/mavu_story_layers.h"
#include "screens/stories/mavu_story_texts.h"
#include "services/stories/mavu_story_records.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_verified_badge.h"

MavuStoryViewersSheet::MavuStoryViewersSheet(std::unique_ptr<MavuStoryViewersState> state,
                                             QWidget* parent)
    : QWidget(parent), _state(std::move(state)) {
  setObjectName(QStringLiteral("storyViewersSheet"));
  auto* column = new QVBoxLayout(this);
  auto* header = new QHBoxLayout;
  auto* eye = new QLabel(this);
  eye->setPixmap(mavuIcon(QStringLiteral("visibility"), MavuColors::primary()).pixmap(28, 28));
  header->addWidget(eye);
  auto* titles = new QVBoxLayout;
  QLabel* title = mavuStoryLabel(mavuStoryText("Просмотры истории"), this);
  title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 17px;"));
  titles->addWidget(title);
  _count = mavuStoryLabel(QString(), this);
  _count->setObjectName(QStringLiteral("storyViewersCount"));
  titles->addWidget(_count);
  header->addLayout(titles, 1);
  column->addLayout(header);

  auto* scroll = new QScrollArea(this);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  _rows = new QWidget(scroll);
  _rowLayout = new QVBoxLayout(_rows);
  // This stretch stays the last item for good. It pushes a short list to the top, and rebuild
  // relies on it when clearing and inserting rows.
  _rowLayout->addStretch();
  scroll->setWidget(_rows);
  column->addWidget(scroll, 1);
  _emptyLine = mavuStoryLabel(mavuStoryText("Пока никто не посмотрел"), this);
  _emptyLine->setAlignment(Qt::AlignCenter);
  column->addWidget(_emptyLine);
  _error = mavuStoryLabel(QString(), this);
  _error->setObjectName(QStringLiteral("storyViewersError"));
  _error->setAlignment(Qt::AlignCenter);
  _error->setWordWrap(true);
  column->addWidget(_error);
  _retry = new QPushButton(mavuStoryText("Повторить"), this);
  _retry->setObjectName(QStringLiteral("storyViewersRetry"));
  column->addWidget(_retry);
  _more = new QPushButton(this);
  _more->setObjectName(QStringLiteral("storyViewersMore"));
  column->addWidget(_more);
  // One lambda serves the first load, the retry and the next page. It passes no page, so the state
  // decides what to fetch.
  const auto next = [this] { mavuLaunch(_state.get(), _state->load(), "story viewers"); };
  connect(_retry, &QPushButton::clicked, this, next);
  connect(_more, &QPushButton::clicked, this, next);
  connect(_state.get(), &MavuStoryViewersState::changed, this, &MavuStoryViewersSheet::rebuild);
  mavuOnThemeChange(this, [this] { rebuild(); });
  // Sets texts and visibility before the first load. The load starts last, when the change signal
  // is already connected, so no change it signals can be missed.
  rebuild();
  next();
}

// The state is closed while it still exists; the unique_ptr destroys it after this body.
MavuStoryViewersSheet::~MavuStoryViewersSheet() { _state->close(); }

// The plural form is used directly as an index, so it must be 0, 1 or 2. For 11 it has to be 2,
// although the number ends in 1.
QString MavuStoryViewersSheet::countLabelText(qint64 n) {
  static const char* words[] = {"просмотр", "просмотра", "просмотров"};
  return QString::number(n) + QLatin1Char(' ') +
         mavuStoryText(words[mavu::stories::russianPluralForm(n)]);
}

void MavuStoryViewersSheet::rebuild() {
  _count->setText(countLabelText(_state->viewsCount()));
  _count->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
  // Removes rows from the front until only the stretch is left: with three rows the count is 4 and
  // the loop runs three times. takeAt hands over the layout item but not its widget, so both are
  // deleted; the row takes its labels with it.
  while (_rowLayout->count() > 1) {
    QLayoutItem* item = _rowLayout->takeAt(0);
    delete item->widget();
    delete item;
  }
  for (const mavu::stories::StoryViewerRow& seen : _state->viewers()) {
    const QString& name = seen.name;
    const QString& userName = seen.userName;
    auto* row = new QWidget(_rows);
    auto* line = new QHBoxLayout(row);
    line->addWidget(new MavuAvatar(name, seen.picture, 23, row));
    auto* names = new QVBoxLayout;
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(4);
    QLabel* display = mavuStoryLabel(name, row);
    display->setStyleSheet(QStringLiteral("font-weight: bold;"));
    nameLine->addWidget(display);
    if (seen.verified) {
      auto* badge = new MavuVerifiedBadge(16, QStringLiteral("verified"), row);
      badge->setObjectName(QStringLiteral("storyViewerVerified"));
      nameLine->addWidget(badge);
    }
    nameLine->addStretch(1);
    names->addLayout(nameLine);
    if (!userName.isEmpty()) names->addWidget(mavuStoryLabel(QStringLiteral("@") + userName, row));
    line->addLayout(names, 1);
    if (!seen.reaction.isEmpty()) {
      QLabel* big = mavuStoryLabel(seen.reaction, row);
      big->setStyleSheet(QStringLiteral("font-size: 26px;"));
      line->addWidget(big);
    }
    // Inserting just before the stretch keeps the state's order: the first row goes to index 0,
    // the second to index 1.
    _rowLayout->insertWidget(_rowLayout->count() - 1, row);
  }
  const bool none = _state->viewers().isEmpty();
  // An empty list means "nobody" only once loading has ended without an error.
  _emptyLine->setVisible(none && !_state->loading() && !_state->error());
  _error->setVisible(_state->error().has_value());
  _error->setText(_state->error().value_or(QString()));
  _retry->setVisible(_state->error().has_value());
  // An error hides this button and leaves the retry button, which starts the same load. While
  // loading it stays visible but disabled, so it can show the progress text without starting a
  // second load.
  _more->setVisible(!_state->error() && _state->more());
  _more->setEnabled(!_state->loading());
  _more->setText(mavuStoryText(_state->loading() ? "Загрузка…" : "Показать ещё"));
  _more->setIcon(mavuIcon(QStringLiteral("expand_more"), MavuColors::text()));
}

QWidget* mavuShowStoryViewersSheet(QWidget* anchor, std::unique_ptr<MavuStoryViewersState> state) {
  auto* content = new MavuStoryViewersSheet(std::move(state));
  auto* sheet = new MavuBottomSheet(content, anchor);
  sheet->setObjectName(QStringLiteral("storyViewers"));
  sheet->setHeightFraction(0.72);
  // deleteLater waits until the sheet has finished emitting its own signal. Callers must not keep
  // the returned pointer past closing.
  QObject::connect(sheet, &MavuBottomSheet::closed, sheet, &QObject::deleteLater);
  sheet->open();
  return sheet;
}
