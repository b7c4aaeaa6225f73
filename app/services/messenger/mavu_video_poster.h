// One still of a local video as a small JPEG: GStreamer decodes the frame
// at 250 ms (the first one when the video is shorter), the picture is
// scaled to at most 360 px wide and written at quality 75. Runs on a worker;
// any failure gives empty bytes.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

struct MavuVideoPosterOptions {
  qint64 atMs = 250;
  int maxWidth = 360;
  int quality = 75;
  // Each wait of the pipeline (preroll, seek) is bounded by this.
  int stepLimitMs = 10'000;
};

// The poster of the file at `path`; never of an address (only what the
// cache holds is decoded).
QFuture<QByteArray> mavuVideoPoster(QString path, MavuVideoPosterOptions options = {});
// The same, on the calling thread.
QByteArray mavuVideoPosterNow(const QString& path, const MavuVideoPosterOptions& options);
