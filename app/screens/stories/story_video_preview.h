// The composer's video on its canvas before anything is uploaded: the picked
// file played from memory, silent and looping, covering the area under the
// chosen filter, on black; a spinner until it is open, one line when it
// cannot be played.
#pragma once

#include <QtCore/QByteArray>
#include <QtWidgets/QWidget>

class MavuCircularProgress;
class MavuStoryVideoPreviewState;
class MavuVideoView;

class StoryVideoPreview : public QWidget {
  Q_OBJECT

 public:
  StoryVideoPreview(QByteArray bytes, QWidget* parent = nullptr);
  ~StoryVideoPreview() override;

  // The file this preview plays (shared with the composer's, never copied).
  const QByteArray& bytes() const;
  MavuStoryVideoPreviewState& state() const { return *_state; }
  MavuVideoView* video() const { return _video; }
  void setFilter(const QString& name);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void updateForeground();

  MavuStoryVideoPreviewState* _state;
  // None where the platform has no OpenGL: the preview then stays black.
  MavuVideoView* _video = nullptr;
  MavuCircularProgress* _spinner;
  QString _filter;
  QWidget* _watched = nullptr;
};
