/*
 * Builds a scrolling page with the server's name, a row of check buttons, a result card and a note
 * on what the API offers. A click starts a check on the panel's state object, whose changed signal
 * leads to rebuild, which copies the result text and the busy flag into the widgets. The panel
 * keeps no result of its own, so whatever is shown comes from that state.
 */
#include "screens/session/api_panel.h"

#include <QtGui/QFontDatabase>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/session/mavu_api_panel_state.h"
#include "services/session/mavu_services.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_card.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_icons.h"

namespace {

// An icon, a title and a line under it.
QWidget* infoRow(const QString& iconName, const QString& title, QLabel* subtitle) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(16, 8, 16, 8);
  layout->setSpacing(16);
  auto* icon = new QLabel;
  icon->setObjectName(QStringLiteral("icon"));
  layout->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* heading = new QLabel(title);
  QFont font = heading->font();
  font.setWeight(QFont::DemiBold);
  heading->setFont(font);
  texts->addWidget(heading);
  // The caller's label joins the row here. It becomes a child of the row when the inner layout is
  // added below, so each call needs a label of its own.
  subtitle->setWordWrap(true);
  texts->addWidget(subtitle);
  layout->addLayout(texts, 1);
  // Colours follow a design change made while the panel is open.
  const auto style = [icon, subtitle, iconName] {
    icon->setPixmap(mavuIcon(iconName, MavuColors::primary()).pixmap(24, 24));
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::muted().name()));
  };
  style();
  mavuOnThemeChange(row, style);
  return row;
}

}  // namespace

ApiPanel::ApiPanel(MavuServices& services, QWidget* parent)
    : QWidget(parent),
      _state(new MavuApiPanelState(MavuDiagnosticsOperations(services.api()), this)) {
  setObjectName(QStringLiteral("apiPanel"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The content follows the viewport's width, so long lines wrap; with the horizontal bar off,
  // anything wider could not be reached.
  scroll->setWidgetResizable(true);
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(12);

  auto* host = new QLabel(_state->siteName());
  host->setObjectName(QStringLiteral("siteName"));
  column->addWidget(infoRow(QStringLiteral("dns"), QStringLiteral("API сервер"), host));

  auto* buttons = new QWidget;
  auto* flow = new MavuFlowLayout(buttons, 8);
  flow->setContentsMargins(16, 0, 16, 0);
  for (const auto& [check, label] : MavuApiPanelState::checks()) {
    auto* button = new MavuButton(label);
    // The name carries the enum's number, so a check with value 2 becomes "check2". Reordering the
    // enum would rename the buttons.
    button->setObjectName(QStringLiteral("check%1").arg(static_cast<int>(check)));
    // `check = check` copies the value into the lambda. C++17 does not allow a structured binding
    // to be captured by its plain name.
    connect(button, &QPushButton::clicked, this, [this, check = check] {
      mavuLaunch(_state, _state->check(check), "Diagnostics check");
    });
    flow->addWidget(button);
    _buttons << button;
  }
  column->addWidget(buttons);

  auto* card = new MavuCard;
  auto* cardLayout = new QVBoxLayout(card);
  cardLayout->setContentsMargins(16, 16, 16, 16);
  _result = new QLabel;
  _result->setObjectName(QStringLiteral("result"));
  _result->setWordWrap(true);
  // With the default automatic format, an answer that looks like HTML would be rendered instead of
  // shown as received.
  _result->setTextFormat(Qt::PlainText);
  _result->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  _result->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  cardLayout->addWidget(_result);
  column->addWidget(card);

  column->addWidget(infoRow(
      QStringLiteral("info_outline"), QStringLiteral("Возможности API"),
      new QLabel(QStringLiteral(
          "Лента, друзья, профиль и каталог фильмов доступны через MAVU add-on. Плеер внутри "
          "приложения, загрузка медиа и WebRTC потребуют отдельной интеграции."))));
  // Takes the spare height, so the rows stay together at the top.
  column->addStretch(1);
  scroll->setWidget(content);
  page->addWidget(scroll);

  connect(_state, &MavuApiPanelState::changed, this, &ApiPanel::rebuild);
  // Sets the first text and button states; it needs _result and the filled _buttons list.
  rebuild();
}

void ApiPanel::rebuild() {
  _result->setText(_state->result());
  // The buttons are disabled together, so a second check cannot be clicked while one runs.
  // as_const keeps the loop from detaching the shared list.
  for (QPushButton* button : std::as_const(_buttons)) button->setEnabled(!_state->busy());
}
