/*
 * Draws icons as glyphs of a bundled font, looked up by name. The font and its name list are
 * loaded once, on first use, and shared by the lookups after that. mavuPaintIcon does the drawing;
 * the icon engine calls it too, so a QIcon and a directly painted icon look the same. If the font
 * or the list fails to load, icons are left blank.
 */
#include "widgets/common/mavu_icons.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QIconEngine>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <mutex>

// Q_INIT_RESOURCE declares an outside function and so cannot be used inside a namespace; this
// wrapper stays at global scope for that reason.
static void mavuInitIconResources() { Q_INIT_RESOURCE(mavu_icons); }

namespace {

// Either member left empty marks a failed load, which MavuIcons::available() reports.
struct IconFont {
  QString family;
  QHash<QString, char32_t> codepoints;
};

const IconFont& iconFont() {
  static IconFont font;
  static std::once_flag once;
  std::call_once(once, [] {
    mavuInitIconResources();
    const int id =
        QFontDatabase::addApplicationFont(QStringLiteral(":/mavu/icons/MaterialIcons-Regular.ttf"));
    if (id >= 0) {
      const QStringList families = QFontDatabase::applicationFontFamilies(id);
      if (!families.isEmpty()) font.family = families.first();
    }
    QFile list(QStringLiteral(":/mavu/icons/codepoints"));
    if (list.open(QIODevice::ReadOnly)) {
      while (!list.atEnd()) {
        const QList<QByteArray> parts = list.readLine().trimmed().split(' ');
        // A line must be a name and a hexadecimal code parted by one space: "name e000" is stored
        // as 0xE000. Other lines are skipped, and a repeated name keeps its last code.
        if (parts.size() != 2) continue;
        bool ok = false;
        const uint code = parts[1].toUInt(&ok, 16);
        if (ok) font.codepoints.insert(QString::fromLatin1(parts[0]), char32_t(code));
      }
    }
  });
  return font;
}

class GlyphEngine : public QIconEngine {
 public:
  GlyphEngine(QString name, QColor color) : _name(std::move(name)), _color(color) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    QColor color = _color;
    // The fade multiplies the colour's own alpha, so 0.5 becomes 0.19 and a translucent icon still
    // looks weaker when disabled.
    if (mode == QIcon::Disabled) color.setAlphaF(color.alphaF() * 0.38);
    mavuPaintIcon(*painter, rect, _name, color);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    // The pixmap has the real pixel count while painting stays in logical units: size 40 at scale
    // 2 makes 80 by 80 pixels, drawn through a 40 by 40 rectangle.
    QPixmap pixmap(size * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
  }

  QIconEngine* clone() const override { return new GlyphEngine(_name, _color); }
  QString key() const override { return QStringLiteral("mavu-glyph"); }

 private:
  QString _name;
  QColor _color;
};

}  // namespace

std::optional<char32_t> MavuIcons::codepoint(const QString& name) {
  const auto& codepoints = iconFont().codepoints;
  // The exact name wins. Only if it is absent is a style suffix dropped, so "send_rounded" can
  // fall back to "send".
  if (auto it = codepoints.constFind(name); it != codepoints.constEnd()) return it.value();
  for (const char* suffix : {"_rounded", "_outlined", "_sharp"}) {
    if (name.endsWith(QLatin1String(suffix))) {
      const QString plain = name.chopped(int(qstrlen(suffix)));
      if (auto it = codepoints.constFind(plain); it != codepoints.constEnd()) return it.value();
    }
  }
  return std::nullopt;
}

QFont MavuIcons::font(qreal pixelSize) {
  QFont font(iconFont().family);
  // Qt needs a pixel size above zero, so a very small request such as 0.3, which rounds to 0,
  // becomes 1.
  font.setPixelSize(qMax(1, qRound(pixelSize)));
  // Without merging, a glyph this font lacks is not borrowed from another font.
  font.setStyleStrategy(QFont::NoFontMerging);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

bool MavuIcons::available() {
  return !iconFont().family.isEmpty() && !iconFont().codepoints.isEmpty();
}

bool MavuIcons::pointsAlongLine(const QString& name) {
  // Playback glyphs keep the tape's direction in either layout.
  static const QSet<QString> names = {
      QStringLiteral("arrow_back"),
      QStringLiteral("arrow_back_ios"),
      QStringLiteral("arrow_back_ios_new"),
      QStringLiteral("arrow_forward"),
      QStringLiteral("arrow_forward_ios"),
      QStringLiteral("arrow_left"),
      QStringLiteral("arrow_right"),
      QStringLiteral("arrow_right_alt"),
      QStringLiteral("chevron_left"),
      QStringLiteral("chevron_right"),
      QStringLiteral("navigate_before"),
      QStringLiteral("navigate_next"),
      QStringLiteral("keyboard_arrow_left"),
      QStringLiteral("keyboard_arrow_right"),
      QStringLiteral("first_page"),
      QStringLiteral("last_page"),
      QStringLiteral("send"),
      QStringLiteral("reply"),
      QStringLiteral("reply_all"),
      QStringLiteral("forward"),
      QStringLiteral("logout"),
      QStringLiteral("login"),
      QStringLiteral("exit_to_app"),
      QStringLiteral("undo"),
      QStringLiteral("redo"),
  };
  // The style suffix goes first, so the set needs only plain names: "arrow_back_rounded" is found
  // as "arrow_back".
  QString plain = name;
  for (const char* suffix : {"_rounded", "_outlined", "_sharp"}) {
    if (plain.endsWith(QLatin1String(suffix))) plain.chop(int(qstrlen(suffix)));
  }
  return names.contains(plain);
}

void mavuPaintIcon(QPainter& painter, const QRectF& rect, const QString& name,
                   const QColor& color) {
  const auto code = MavuIcons::codepoint(name);
  // An unknown name paints nothing. This comes before save(), so the early return leaves no saved
  // state behind.
  if (!code || !MavuIcons::available()) return;
  painter.save();
  // A painter that was given no direction follows the application's.
  const Qt::LayoutDirection direction = painter.layoutDirection() == Qt::LayoutDirectionAuto
                                            ? QGuiApplication::layoutDirection()
                                            : painter.layoutDirection();
  if (direction == Qt::RightToLeft && MavuIcons::pointsAlongLine(name)) {
    // Flips the glyph about the middle of its rectangle, so it stays in place: with the centre at
    // 20, a point at 12 moves to 28.
    painter.translate(rect.center());
    painter.scale(-1, 1);
    painter.translate(-rect.center());
  }
  painter.setRenderHint(QPainter::TextAntialiasing);
  // The rectangle's height alone sets the glyph size; extra width only leaves room at the sides.
  painter.setFont(MavuIcons::font(rect.height()));
  painter.setPen(color);
  const char32_t glyph = *code;
  painter.drawText(rect, Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
  painter.restore();
}

QIcon mavuIcon(const QString& name, const QColor& color) {
  // QIcon takes ownership of the engine. The colour is fixed inside it, so another colour needs a
  // new icon.
  return QIcon(new GlyphEngine(name, color));
}
