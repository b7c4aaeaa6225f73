#include "services/stories/mavu_story_filters.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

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

// Rows per band of a filter pass on the pool.
constexpr int kBandRows = 64;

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

// A blend filter on opaque pixels, one table per channel (the blends are
// separable).
std::array<std::array<quint8, 256>, 3> opaqueBlendTables(const StoryFilter& filter) {
  std::array<std::array<quint8, 256>, 3> tables{};
  for (int v = 0; v < 256; ++v) {
    const QRgb p = blendPixel(filter, qRgba(v, v, v, 255));
    tables[0][size_t(v)] = quint8(qRed(p));
    tables[1][size_t(v)] = quint8(qGreen(p));
    tables[2][size_t(v)] = quint8(qBlue(p));
  }
  return tables;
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

MavuVideoColourPass storyVideoPass(const StoryFilter* filter) {
  MavuVideoColourPass pass;
  if (!filter) return pass;
  if (filter->kind == StoryFilter::Kind::matrix) pass.matrix = filter->matrix;
  // A video picture is opaque: the photo path's tables are the whole blend.
  if (filter->kind == StoryFilter::Kind::blend) pass.curves = opaqueBlendTables(*filter);
  return pass;
}

QImage applyStoryFilter(const QImage& image, const StoryFilter* filter) {
  if (!filter || filter->kind == StoryFilter::Kind::none || image.isNull()) return image;
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  // Opaque pixels, nearly all of a photo, go through one table per channel.
  const bool blend = filter->kind == StoryFilter::Kind::blend;
  const std::array<std::array<quint8, 256>, 3> tables =
      blend ? opaqueBlendTables(*filter) : std::array<std::array<quint8, 256>, 3>{};
  // A matrix row's products per input level, summed in the pixel formula's
  // order, so each pixel costs additions only and gives the same levels.
  std::vector<double> products;
  if (filter->kind == StoryFilter::Kind::matrix) {
    products.resize(16 * 256);
    for (size_t row = 0; row < 4; ++row) {
      for (size_t col = 0; col < 4; ++col) {
        const float m = filter->matrix[row * 5 + col];
        for (int v = 0; v < 256; ++v) products[(row * 4 + col) * 256 + size_t(v)] = m * double(v);
      }
    }
  }
  // The same products in fixed point with 20 fraction bits, so a channel costs
  // four lookups and integer additions. Each entry is within half a unit, so a
  // sum more than a few units away from a half level rounds as the exact one.
  constexpr int kFractionBits = 20;
  constexpr qint32 kUnit = qint32(1) << kFractionBits;
  constexpr qint32 kTieMargin = 8;
  std::vector<qint32> fixed(products.size());
  for (size_t i = 0; i < products.size(); ++i) fixed[i] = qint32(std::llround(products[i] * kUnit));
  std::array<qint32, 4> fixedOffsets{};
  for (size_t row = 0; row < 4; ++row)
    fixedOffsets[row] = qint32(std::llround(double(filter->matrix[row * 5 + 4]) * kUnit));
  const float* m = filter->matrix.data();
  const bool keepsAlpha = filter->kind == StoryFilter::Kind::matrix && m[3] == 0 && m[8] == 0 &&
                          m[13] == 0 && m[15] == 0 && m[16] == 0 && m[17] == 0 && m[18] == 1 &&
                          m[19] == 0;
  const auto filterLine = [&](QRgb* line, int width) {
    for (int x = 0; x < width; ++x) {
      const QRgb p = line[x];
      if (!products.empty()) {
        const size_t in[4] = {size_t(qRed(p)), size_t(qGreen(p)), size_t(qBlue(p)),
                              size_t(qAlpha(p))};
        int levels[4];
        // A filter that keeps alpha (every one of the table) reads no alpha
        // term and leaves alpha as it is: both are exact.
        const size_t rows = keepsAlpha ? 3 : 4;
        if (keepsAlpha) levels[3] = int(in[3]);
        for (size_t row = 0; row < rows; ++row) {
          const qint32* f = &fixed[row * 4 * 256];
          const qint32 sum = f[in[0]] + f[256 + in[1]] + f[512 + in[2]] +
                             (keepsAlpha ? 0 : f[768 + in[3]]) + fixedOffsets[row];
          if (std::abs((sum & (kUnit - 1)) - kUnit / 2) > kTieMargin) {
            levels[row] = std::clamp((sum + kUnit / 2) >> kFractionBits, 0, 255);
          } else {
            // Within the fixed point's error of a half level: the exact sum decides.
            const double* t = &products[row * 4 * 256];
            levels[row] = level(t[in[0]] + t[256 + in[1]] + t[512 + in[2]] + t[768 + in[3]] +
                                filter->matrix[row * 5 + 4]);
          }
        }
        line[x] = qRgba(levels[0], levels[1], levels[2], levels[3]);
      } else if (blend && qAlpha(p) == 255) {
        line[x] = qRgba(tables[0][size_t(qRed(p))], tables[1][size_t(qGreen(p))],
                        tables[2][size_t(qBlue(p))], 255);
      } else {
        line[x] = filterStoryPixel(*filter, p);
      }
    }
  };
  // Bands of rows run on the shared pool, the calling thread among them: a
  // full-screen photo is two million pixels.
  const int width = out.width();
  const qsizetype stride = out.bytesPerLine();
  uchar* bits = out.bits();
  std::vector<std::pair<int, int>> bands;
  for (int y = 0; y < out.height(); y += kBandRows)
    bands.emplace_back(y, std::min(out.height(), y + kBandRows));
  QtConcurrent::blockingMap(bands, [&](const std::pair<int, int>& band) {
    for (int y = band.first; y < band.second; ++y)
      filterLine(reinterpret_cast<QRgb*>(bits + y * stride), width);
  });
  return out;
}

namespace {

// The widths of three boxes whose passes together match a Gaussian of
// `sigma` (the sum of their variances equals sigma²).
std::array<int, 3> gaussBoxes(qreal sigma) {
  const qreal ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
  int lower = int(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  lower = std::max(1, lower);
  const int upper = lower + 2;
  const qreal m =
      (12 * sigma * sigma - 3.0 * lower * lower - 4.0 * 3 * lower - 3 * 3) / (-4.0 * lower - 4);
  const int small = std::clamp(int(std::lround(m)), 0, 3);
  std::array<int, 3> widths{};
  for (int i = 0; i < 3; ++i) widths[i] = i < small ? lower : upper;
  return widths;
}

// One running-sum box pass of `radius` along rows (or columns), edges held.
void boxPass(std::vector<float>& from, std::vector<float>& to, int width, int height, int radius,
             bool rows) {
  const int lines = rows ? height : width;
  const int length = rows ? width : height;
  const int step = rows ? 4 : width * 4;
  const float scale = 1.0f / float(2 * radius + 1);
  for (int line = 0; line < lines; ++line) {
    const int base = rows ? line * width * 4 : line * 4;
    for (int c = 0; c < 4; ++c) {
      const auto at = [&](int i) {
        return from[size_t(base + std::clamp(i, 0, length - 1) * step + c)];
      };
      float sum = 0;
      for (int i = -radius; i <= radius; ++i) sum += at(i);
      for (int i = 0; i < length; ++i) {
        to[size_t(base + i * step + c)] = sum * scale;
        sum += at(i + radius + 1) - at(i - radius);
      }
    }
  }
}

}  // namespace

QImage blurStoryBackdrop(const QImage& image, qreal sigma) {
  if (image.isNull() || !(sigma > 0) || !std::isfinite(sigma)) return image;
  // About four small pixels per sigma keeps the curve and the cost small.
  const int shrink = std::max(1, int(std::floor(sigma / 4)));
  QImage small = image;
  if (shrink > 1) {
    small = image.scaled(std::max(1, image.width() / shrink), std::max(1, image.height() / shrink),
                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  small = small.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const int w = small.width();
  const int h = small.height();
  std::vector<float> a(size_t(w) * h * 4);
  std::vector<float> b(a.size());
  for (int y = 0; y < h; ++y) {
    const uchar* line = small.constScanLine(y);
    for (int i = 0; i < w * 4; ++i) a[size_t(y) * w * 4 + i] = line[i];
  }
  const qreal smallSigma = sigma * qreal(small.width()) / qreal(image.width());
  for (int width : gaussBoxes(smallSigma)) {
    const int radius = (width - 1) / 2;
    boxPass(a, b, w, h, radius, true);
    boxPass(b, a, w, h, radius, false);
  }
  QImage out(w, h, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < h; ++y) {
    uchar* line = out.scanLine(y);
    for (int i = 0; i < w * 4; ++i)
      line[i] = uchar(std::clamp(std::lround(a[size_t(y) * w * 4 + i]), 0L, 255L));
  }
  return out;
}

}  // namespace mavu::stories
