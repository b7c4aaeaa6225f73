#include "widgets/studio/studio_section_title.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include "theme/mavu_theme.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"

class StudioSectionTitle::Glyph : public QWidget {
 public:
  explicit Glyph(QString icon, QWidget* parent) : QWidget(parent), icon(std::move(icon)) {
    setFixedSize(19 + 16, 19 + 16);
    mavuRepaintOnThemeChange(this);
  }
  QString icon;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MavuColorScheme scheme = mavuTheme().scheme;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(path, scheme.primaryContainer);
    mavuPaintIcon(painter, QRectF(8, 8, 19, 19), icon, scheme.onPrimaryContainer);
  }
};

StudioSectionTitle::StudioSectionTitle(QString icon, const QString& title, QWidget* parent)
    : QWidget(parent), _glyph(new Glyph(std::move(icon), this)), _title(new QLabel(title, this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 12, 0, 14);
  row->setSpacing(10);
  row->addWidget(_glyph);
  _title->setTextFormat(Qt::PlainText);
  _title->setWordWrap(true);
  QFont font = mavuTheme().text.titleMedium.font();
  font.setBold(true);
  _title->setFont(font);
  _title->setAccessibleName(title);
  row->addWidget(_title, 1);
}

void StudioSectionTitle::set(const QString& icon, const QString& title) {
  _glyph->icon = icon;
  _glyph->update();
  _title->setText(title);
  _title->setAccessibleName(title);
}

QString StudioSectionTitle::title() const { return _title->text(); }
