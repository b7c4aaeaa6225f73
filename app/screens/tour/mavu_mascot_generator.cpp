// Draws the tour mascot's pictures: one animated WebP per picture name and
// the still robot. Run by hand when the drawing changes; its output is kept in
// assets/ beside this file:
//   mavu_mascot_generator <folder>
// Frames are painted with QPainter, encoded one by one with Qt's WebP writer
// and put into an animated WebP container (VP8X, ANIM, one ANMF per frame).
#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QtEndian>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 180;
constexpr int kFrames = 8;
constexpr int kFrameMs = 120;

// One row of the table in main(): name goes into the output file's name, the numbers pick branches
// in paintRobot(). A mouth outside 0 to 2 draws the big smile, and arms outside 1 to 3 hang down.
struct Look {
  const char* name;
  QColor accent;
  int eyes;   // 0 open, 1 wink, 2 happy arcs, 3 closed
  int mouth;  // 0 smile, 1 open, 2 flat, 3 big smile
  int arms;   // 0 down, 1 wave, 2 both up, 3 hug
  bool notes;
  bool dots;
};

// t is the position in the loop, from 0 up to but not including 1. The sines run through whole
// periods over it, so bob, antenna and arms lead from the last frame back into the first without a
// jump. The bob is a translation made first, so it carries everything painted after it.
void paintRobot(QPainter& p, const Look& look, qreal t) {
  const qreal bob = std::sin(2 * std::numbers::pi * t) * 3;
  p.translate(0, bob);
  const QColor body(0xFFE9E4FF);
  const QColor shade(0xFFB9AEEB);
  const QColor face(0xFF1B1834);
  // Antenna.
  p.setPen(QPen(shade, 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(80, 30), QPointF(80, 14));
  p.setPen(Qt::NoPen);
  p.setBrush(look.accent);
  p.drawEllipse(QPointF(80, 11), 6 + std::sin(2 * std::numbers::pi * t) * 1.5, 6);
  // Arms.
  const qreal swing = std::sin(2 * std::numbers::pi * t) * 18;
  // Draws an arm hanging from its shoulder at (x, 112) and turns it about that point; side mirrors
  // the turn, so a larger angle swings either arm outwards and up: 12 nearly hangs, 150 points
  // above the shoulder. save() and restore() keep the shift from reaching later shapes.
  const auto arm = [&](qreal x, qreal side, qreal angle) {
    p.save();
    p.translate(x, 112);
    p.rotate(angle * side);
    p.setBrush(shade);
    p.drawRoundedRect(QRectF(-7, 0, 14, 38), 7, 7);
    p.setBrush(look.accent);
    p.drawEllipse(QPointF(0, 40), 8, 8);
    p.restore();
  };
  qreal left = 12, right = 12;
  if (look.arms == 1) right = 140 + swing;
  if (look.arms == 2) left = right = 150 + swing / 2;
  if (look.arms == 3) left = right = 60 + swing / 3;
  arm(36, 1, left);
  arm(124, -1, right);
  // Body and head.
  p.setBrush(shade);
  p.drawRoundedRect(QRectF(46, 100, 68, 58), 22, 22);
  p.setBrush(body);
  p.drawRoundedRect(QRectF(50, 100, 60, 52), 20, 20);
  p.setBrush(look.accent);
  p.drawEllipse(QPointF(80, 126), 8, 8);
  p.setBrush(body);
  p.drawRoundedRect(QRectF(28, 28, 104, 78), 34, 34);
  p.setBrush(face);
  p.drawRoundedRect(QRectF(38, 40, 84, 54), 24, 24);
  // Eyes.
  const bool blink = look.eyes == 0 && t > 0.8 && t < 0.95;
  // An open eye during a blink falls through to the closed line. With eight frames t is a multiple
  // of 0.125, and just 0.875 lies in the blink window, so the blink lasts one frame.
  const auto eye = [&](qreal x, int kind) {
    p.setPen(Qt::NoPen);
    if (kind == 0 && !blink) {
      p.setBrush(look.accent);
      p.drawEllipse(QPointF(x, 62), 7, 9);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(x + 2, 59), 2.2, 2.2);
      return;
    }
    p.setPen(QPen(look.accent, 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    if (kind == 2) {
      // Arc angles count in sixteenths of a degree, anticlockwise from three o'clock: 0 to 180 is
      // the upper half, a happy eye, while the smiles below sweep through 270, the bottom.
      p.drawArc(QRectF(x - 8, 58, 16, 12), 0, 180 * 16);
    } else {
      p.drawLine(QPointF(x - 7, 63), QPointF(x + 7, 63));
    }
  };
  eye(62, look.eyes == 1 ? 0 : look.eyes);
  eye(98, look.eyes == 1 ? 3 : look.eyes);
  // Mouth.
  p.setPen(QPen(look.accent, 3.5, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  switch (look.mouth) {
    case 0:
      p.drawArc(QRectF(70, 70, 20, 12), 200 * 16, 140 * 16);
      break;
    case 1: {
      p.setPen(Qt::NoPen);
      p.setBrush(look.accent);
      // Two sine periods per loop, made positive: at frames 0, 1, 2, 3 the half height is 3, 7, 3,
      // 7, so the mouth alternates between nearly shut and open.
      const qreal open = 3 + 4 * std::fabs(std::sin(2 * std::numbers::pi * t * 2));
      p.drawEllipse(QPointF(80, 80), 7, open);
      break;
    }
    case 2:
      p.drawLine(QPointF(72, 80), QPointF(88, 80));
      break;
    default:
      p.drawArc(QRectF(66, 66, 28, 20), 190 * 16, 160 * 16);
      break;
  }
  // Cheeks.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x66FF9BC9));
  p.drawEllipse(QPointF(48, 80), 6, 4);
  p.drawEllipse(QPointF(112, 80), 6, 4);
  if (look.notes) {
    p.setPen(QPen(look.accent, 3));
    const qreal rise = t * 20;
    p.drawLine(QPointF(136, 40 - rise), QPointF(136, 22 - rise));
    p.setBrush(look.accent);
    p.drawEllipse(QPointF(132, 40 - rise), 4.5, 3.5);
  }
  if (look.dots) {
    for (int i = 0; i < 3; ++i) {
      // Each dot is bright for a third of the loop: the first while t is below 1/3, the third in
      // the middle part, the second in the last.
      const qreal a = std::fmod(t * 3 + i, 3) < 1 ? 1 : 0.35;
      QColor dot = look.accent;
      dot.setAlphaF(a);
      p.setPen(Qt::NoPen);
      p.setBrush(dot);
      p.drawEllipse(QPointF(126 + i * 10, 22), 3.5, 3.5);
    }
  }
}

QImage frame(const Look& look, qreal t) {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  paintRobot(p, look, t);
  return image;
}

QByteArray webp(const QImage& image) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "webp");
  writer.setQuality(100);
  if (!writer.write(image)) {
    std::fprintf(stderr, "webp: %s\n", qPrintable(writer.errorString()));
    std::exit(1);
  }
  return buffer.data();
}

void put24(QByteArray& out, quint32 value) {
  out.append(char(value & 0xFF));
  out.append(char((value >> 8) & 0xFF));
  out.append(char((value >> 16) & 0xFF));
}

void put32(QByteArray& out, quint32 value) {
  put24(out, value);
  out.append(char((value >> 24) & 0xFF));
}

// The size field leaves out the pad byte that keeps chunks on even offsets: a payload of 5 bytes
// stores 5 and takes 4 + 4 + 5 + 1 = 14.
QByteArray chunk(const char* tag, const QByteArray& payload) {
  QByteArray out(tag, 4);
  put32(out, quint32(payload.size()));
  out += payload;
  if (payload.size() % 2) out.append('\0');
  return out;
}

// The image chunks of a still WebP file (ALPH, VP8 or VP8L).
QByteArray imageChunks(const QByteArray& file) {
  QByteArray out;
  // Skips RIFF, the size and WEBP; the loop then steps from header to header, pad byte included,
  // and leaves out other chunks, such as a VP8X of the still file's own.
  int at = 12;
  while (at + 8 <= file.size()) {
    const QByteArray tag = file.mid(at, 4);
    const quint32 size = qFromLittleEndian<quint32>(file.constData() + at + 4);
    const int whole = 8 + int(size) + int(size % 2);
    if (tag == "ALPH" || tag == "VP8 " || tag == "VP8L") out += file.mid(at, whole);
    at += whole;
  }
  return out;
}

QByteArray animation(const Look& look) {
  QByteArray vp8x;
  vp8x.append(char(0x02 | 0x10));
  vp8x.append(QByteArray(3, '\0'));
  // The format stores dimensions less one, so 160 goes in as 159.
  put24(vp8x, kWidth - 1);
  put24(vp8x, kHeight - 1);
  QByteArray anim;
  put32(anim, 0);
  anim.append('\0');
  anim.append('\0');
  QByteArray body = chunk("VP8X", vp8x) + chunk("ANIM", anim);
  for (int i = 0; i < kFrames; ++i) {
    QByteArray header;
    put24(header, 0);
    put24(header, 0);
    put24(header, kWidth - 1);
    put24(header, kHeight - 1);
    put24(header, kFrameMs);
    // The frame replaces the canvas whole, transparent pixels included; blended, the robot's
    // earlier positions would show through.
    header.append(char(0x02));  // no blending, no disposal
    body += chunk("ANMF", header + imageChunks(webp(frame(look, i / double(kFrames)))));
  }
  QByteArray out("RIFF");
  // RIFF counts what follows this field: the 4 bytes of WEBP and the chunks.
  put32(out, quint32(4 + body.size()));
  out += "WEBP";
  out += body;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the application object, which picks its platform plugin when built; offscreen
  // needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: mavu_mascot_generator <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const Look looks[] = {
      {"welcome", QColor(0xFF8FA8FF), 0, 3, 1, false, false},
      {"guide", QColor(0xFF8FA8FF), 0, 0, 1, false, false},
      {"music", QColor(0xFF8FA8FF), 2, 3, 0, true, false},
      {"finish", QColor(0xFFFFD97A), 2, 3, 2, false, false},
      {"idle", QColor(0xFF8FA8FF), 0, 0, 0, false, false},
      {"listen", QColor(0xFF5EE7FF), 0, 2, 0, false, true},
      {"speak", QColor(0xFF8FA8FF), 0, 1, 1, false, false},
      {"think", QColor(0xFFC3A6FF), 3, 2, 0, false, true},
      {"curious", QColor(0xFFC3A6FF), 0, 1, 0, false, false},
      {"comfort", QColor(0xFFFF9BC9), 2, 0, 3, false, false},
      {"wink", QColor(0xFFFFD97A), 1, 3, 1, false, false},
      {"hug", QColor(0xFFFF9BC9), 2, 3, 3, false, false},
  };
  for (const Look& look : looks) {
    QFile file(folder + QStringLiteral("/mavu_tour_%1.webp").arg(QLatin1String(look.name)));
    if (!file.open(QIODevice::WriteOnly) || file.write(animation(look)) < 0) return 1;
  }
  // Index 4 is the idle row, so the still picture depends on the table's order.
  if (!frame(looks[4], 0).save(folder + QStringLiteral("/mavu_robot.png"))) return 1;
  return 0;
}
