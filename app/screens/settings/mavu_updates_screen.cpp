/*
 * Shows what the service publishes as its latest release: a status card, a button that asks again
 * and a list of changes. check() starts run(), which waits for the release, stores it with a
 * status and then has refresh() redraw the card and button and rebuildNotes() redraw the list.
 * Both draw purely from the stored members, so the theme callback can call them again at a design
 * change without a new request. A failed request changes the status but leaves the stored release,
 * so older notes stay on the page.
 */
#include "screens/settings/mavu_updates_screen.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "l10n/mavu_text.h"
#include "screens/settings/mavu_settings_rows.h"
#include "services/gateway/mavu_patterns.h"
#include "services/session/mavu_services.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_card.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icons.h"

namespace {

// The literals here and below go through fromRgba(), which reads the top byte as alpha; FF makes
// them fully opaque.
QColor accent() {
  return MavuColors::isLight() ? MavuColors::action() : QColor::fromRgba(0xFFB890FF);
}

// An empty tag and "Добавлено" both fall through to the accent colour. The words must match those
// in the pattern of splitNote() letter for letter.
QColor tagColour(const QString& tag) {
  const bool light = MavuColors::isLight();
  if (tag == QLatin1String("Исправлено")) {
    return QColor::fromRgba(light ? 0xFF146049 : 0xFF8AEBC1);
  }
  if (tag == QLatin1String("Улучшено") || tag == QLatin1String("Изменено")) {
    return QColor::fromRgba(light ? 0xFF3159A5 : 0xFFA9C6FF);
  }
  return accent();
}

// "Улучшено" and "Изменено" have no line of their own and get the last icon. The empty tag is
// tested before that, so an untagged note keeps the plain notes icon.
QString tagIcon(const QString& tag) {
  if (tag == QLatin1String("Добавлено")) return QStringLiteral("add");
  if (tag == QLatin1String("Исправлено")) return QStringLiteral("check");
  if (tag.isEmpty()) return QStringLiteral("notes");
  return QStringLiteral("auto_awesome");
}

// Changes a copy of the label's own palette, so its other colours stay. QLabel draws its text in
// the WindowText role.
void paletteText(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

}  // namespace

QPair<QString, QString> MavuUpdatesScreen::splitNote(const QString& note) {
  // Static, so the pattern is compiled once. The colon is required and case counts: "Добавлено:
  // поиск" gives the tag "Добавлено" and the text "поиск", while "Добавлено поиск" stays one
  // untagged note.
  static const QRegularExpression tag(
      QStringLiteral("^(Добавлено|Исправлено|Улучшено|Изменено)\\s*:\\s*"));
  const QRegularExpressionMatch match = tag.match(note);
  if (!match.hasMatch()) return {QString(), note};
  // Empty when nothing follows the colon: "Исправлено:" returns the tag "Исправлено" with the text
  // "Исправлено:", which rebuildNotes() recognises as a bare tag.
  const QString rest = note.mid(match.capturedEnd());
  // A bare tag shows the whole line and does not repeat the word.
  return {match.captured(1), rest.isEmpty() ? note : rest};
}

MavuUpdatesScreen::MavuUpdatesScreen(std::shared_ptr<MavuServices> services, QWidget* parent)
    : QWidget(parent), _services(std::move(services)) {
  setObjectName(QStringLiteral("updatesScreen"));
  QWidget* content = mavuSettingsScroll(this);
  auto* centre = new QHBoxLayout(content);
  centre->setContentsMargins(16, 18, 16, 24);
  auto* body = new QWidget;
  // Beyond this width the body stops growing and the layout centres it in the spare room.
  body->setMaximumWidth(608);
  centre->addWidget(body);
  auto* c = new QVBoxLayout(body);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(0);
  c->setAlignment(Qt::AlignTop);
  _title = new QLabel;
  _title->setTextFormat(Qt::PlainText);
  c->addWidget(_title);
  c->addSpacing(16);
  auto* installed = new MavuCard;
  auto* installedColumn = new QVBoxLayout(installed);
  installedColumn->setContentsMargins(16, 16, 16, 16);
  auto* row = new QHBoxLayout;
  auto* appIcon = new QLabel;
  appIcon->setFixedSize(66, 66);
  row->addWidget(appIcon);
  row->addSpacing(13);
  auto* versionColumn = new QVBoxLayout;
  versionColumn->addWidget(
      mavuSettingsLabel(QStringLiteral("Установленная версия"), 12, QFont::DemiBold, true));
  auto* unknown =
      mavuSettingsLabel(QStringLiteral("Версия не определена"), 18, QFont::ExtraBold, false);
  // No member points to this label; refresh() leaves its text alone whatever the check finds.
  unknown->setObjectName(QStringLiteral("installedVersion"));
  versionColumn->addWidget(unknown);
  row->addLayout(versionColumn, 1);
  installedColumn->addLayout(row);
  installedColumn->addSpacing(16);
  _statusCard = new QWidget;
  // The style sheet set in refresh() selects the card by this name. Rename one without the other
  // and the card loses its background and round corners.
  _statusCard->setObjectName(QStringLiteral("statusCard"));
  auto* statusRow = new QHBoxLayout(_statusCard);
  statusRow->setContentsMargins(12, 12, 12, 12);
  _statusIcon = new QLabel;
  _statusIcon->setFixedSize(36, 36);
  _statusIcon->setAlignment(Qt::AlignCenter);
  statusRow->addWidget(_statusIcon, 0, Qt::AlignTop);
  statusRow->addSpacing(10);
  auto* statusTexts = new QVBoxLayout;
  _statusTitle = mavuSettingsLabel(QString(), 14, QFont::ExtraBold, false);
  _statusTitle->setObjectName(QStringLiteral("statusTitle"));
  _statusDetail = mavuSettingsLabel(QString(), 12, QFont::Normal, true);
  _statusDetail->setObjectName(QStringLiteral("statusDetail"));
  statusTexts->addWidget(_statusTitle);
  statusTexts->addWidget(_statusDetail);
  statusRow->addLayout(statusTexts, 1);
  installedColumn->addWidget(_statusCard);
  c->addWidget(installed);
  c->addSpacing(12);
  _button = new MavuButton(QString(), MavuButton::Kind::Filled);
  _button->setObjectName(QStringLiteral("checkUpdates"));
  _button->setMinimumHeight(54);
  connect(_button, &QPushButton::clicked, this, &MavuUpdatesScreen::check);
  c->addWidget(_button);
  _notes = new QWidget;
  _notesColumn = new QVBoxLayout(_notes);
  _notesColumn->setContentsMargins(0, 23, 0, 0);
  _notesColumn->setSpacing(0);
  c->addWidget(_notes);
  // Icons are drawn into pixmaps and colours written into style sheets, so a design change has to
  // make them again. The widgets that refresh() and rebuildNotes() use are all created above this
  // call and must stay so. appIcon may be captured bare because it is a descendant of this screen.
  mavuSettingsOnTheme(this, [this, appIcon] {
    _title->setText(mavuNavigationText(QStringLiteral("Обновление")));
    QFont font = _title->font();
    font.setPixelSize(31);
    font.setWeight(QFont::ExtraBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.85);
    _title->setFont(font);
    paletteText(_title, MavuColors::text());
    appIcon->setPixmap(
        mavuIcon(QStringLiteral("system_update"), MavuColors::primary()).pixmap(66, 66));
    refresh();
    rebuildNotes();
  });
  mavuTabInReadingOrder(this);
  check();
}

void MavuUpdatesScreen::check() {
  // run() sets the flag before its first wait, and a QCoro task starts running at once, so a
  // second click already finds it set.
  if (_checking) return;
  mavuLaunch(this, run(), "Release check");
}

QCoro::Task<> MavuUpdatesScreen::run() {
  _checking = true;
  _status = Status::Checking;
  refresh();
  // The screen may be closed during the wait. The guarded pointer tells whether it still exists,
  // and the local copy of the services keeps them alive for the request even after the screen has
  // gone.
  QPointer<MavuUpdatesScreen> self(this);
  std::shared_ptr<MavuServices> services = _services;
  MavuSettingsOperations operations(services->api());
  std::optional<SocialRelease> release;
  bool failed = false;
  try {
    auto loading = operations.loadRelease();
    release = co_await std::move(loading);
  } catch (const std::exception&) {
    failed = true;
  }
  // Must come before any use of a member, as the members are gone together with the screen.
  if (!self) co_return;
  if (failed) {
    // The release and notes of an earlier check stay.
    _status = Status::Failed;
  } else {
    // An answer without a release is a success too: it clears the older release and its notes and
    // gives Unpublished. Status::Unknown is set only together with a stored release, which
    // refresh() relies on.
    _release = release;
    _checkedAt = QTime::currentTime();
    _status = release ? Status::Unknown : Status::Unpublished;
  }
  // Cleared before refresh(), which reads it to enable the button and choose its caption.
  _checking = false;
  refresh();
  rebuildNotes();
  // Emitted last, so listeners find the new status, texts and rows in place.
  Q_EMIT checked();
}

// Turns the status into icon, title, detail and colour, then applies them in one place. Cases that
// set no colour keep the accent; those that set no detail hide the second line.
void MavuUpdatesScreen::refresh() {
  QString icon;
  QString title;
  QString detail;
  QColor colour = accent();
  switch (_status) {
    case Status::Checking:
      icon = QStringLiteral("sync");
      title = QStringLiteral("Проверяем обновления…");
      break;
    case Status::Unpublished:
      icon = QStringLiteral("info");
      title = QStringLiteral("Обновления пока не опубликованы");
      break;
    case Status::Unknown:
      icon = QStringLiteral("info");
      title = QStringLiteral("Версия на сервере");
      // Version "2.4" with build 57 reads "2.4 · сборка 57". The release is read without a test
      // because run() never sets this status without one.
      detail =
          _release->latestVersion + QStringLiteral(" · сборка ") + QString::number(_release->build);
      break;
    case Status::Failed:
      icon = QStringLiteral("cloud_off");
      title = QStringLiteral("Не удалось проверить обновления");
      detail = QStringLiteral("Проверьте подключение и повторите попытку.");
      colour = QColor::fromRgba(MavuColors::isLight() ? 0xFFAC2546 : 0xFFFFA8BC);
      break;
  }
  _statusTitle->setText(title);
  paletteText(_statusTitle, colour);
  _statusDetail->setText(detail);
  // A hidden label takes no room in the layout, so a status without detail leaves no empty line.
  _statusDetail->setVisible(!detail.isEmpty());
  _statusIcon->setPixmap(mavuIcon(icon, colour).pixmap(21, 21));
  // Radius 18 is half of the label's 36 pixels and makes a circle. HexArgb writes the alpha into
  // the colour; the default name() would drop it and give a solid fill.
  _statusIcon->setStyleSheet(QStringLiteral("background:%1;border-radius:18px;")
                                 .arg(mavuWithOpacity(colour, 0.12).name(QColor::HexArgb)));
  _statusCard->setStyleSheet(
      QStringLiteral("#statusCard{background:%1;border-radius:17px;}")
          .arg(mavuWithOpacity(colour, MavuColors::isLight() ? 0.10 : 0.13).name(QColor::HexArgb)));
  // A screen reader gets title and detail as one text, joined by a full stop.
  _statusCard->setAccessibleName(detail.isEmpty() ? title : title + QStringLiteral(". ") + detail);
  _button->setEnabled(!_checking);
  if (_checking) {
    _button->setText(QStringLiteral("Проверка…"));
    _button->setIcon(mavuIcon(QStringLiteral("hourglass_empty"), Qt::white));
  } else {
    _button->setText(_status == Status::Failed ? QStringLiteral("Повторить проверку")
                                               : QStringLiteral("Проверить обновления"));
    _button->setIcon(mavuIcon(QStringLiteral("refresh"), Qt::white));
  }
}

QList<QPair<QString, QString>> MavuUpdatesScreen::noteRows() const { return _rows; }

void MavuUpdatesScreen::rebuildNotes() {
  // takeAt() hands over the layout item but the item does not own its widget, so both are deleted.
  // It returns null once the column is empty, which ends the loop.
  while (QLayoutItem* item = _notesColumn->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  _rows.clear();
  if (_release) {
    for (const QString& change : _release->changes) {
      // Trimmed before splitting, since the tag pattern is anchored to the start and a leading
      // space would hide the tag. Blank lines are dropped.
      const QString line = change.trimmed();
      if (!line.isEmpty()) _rows.append(splitNote(line));
    }
  }
  // Hiding the whole container also takes away its top margin of 23 when there is nothing to list.
  _notes->setVisible(!_rows.isEmpty());
  if (_rows.isEmpty()) return;
  auto* header = new QWidget;
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 10);
  headerRow->addWidget(
      mavuSettingsLabel(QStringLiteral("Что изменилось"), 20, QFont::ExtraBold, false), 1);
  // Rows exist only when a release does, so past the return above it can be read directly.
  auto* build = mavuSettingsLabel(QStringLiteral("Сборка ") + QString::number(_release->build), 12,
                                  QFont::DemiBold, true);
  build->setObjectName(QStringLiteral("notesBuild"));
  build->setWordWrap(false);
  headerRow->addWidget(build);
  _notesColumn->addWidget(header);
  auto* card = new MavuCard;
  auto* rows = new QVBoxLayout(card);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  for (int i = 0; i < _rows.size(); ++i) {
    const auto& [tag, shown] = _rows[i];
    // For a bare tag the shown text already begins with the word, so the separate tag label is
    // left out. The tag still chooses the icon and colour.
    const bool bareTag = !tag.isEmpty() && shown.startsWith(tag);
    if (i > 0) {
      auto* divider = mavuSettingsDivider();
      divider->setContentsMargins(57, 0, 13, 0);
      rows->addWidget(divider);
    }
    auto* rowWidget = new QWidget;
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(13, 13, 14, 13);
    auto* tile = new QLabel;
    tile->setFixedSize(33, 33);
    tile->setAlignment(Qt::AlignCenter);
    const QColor colour = tagColour(tag);
    tile->setPixmap(mavuIcon(tagIcon(tag), colour).pixmap(18, 18));
    tile->setStyleSheet(QStringLiteral("background:%1;border-radius:10px;")
                            .arg(mavuWithOpacity(colour, 0.11).name(QColor::HexArgb)));
    row->addWidget(tile, 0, Qt::AlignTop);
    row->addSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    if (!tag.isEmpty() && !bareTag) {
      auto* word = mavuSettingsLabel(tag, 11, QFont::ExtraBold, false);
      paletteText(word, colour);
      texts->addWidget(word);
    }
    // Server texts stay plain text.
    texts->addWidget(mavuSettingsLabel(shown, 14, QFont::Normal, false));
    row->addLayout(texts, 1);
    rows->addWidget(rowWidget);
  }
  _notesColumn->addWidget(card);
}

void MavuUpdatesScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The colour is read at each paint, so a repaint is enough to follow a design change.
  painter.fillRect(rect(), MavuColors::background());
}
