// The nine colour filters of stories: one table for the composer's preview and
// the viewer, applied to pictures here (straight alpha, the blends through
// per-channel tables).
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtGui/QRgb>

#include <array>

#include "services/media_player/mavu_video_colour_pass.h"

namespace mavu::stories {

enum class StoryBlend { softLight, screen, overlay };

struct StoryFilter {
  QString name;   // "" for none
  QString label;  // Russian label of the effects sheet
  enum class Kind { none, matrix, blend } kind = Kind::none;
  // Rows red, green, blue, alpha of (r, g, b, a, offset) on the 0..255 scale.
  std::array<float, 20> matrix{};
  QRgb colour = 0;  // the blend's source, with its own alpha
  StoryBlend blend = StoryBlend::softLight;
};

// The filters in the composer's order, "Оригинал" first.
const QList<StoryFilter>& storyFilters();
// The filter of a name, compared exactly; none for "" and unknown names.
const StoryFilter* storyViewerFilter(const QString& name);

// One pixel through a filter (straight alpha).
QRgb filterStoryPixel(const StoryFilter& filter, QRgb pixel);
// The picture through a filter; the picture unchanged for none. Pure, so it
// may run on a worker.
QImage applyStoryFilter(const QImage& image, const StoryFilter* filter);

// The same filter as the video view's colour pass (opaque pictures).
MavuVideoColourPass storyVideoPass(const StoryFilter* filter);

// A Gaussian blur of `sigma` pixels of `image`, three box passes each way
// (within a few per cent of the true curve). Wide blurs run on a copy
// shrunk so that about 4 of its pixels make one sigma: the answer is that
// smaller picture, to be drawn back at the original's size. Pure.
QImage blurStoryBackdrop(const QImage& image, qreal sigma);

}  // namespace mavu::stories
