/*
 * Ties a column of chips and switches to the feed's screen state in both directions. A click calls
 * a setter of the state, and the state's change signal makes the sheet read every value back, so
 * the controls also follow changes made elsewhere. The read-back cannot loop, because setting a
 * button's checked state from code does not emit clicked. Closing, refreshing and resetting are
 * not done here: they leave as signals for the owner to handle.
 */
#include "screens/feed/mavu_feed_management_sheet.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "l10n/mavu_text.h"
#include "screens/feed/mavu_feed_menu_row.h"
#include "screens/feed/mavu_feed_texts.h"
#include "services/feed/mavu_feed_rules.h"
#include "services/feed/mavu_feed_screen_state.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_switch.h"

namespace {

QLabel* heading(const char* text, QWidget* parent) {
  auto* label = new QLabel(mavuFeedText(text), parent);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 800;")
                           .arg(MavuColors::text().name()));
  return label;
}

}  // namespace

// The index is not checked and must be 0 to 3. The icons stand in the order of kFilters, so a
// filter added or moved there needs the same change here; index 2, for example, gives the play
// icon.
QString MavuFeedManagementSheet::filterIcon(qsizetype index) {
  static const char* icons[] = {"dynamic_feed", "photo_library", "play_circle_outline", "bookmark"};
  return QString::fromLatin1(icons[index]);
}

// The state is held by reference and not owned: it must outlive the sheet, whose click handlers
// and sync use it directly.
MavuFeedManagementSheet::MavuFeedManagementSheet(MavuFeedScreenState& state, QWidget* parent)
    : QWidget(parent), _state(state) {
  setObjectName(QStringLiteral("feedManagementSheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 4, 20, 20);
  column->setSpacing(10);

  auto* top = new QHBoxLayout;
  auto* title = new QLabel(mavuFeedText("Управление лентой"), this);
  title->setTextFormat(Qt::PlainText);
  title->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: 800;")
                           .arg(MavuColors::text().name()));
  top->addWidget(title, 1);
  _close = new MavuIconButton(QStringLiteral("close"), mavuFeedText("Закрыть"), this);
  _close->setObjectName(QStringLiteral("feedSheetClose"));
  connect(_close, &MavuIconButton::clicked, this, &MavuFeedManagementSheet::closeRequested);
  top->addWidget(_close);
  column->addLayout(top);
  auto* line =
      new QLabel(mavuFeedText("Настройте, какие публикации показывать и в каком порядке."), this);
  line->setTextFormat(Qt::PlainText);
  line->setWordWrap(true);
  line->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
  column->addWidget(line);

  // Builds one titled group of chips from pairs of text and icon, and appends them to the member
  // list it is given. A chip's position in that list is its meaning for the connections and for
  // sync. Object names end in the same position, so the sources become feedSheetSource0 and
  // feedSheetSource1.
  const auto chipRow = [this, column](const char* title, QList<MavuChip*>& chips,
                                      const QList<QPair<QString, QString>>& entries,
                                      const char* name) {
    column->addWidget(heading(title, this));
    auto* row = new MavuFlowLayout;
    for (qsizetype i = 0; i < entries.size(); ++i) {
      auto* chip = new MavuChip(entries[i].first, this);
      chip->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(name)).arg(i));
      chip->setIconName(entries[i].second);
      chip->setCheckable(true);
      row->addWidget(chip);
      chips.append(chip);
    }
    // The row was made without a parent; adding it here hands it to the column.
    column->addLayout(row);
  };
  chipRow("Источник", _sources,
          {{mavuFeedText("Официальные"), QStringLiteral("verified")},
           {mavuFeedText("Друзья"), QStringLiteral("people")}},
          "feedSheetSource");
  chipRow("Порядок публикаций", _order,
          {{mavuFeedText("Сначала новые"), QStringLiteral("arrow_downward")},
           {mavuFeedText("Сначала старые"), QStringLiteral("arrow_upward")}},
          "feedSheetOrder");
  // Chip i stands for kFilters[i]. The same string is the key for the translated label and the
  // value given to the state, so the state never sees a translated text.
  QList<QPair<QString, QString>> filters;
  for (qsizetype i = 0; i < mavu::feed::kFilters.size(); ++i)
    filters.append({mavuFeedText(mavu::feed::kFilters[i]), filterIcon(i)});
  chipRow("Тип публикаций", _filters, filters, "feedSheetFilter");
  // The positions follow the entries above: source 0 is official and 1 is friends, order 0 is
  // newest first and 1 is oldest first. Reordering the entries without these lines would swap what
  // the chips do.
  connect(_sources[0], &MavuChip::clicked, this,
          [this] { _state.changeSource(MavuFeedSource::official); });
  connect(_sources[1], &MavuChip::clicked, this,
          [this] { _state.changeSource(MavuFeedSource::friends); });
  connect(_order[0], &MavuChip::clicked, this, [this] { _state.setNewestFirst(true); });
  connect(_order[1], &MavuChip::clicked, this, [this] { _state.setNewestFirst(false); });
  for (qsizetype i = 0; i < _filters.size(); ++i) {
    // The index is captured by value, since the handler runs long after the loop has ended.
    connect(_filters[i], &MavuChip::clicked, this,
            [this, i] { _state.setFilter(mavu::feed::kFilters[i]); });
  }

  // Builds icon, two lines of text and a switch, and returns the switch for the caller to keep and
  // connect. The title is used twice, as the visible label and as the switch's own text. The texts
  // take the stretch, which pushes the switch to the far edge.
  const auto switchRow = [this, column](const char* title, const char* subtitle, const char* icon,
                                        const char* name) {
    auto* row = new QHBoxLayout;
    auto* mark = new QLabel(this);
    mark->setPixmap(mavuIcon(QString::fromLatin1(icon), MavuColors::secondary()).pixmap(22, 22));
    row->addWidget(mark);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* first = new QLabel(mavuFeedText(title), this);
    first->setTextFormat(Qt::PlainText);
    first->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600;").arg(MavuColors::text().name()));
    texts->addWidget(first);
    auto* second = new QLabel(mavuFeedText(subtitle), this);
    second->setTextFormat(Qt::PlainText);
    second->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(MavuColors::muted().name()));
    texts->addWidget(second);
    row->addLayout(texts, 1);
    auto* toggle = new MavuSwitch(mavuFeedText(title), this);
    toggle->setObjectName(QString::fromLatin1(name));
    toggle->setCheckable(true);
    row->addWidget(toggle);
    column->addLayout(row);
    return toggle;
  };
  _stories = switchRow("Показывать истории", "Скрыть или вернуть полосу историй", "auto_awesome",
                       "feedSheetStories");
  _explanation = switchRow("Показывать пояснение", "Как формируется эта лента", "info_outline",
                           "feedSheetExplanation");
  // The argument is the switch's state after the click, so it can be stored as it is.
  connect(_stories, &MavuSwitch::clicked, this, [this](bool on) { _state.setShowStories(on); });
  connect(_explanation, &MavuSwitch::clicked, this,
          [this](bool on) { _state.setShowExplanation(on); });

  auto* divider = new QFrame(this);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(MavuColors::outline().name()));
  column->addWidget(divider);
  _refresh =
      new MavuFeedMenuRow(QStringLiteral("refresh"), mavuFeedText("Обновить новости и истории"),
                          mavuFeedText("Загрузить последние публикации"), this);
  _refresh->setObjectName(QStringLiteral("feedSheetRefresh"));
  connect(_refresh, &QAbstractButton::clicked, this, &MavuFeedManagementSheet::refreshRequested);
  column->addWidget(_refresh);
  _reset = new MavuButton(mavuFeedText("Сбросить настройки"), MavuButton::Kind::Outlined, this);
  _reset->setObjectName(QStringLiteral("feedSheetReset"));
  _reset->setIcon(mavuIcon(QStringLiteral("restart_alt"), MavuColors::primary()));
  connect(_reset, &QPushButton::clicked, this, &MavuFeedManagementSheet::resetRequested);
  column->addWidget(_reset, 0, Qt::AlignHCenter);

  connect(&_state, &MavuFeedScreenState::changed, this, &MavuFeedManagementSheet::sync);
  // Shows the state's current values before the first change arrives. It indexes the chip lists
  // and uses both switches, so it may only run once all of them are built.
  sync();
  // Comes last because the tab order can only cover children that already exist.
  mavuTabInReadingOrder(this);
}

// Rewrites every control from the state instead of tracking what changed. Within a group the
// comparisons leave one chip checked: with friends as the source, chip 0 is cleared and chip 1 is
// set. Both order chips read the same flag, one of them negated.
void MavuFeedManagementSheet::sync() {
  _sources[0]->setChecked(_state.source() == MavuFeedSource::official);
  _sources[1]->setChecked(_state.source() == MavuFeedSource::friends);
  _order[0]->setChecked(_state.isNewestFirst());
  _order[1]->setChecked(!_state.isNewestFirst());
  for (qsizetype i = 0; i < _filters.size(); ++i)
    _filters[i]->setChecked(_state.filter() == mavu::feed::kFilters[i]);
  _stories->setChecked(_state.showsStories());
  _explanation->setChecked(_state.showsExplanation());
}
