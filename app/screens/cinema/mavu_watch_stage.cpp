#include "screens/cinema/mavu_watch_stage.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "services/cinema/mavu_watch_party.h"
#include "theme/mavu_colors.h"

namespace {

QString ru(const char* text) { return QString::fromUtf8(text); }

constexpr int kShownMessages = 2;

}  // namespace

MavuWatchStage::MavuWatchStage(MavuWatchParty& party, std::function<void()> onOpenPanel,
                               QWidget* parent)
    : QWidget(parent), _party(party), _onOpenPanel(std::move(onOpenPanel)) {
  setObjectName(QStringLiteral("watchStage"));
  setAttribute(Qt::WA_NoSystemBackground);
  _hide.setSingleShot(true);
  _hide.setInterval(std::chrono::seconds(7));
  connect(&_hide, &QTimer::timeout, this, [this] {
    _chatVisible = false;
    rebuild();
  });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  _badge = new QPushButton(this);
  _badge->setObjectName(QStringLiteral("watchLive"));
  _badge->setFocusPolicy(Qt::StrongFocus);
  _badge->setStyleSheet(QStringLiteral(
      "QPushButton { color: white; background: rgba(25,25,34,201); border-radius: 12px;"
      " padding: 4px 10px; font-weight: 800; } QPushButton:focus { border: 2px solid white; }"));
  connect(_badge, &QPushButton::clicked, this, [this] {
    if (_onOpenPanel) _onOpenPanel();
  });
  column->addWidget(_badge, 0, Qt::AlignLeft);
  _chat = new QWidget(this);
  _chat->setObjectName(QStringLiteral("watchStageChat"));
  _lines = new QVBoxLayout(_chat);
  _lines->setContentsMargins(0, 0, 0, 0);
  _lines->setSpacing(5);
  column->addWidget(_chat);
  column->addStretch(1);
  connect(&_party, &MavuWatchParty::changed, this, [this] { rebuild(); });
  // What was there at the start counts as new once.
  _seen = _party.messages().size();
  _roomId = _party.roomId();
  _chatVisible = _seen > 0;
  if (_chatVisible) _hide.start();
  rebuild();
}

void MavuWatchStage::mousePressEvent(QMouseEvent* event) {
  // A tap on the visible messages opens the panel.
  if (_chatVisible && _chat->geometry().contains(event->position().toPoint()) && _onOpenPanel) {
    _onOpenPanel();
    return;
  }
  QWidget::mousePressEvent(event);
}

void MavuWatchStage::place(const QSize& area, bool fullscreen) {
  _area = area;
  _fullscreen = fullscreen;
  rebuild();
}

void MavuWatchStage::rebuild() {
  if (!_party.room()) {
    hide();
    _seen = 0;
    _roomId.clear();
    return;
  }
  const QList<MavuWatchMessage>& messages = _party.messages();
  if (_party.roomId() != _roomId) {
    _roomId = _party.roomId();
    _seen = 0;
  }
  if (messages.size() > _seen) {
    _chatVisible = true;
    _hide.start();
  }
  _seen = messages.size();
  _badge->setText(QStringLiteral("● LIVE  👥 ") + QString::number(_party.members().size()));
  _badge->setAccessibleName(ru("Комната просмотра · участников: ") +
                            QString::number(_party.members().size()));
  while (QLayoutItem* item = _lines->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const qsizetype first = std::max<qsizetype>(0, messages.size() - kShownMessages);
  for (qsizetype i = first; i < messages.size(); ++i) {
    const MavuWatchMessage& message = messages.at(i);
    QString name = message.name;
    if (name.isEmpty()) name = ru("Участник");
    auto* line = new QWidget(_chat);
    line->setObjectName(QStringLiteral("watchStageMessage"));
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(
        QStringLiteral("#watchStageMessage { background: rgba(18,18,25,184);"
                       " border: 1px solid rgba(255,255,255,40);"
                       " border-radius: 10px; }"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    auto* author = new QLabel(name, line);
    author->setTextFormat(Qt::PlainText);
    author->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 800;").arg(MavuColors::secondary().name()));
    auto* words = new QLabel(message.text, line);
    words->setObjectName(QStringLiteral("watchStageText"));
    words->setTextFormat(Qt::PlainText);
    words->setWordWrap(true);
    words->setMaximumHeight(words->fontMetrics().lineSpacing() * 2 + 2);
    words->setStyleSheet(QStringLiteral("color: white;"));
    row->addWidget(author, 0, Qt::AlignTop);
    row->addWidget(words, 1);
    _lines->addWidget(line);
  }
  _chat->setVisible(_chatVisible && !messages.isEmpty());
  const int top = _fullscreen && _area.height() > 220 ? 66 : 8;
  const int width = std::clamp(static_cast<int>(_area.width() * 0.67), 155, 360);
  setGeometry(12, top, std::min(width, std::max(0, _area.width() - 24)), sizeHint().height());
  show();
  raise();
}
