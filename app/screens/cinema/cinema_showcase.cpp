#include "screens/cinema/cinema_showcase.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>

#include "screens/cinema/cinema_picture.h"
#include "services/cinema/mavu_cinema_catalogue.h"
#include "services/cinema/mavu_cinema_pictures.h"
#include "services/gateway/mavu_json.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_icon_button.h"

namespace {

constexpr int kWide = 560;

QLabel* cardLabel(QWidget* parent, const char* name, const QString& sheet) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setObjectName(QString::fromLatin1(name));
  label->setStyleSheet(sheet);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// The darkening from the top to the bottom of the card.
QGradientStops showcaseVeil() {
  return {{0, QColor::fromRgba(0x08201831)},
          {0.53, QColor::fromRgba(0xAD161125)},
          {1, QColor::fromRgba(0xFA131022)}};
}

// One dot of the showcase: 7 high, 19 wide when current.
class Dot : public QAbstractButton {
 public:
  Dot(int index, int count, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("cinemaShowcaseDot"));
    setAccessibleName(QStringLiteral("Слайд %1 из %2").arg(index + 1).arg(count));
    setCheckable(true);
    setFixedSize(28, 44);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = isChecked() ? 19 : 7;
    QColor colour = isChecked() ? MavuColors::primary() : MavuColors::text();
    if (!isChecked()) colour.setAlphaF(0.25);
    painter.setPen(hasFocus() ? QPen(CinemaColors::accent(), 2) : Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF((width() - w) / 2, (height() - 7) / 2.0, w, 7), 3.5, 3.5);
  }
};

}  // namespace

CinemaFeaturedCard::CinemaFeaturedCard(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("cinemaFeatured"));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  _poster = new CinemaPicture(this);
  _poster->setRadius(23);
  _poster->setVerticalAlignment(-0.45);
  _veil = new CinemaVeil(showcaseVeil, this);
  _meta =
      cardLabel(this, "cinemaFeaturedMeta", QStringLiteral("color: #E3DAF1; font-weight: 600;"));
  _title = cardLabel(this, "cinemaFeaturedTitle", QString());
  _description = cardLabel(this, "cinemaFeaturedDescription", QStringLiteral("color: #E3DAF1;"));
  _pill = cardLabel(this, "cinemaFeaturedMore",
                    QStringLiteral("color: #201934; background: white; font-weight: 800; "
                                   "border-radius: 14px; padding: 6px 16px;"));
  _pill->setText(QString::fromUtf8("Подробнее"));
  _pill->setWordWrap(false);
}

void CinemaFeaturedCard::setRecord(const MavuMovieRecord& record) {
  _poster->setLink(mavuCinemaPoster(record.poster));
  _meta->setText(mavuCinemaMetadata(record, true));
  _title->setText(mavuCinemaTitle(record));
  setAccessibleName(_title->text());
  _description->setText(record.description);
  place();
}

QString CinemaFeaturedCard::titleText() const { return _title->text(); }

void CinemaFeaturedCard::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  place();
}

void CinemaFeaturedCard::place() {
  const bool wide = width() >= kWide;
  _poster->setGeometry(rect());
  _veil->setGeometry(rect());
  const int side = wide ? 28 : 17;
  const int bottom = wide ? 25 : 17;
  const int textWidth = std::min(580, width() - 2 * side);
  _title->setStyleSheet(
      QStringLiteral("color: white; font-weight: 900; font-size: %1px;").arg(wide ? 38 : 26));
  _description->setVisible(wide && !_description->text().isEmpty());
  int y = height() - bottom;
  const auto stack = [&](QWidget* widget, int gap) {
    if (!widget->isVisibleTo(this)) return;
    const int h = widget == _pill ? widget->sizeHint().height() : widget->heightForWidth(textWidth);
    y -= h;
    widget->setGeometry(side, y, widget == _pill ? widget->sizeHint().width() : textWidth, h);
    y -= gap;
  };
  stack(_pill, 13);
  stack(_description, 8);
  stack(_title, 7);
  stack(_meta, 0);
}

void CinemaFeaturedCard::paintEvent(QPaintEvent*) {
  if (!hasFocus()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(CinemaColors::accent(), 2));
  painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 23, 23);
}

CinemaShowcase::CinemaShowcase(std::function<void(const MavuMovieRecord&, const QString&)> open,
                               QWidget* parent)
    : QWidget(parent), _open(std::move(open)) {
  setObjectName(QStringLiteral("cinemaShowcase"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  _card = new CinemaFeaturedCard(this);
  connect(_card, &QAbstractButton::clicked, this, [this] {
    if (_current < 0 || _current >= _records.size() || !_open) return;
    const MavuMovieRecord record = _records.at(_current);
    _open(record, QStringLiteral("cinema-showcase-%1-%2").arg(record.id).arg(_current));
  });
  column->addWidget(_card);
  _row = new QWidget(this);
  auto* row = new QHBoxLayout(_row);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addStretch(1);
  _back = new MavuIconButton(QStringLiteral("chevron_left"), QString::fromUtf8("Предыдущий слайд"),
                             _row);
  _back->setObjectName(QStringLiteral("cinemaShowcaseBack"));
  connect(_back, &MavuIconButton::clicked, this, [this] { goTo(_current - 1); });
  row->addWidget(_back);
  _dots = new QWidget(_row);
  auto* dots = new QHBoxLayout(_dots);
  dots->setContentsMargins(0, 0, 0, 0);
  dots->setSpacing(0);
  row->addWidget(_dots);
  _forward = new MavuIconButton(QStringLiteral("chevron_right"),
                                QString::fromUtf8("Следующий слайд"), _row);
  _forward->setObjectName(QStringLiteral("cinemaShowcaseForward"));
  connect(_forward, &MavuIconButton::clicked, this, [this] { goTo(_current + 1); });
  row->addWidget(_forward);
  row->addStretch(1);
  column->addWidget(_row);
  rebuild();
}

bool CinemaShowcase::setRecords(const QList<MavuMovieRecord>& records) {
  QStringList ids;
  for (const MavuMovieRecord& record : records) ids.append(QString::number(record.id));
  const QString key = ids.join(QLatin1Char(','));
  if (key == _key && records.size() == _records.size()) return false;
  _key = key;
  _records = records;
  _current = 0;
  QLayout* dots = _dots->layout();
  while (QLayoutItem* item = dots->takeAt(0)) {
    if (QWidget* dot = item->widget()) {
      dot->hide();
      dot->setParent(nullptr);
      dot->deleteLater();
    }
    delete item;
  }
  for (int i = 0; i < _records.size(); ++i) {
    auto* dot = new Dot(i, int(_records.size()), _dots);
    connect(dot, &QAbstractButton::clicked, this, [this, i] { goTo(i); });
    dots->addWidget(dot);
  }
  rebuild();
  return true;
}

void CinemaShowcase::goTo(int index) {
  if (index < 0 || index >= _records.size() || index == _current) return;
  _current = index;
  rebuild();
}

QList<QAbstractButton*> CinemaShowcase::dots() const {
  return _dots->findChildren<QAbstractButton*>(QStringLiteral("cinemaShowcaseDot"));
}

void CinemaShowcase::rebuild() {
  setVisible(!_records.isEmpty());
  if (_records.isEmpty()) return;
  _card->setRecord(_records.at(_current));
  _row->setVisible(_records.size() >= 2);
  _back->setEnabled(_current > 0);
  _forward->setEnabled(_current < _records.size() - 1);
  const QList<QAbstractButton*> all = dots();
  for (int i = 0; i < all.size(); ++i) {
    all[i]->setChecked(i == _current);
    all[i]->update();
  }
}

void CinemaShowcase::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _card->setFixedHeight(width() >= kWide ? 326 : 252);
}

void CinemaShowcase::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Left && event->modifiers() == Qt::NoModifier) {
    goTo(_current - 1);
    return;
  }
  if (event->key() == Qt::Key_Right && event->modifiers() == Qt::NoModifier) {
    goTo(_current + 1);
    return;
  }
  QWidget::keyPressEvent(event);
}
