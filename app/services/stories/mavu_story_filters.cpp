#include "services/stories/mavu_story_filters.h"

#include <algorithm>
#include <cmath>

namespace mavu::stories {

namespace {

StoryFilter matrixFilter(const char* name, const char16_t* label, std::array<float, 20> matrix) {
  StoryFilter f;
  f.name = QString::fromLatin1(name);
  f.label = QString::fromUtf16(label);
  f.kind = StoryFilter::Kind::matrix;
  f.matrix = matrix;
  return f;
}

StoryFilter blendFilter(const char* name, const char16_t* label, QRgb colour, StoryBlend blend) {
  StoryFilter f;
  f.name = QString::fromLatin1(name);
  f.label = QString::fromUtf16(label);
  f.kind = StoryFilter::Kind::blend;
  f.colour = colour;
  f.blend = blend;
  return f;
}

// The separable blend functions of the W3C compositing standard, on 0..1.
double blendChannel(StoryBlend mode, double cb, double cs) {
  switch (mode) {
    case StoryBlend::screen:
      return cb + cs - cb * cs;
    case StoryBlend::overlay:
      // HardLight with the roles swapped.
      if (cb <= 0.5) return cs * 2 * cb;
      return cs + (2 * cb - 1) - cs * (2 * cb - 1);
    case StoryBlend::softLight:
      if (cs <= 0.5) return cb - (1 - 2 * cs) * cb * (1 - cb);
      {
        const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
        return cb + (2 * cs - 1) * (d - cb);
      }
  }
  return cb;
}

int level(double v) { return int(std::clamp(std::lround(v), 0L, 255L)); }

// Source-over of the blended colour: the media as backdrop with alpha ab.
QRgb blendPixel(const StoryFilter& f, QRgb pixel) {
  const double as = qAlpha(f.colour) / 255.0;
  const double ab = qAlpha(pixel) / 255.0;
  const double ao = as + ab * (1 - as);
  if (ao <= 0) return 0;
  const auto channel = [&](int cs8, int cb8) {
    const double cs = cs8 / 255.0;
    const double cb = cb8 / 255.0;
    const double premultiplied =
        as * (1 - ab) * cs + as * ab * blendChannel(f.blend, cb, cs) + (1 - as) * ab * cb;
    return level(premultiplied / ao * 255.0);
  };
  return qRgba(channel(qRed(f.colour), qRed(pixel)), channel(qGreen(f.colour), qGreen(pixel)),
               channel(qBlue(f.colour), qBlue(pixel)), level(ao * 255.0));
}

QRgb matrixPixel(const StoryFilter& f, QRgb pixel) {
  const double in[4] = {double(qRed(pixel)), double(qGreen(pixel)), double(qBlue(pixel)),
                        double(qAlpha(pixel))};
  int out[4];
  for (int row = 0; row < 4; ++row) {
    const float* m = &f.matrix[size_t(row) * 5];
    out[row] = level(m[0] * in[0] + m[1] * in[1] + m[2] * in[2] + m[3] * in[3] + m[4]);
  }
  return qRgba(out[0], out[1], out[2], out[3]);
}

}  // namespace

const QList<StoryFilter>& storyFilters() {
  static const QList<StoryFilter> filters = [] {
    QList<StoryFilter> out;
    StoryFilter none;
    none.label = QStringLiteral("Оригинал");
    out.append(none);
    out.append(matrixFilter("vivid", u"Яркий",
                            {1.18f,  -0.08f, -0.08f, 0, 0, -0.08f, 1.18f, -0.08f, 0, 0,
                             -0.08f, -0.08f, 1.18f,  0, 0, 0,      0,     0,      1, 0}));
    out.append(blendFilter("warm", u"Тёплый", 0x55FF8A36u, StoryBlend::softLight));
    out.append(blendFilter("cool", u"Холодный", 0x553F8DFFu, StoryBlend::softLight));
    out.append(matrixFilter("mono", u"Ч/Б",
                            {0.2126f, 0.7152f, 0.0722f, 0, 0, 0.2126f, 0.7152f, 0.0722f, 0, 0,
                             0.2126f, 0.7152f, 0.0722f, 0, 0, 0,       0,       0,       1, 0}));
    out.append(
        matrixFilter("noir", u"Нуар", {0.38f, 0.38f, 0.38f, 0, -22, 0.38f, 0.38f, 0.38f, 0, -22,
                                       0.38f, 0.38f, 0.38f, 0, -22, 0,     0,     0,     1, 0}));
    out.append(blendFilter("fade", u"Выцветший", 0x44FFFFFFu, StoryBlend::screen));
    out.append(blendFilter("vintage", u"Винтаж", 0x557A4A24u, StoryBlend::softLight));
    out.append(blendFilter("dramatic", u"Кино", 0x55091129u, StoryBlend::overlay));
    return out;
  }();
  return filters;
}

const StoryFilter* storyViewerFilter(const QString& name) {
  if (name.isEmpty()) return nullptr;
  for (const StoryFilter& filter : storyFilters()) {
    if (filter.name == name) return &filter;
  }
  return nullptr;
}

QRgb filterStoryPixel(const StoryFilter& filter, QRgb pixel) {
  switch (filter.kind) {
    case StoryFilter::Kind::matrix:
      return matrixPixel(filter, pixel);
    case StoryFilter::Kind::blend:
      return blendPixel(filter, pixel);
    case StoryFilter::Kind::none:
      break;
  }
  return pixel;
}

QImage applyStoryFilter(const QImage& image, const StoryFilter* filter) {
  if (!filter || filter->kind == StoryFilter::Kind::none || image.isNull()) return image;
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  // Opaque pixels, nearly all of a photo, go through one table per channel.
  std::array<std::array<quint8, 256>, 3> tables{};
  const bool blend = filter->kind == StoryFilter::Kind::blend;
  if (blend) {
    for (int v = 0; v < 256; ++v) {
      const QRgb p = blendPixel(*filter, qRgba(v, v, v, 255));
      tables[0][size_t(v)] = quint8(qRed(p));
      tables[1][size_t(v)] = quint8(qGreen(p));
      tables[2][size_t(v)] = quint8(qBlue(p));
    }
  }
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const QRgb p = line[x];
      if (blend && qAlpha(p) == 255) {
        line[x] = qRgba(tables[0][size_t(qRed(p))], tables[1][size_t(qGreen(p))],
                        tables[2][size_t(qBlue(p))], 255);
      } else {
        line[x] = filterStoryPixel(*filter, p);
      }
    }
  }
  return out;
}

}  // namespace mavu::stories
