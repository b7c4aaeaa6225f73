/*
 * Drives the screen on which a story is put together: a canvas with a caption field and draggable
 * layers, a rail of tools, the publishing options and the publish button. Tools and drags change
 * MavuStoryComposerState, whose changed signal runs StoryComposer::rebuild(), and that one method
 * copies the state back into the widgets and the canvas. Tools that ask or load something are
 * coroutines: they wait for a dialog or a list and check that the composer still exists before
 * they touch it again. Closing and finished publishing both end in closed(), on which the opener
 * takes the screen off its page stack.
 */
#include "screens/stories/story_composer.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextDocument>
#include <QtGui/QTextOption>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

#include "base/mavu_launch.h"
#include "screens/stories/mavu_story_layers.h"
#include "screens/stories/mavu_story_texts.h"
#include "screens/stories/story_drawing_dialog.h"
#include "screens/stories/story_video_preview.h"
#include "services/stories/mavu_story_filters.h"
#include "services/stories/mavu_story_records.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_cover_rect.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"

using namespace mavu::stories;

namespace {

// The list order is the order on the sheet. addEmoji() puts eight in a row, so these 16 fill two
// rows and a 17th would begin a third.
const QStringList kEmoji = {
    QStringLiteral("😀"), QStringLiteral("😂"),    QStringLiteral("😍"),    QStringLiteral("🥰"),
    QStringLiteral("😎"), QStringLiteral("😭"),    QStringLiteral("🎉"),    QStringLiteral("❤️"),
    QStringLiteral("🔥"), QStringLiteral("👏"),    QStringLiteral("🌹"),    QStringLiteral("👍"),
    QStringLiteral("✨"), QStringLiteral("🤍"), QStringLiteral("🥳"), QStringLiteral("💜")};

// Runs on a worker thread, started by refreshMedia(), so it takes its arguments by value and works
// with QImage rather than QPixmap, which belongs to the GUI thread. A null result means the bytes
// could not be decoded, and the canvas turns that into its error text.
QImage decodeAndFilter(QByteArray bytes, QString filter, QSize size) {
  QImage image = QImage::fromData(bytes);
  if (image.isNull()) return {};
  // Shrinking comes before the filter so that the filter has fewer pixels to go through. On a
  // canvas 500 wide, a photo 4000 wide comes down to 1000, while one 900 wide keeps its size.
  if (size.isValid() && image.width() > size.width() * 2)
    image = image.scaledToWidth(size.width() * 2, Qt::SmoothTransformation);
  return applyStoryFilter(image, storyViewerFilter(filter));
}

// The canvas's rounded corners, for everything painted on it.
void clipToCanvas(QPainter& p, const QRect& rect) {
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  // roundedMask() repeats the radius of 26 for the video preview. Change both together, or a video
  // and a painted photo will have different corners.
  clip.addRoundedRect(rect, 26, 26);
  p.setClipPath(clip);
}

// The accent colour is read when this is called and written into the string, so a sheet that is
// already set does not follow a later change of colour.
QString plainButtonSheet() {
  return QStringLiteral("QPushButton:focus { border: 2px solid %1; border-radius: 8px; }")
      .arg(MavuColors::secondary().name());
}

// A choice (chip or segment) that shows which one is current.
QString choiceSheet() {
  // The checked background needs the accent with its own alpha (90 of 255, about a third), so the
  // colour goes in as separate channels; the borders take the opaque name.
  const QColor accent = MavuColors::secondary();
  return QStringLiteral(
             "QPushButton:checked { background: rgba(%1, %2, %3, 90);"
             " border: 1px solid %4; }"
             "QPushButton:focus { border: 2px solid %4; }")
      .arg(accent.red())
      .arg(accent.green())
      .arg(accent.blue())
      .arg(accent.name());
}

// The mouse wheel turns the sideways rail: it has no vertical extent, and the
// wheel would otherwise scroll the page around it.
class SidewaysWheel : public QObject {
 public:
  // The area is the parent and deletes the filter with itself, which is why the caller keeps no
  // pointer. The filter sits on the viewport because that is the widget the wheel events of a
  // scroll area reach.
  explicit SidewaysWheel(QScrollArea* area) : QObject(area), _area(area) {
    area->viewport()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
    // A wheel or touchpad that already moves sideways is left to the scroll area, which handles it
    // by itself. Only purely vertical movement is turned.
    if (delta.y() == 0 || delta.x() != 0) return false;
    QScrollBar* bar = _area->horizontalScrollBar();
    // It multiplies before the integer division so that small deltas lose less. With a single step
    // of 20, a notch of 120 gives 120 * 20 / 40 = 60 pixels; turning the wheel down gives a
    // negative delta and moves the rail towards its end.
    bar->setValue(bar->value() - delta.y() * bar->singleStep() / 40);
    return true;
  }

 private:
  QScrollArea* _area;
};

}  // namespace

// Over the media (a painted photo or the video preview beneath it): the shade
// and the drawing, inside the canvas's rounded corners.
class StoryCanvasVeil : public QWidget {
 public:
  // The veil has to be a widget of its own: whatever the canvas paints lies below its children, so
  // a shade painted there would vanish under the video preview.
  StoryCanvasVeil(MavuStoryComposerState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("storyCanvasVeil"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    clipToCanvas(p, rect());
    if (_state.hasMedia()) {
      // Darkens the top by 20 % (51 of 255) and the bottom by 40 % (102 of 255) and leaves the
      // middle clear. Without media the plain background gets no shade.
      QLinearGradient shade(0, 0, 0, height());
      shade.setColorAt(0, QColor(0, 0, 0, 51));
      shade.setColorAt(0.5, Qt::transparent);
      shade.setColorAt(1, QColor(0, 0, 0, 102));
      p.fillRect(rect(), shade);
    }
    if (_state.drawingBytes()) {
      // The hash of the bytes stands for the drawing, so the picture is decoded again only after
      // the bytes change and not on each repaint.
      if (_drawingKey != qHash(*_state.drawingBytes())) {
        _drawingKey = qHash(*_state.drawingBytes());
        _drawing = QImage::fromData(*_state.drawingBytes());
      }
      if (!_drawing.isNull()) {
        // The drawing is fitted whole and centred, not cropped as a photo is. A drawing of 1000 x
        // 2000 on a canvas of 300 x 500 becomes 250 x 500 and starts 25 pixels from the left.
        const QSizeF fit = QSizeF(_drawing.size()).scaled(size(), Qt::KeepAspectRatio);
        p.drawImage(
            QRectF(QPointF((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit),
            _drawing);
      }
    }
  }

 private:
  MavuStoryComposerState& _state;
  size_t _drawingKey = 0;
  QImage _drawing;
};

// The canvas: painted layers and the caption field and layer previews as
// children; drags of a preview go to the state.
class StoryComposerCanvas : public QWidget {
 public:
  StoryComposerCanvas(MavuStoryComposerState& state, QWidget* parent)
      : QWidget(parent), _state(state), _veil(new StoryCanvasVeil(state, this)) {
    setObjectName(QStringLiteral("storyCanvas"));
  }

  // Null unless the picked media is a video. refreshMedia() may delete the preview and make
  // another, so do not keep the pointer across a change of state.
  StoryVideoPreview* videoPreview() const { return _preview; }
  // The next rebuild makes every layer preview again (a new design).
  void forgetLayers() { _shape.reset(); }

  // The media and its veil under the caption field and the layers.
  void lowerMedia() {
    // The order of the two calls matters: lower() sends a widget to the very bottom, so the one
    // lowered last ends up beneath. The video thus lies under the veil.
    _veil->lower();
    if (_preview) _preview->lower();
  }

  // Makes the layer previews again, unless only their places or the dragged
  // one changed (a drag): then they stay, so the pressed one keeps the mouse.
  void rebuildLayers() {
    // Compares a copy of the layers with the positions blanked. Moving a layer leaves the copy
    // equal and the widgets are kept; a new, removed or edited layer makes it differ. The music
    // track is compared on its own because it is held outside the layer list.
    QList<StoryLayer> shape = _state.layers();
    for (StoryLayer& layer : shape) layer.position = {};
    const std::optional<StoryMusicTrack>& music = _state.musicTrack();
    if (!_shape || *_shape != shape || _shapeMusic != music) {
      _shape = shape;
      _shapeMusic = music;
      makeLayers();
    }
    markDragged();
    placeLayers();
    refreshMedia();
    update();
  }

  void makeLayers() {
    qDeleteAll(_previews);
    _previews.clear();
    const MavuStoryLayerStyle style = MavuStoryLayerStyle::composer();
    const StoryRecord record = _state.layerStory();
    for (qsizetype i = 0; i < _state.layers().size(); ++i) {
      QWidget* preview = mavuStoryLayerWidget(record, _state.layers().at(i), style, {}, this);
      // A layer that yields no widget still gets an empty one. The previews must match the layers
      // index by index, since dragging, marking and placing all go by that index.
      if (!preview) preview = new QWidget(this);
      preview->setProperty("layerIndex", int(i));
      // markDragged() starts from this font every time. Growing the current font instead would add
      // up over the rebuilds of one drag: 20, 21.2, 22.5 and so on.
      preview->setProperty("restingFont", preview->font());
      preview->installEventFilter(this);
      // A preview is dragged, never pressed or reached by Tab.
      preview->setFocusPolicy(Qt::NoFocus);
      // The event filter is installed on the preview alone. With its children transparent to the
      // mouse, a press on a text or picture inside lands on the preview and starts the drag.
      for (QWidget* child : preview->findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        child->setFocusPolicy(Qt::NoFocus);
      }
      preview->show();
      _previews.append(preview);
    }
  }

  // The dragged layer grows a little.
  void markDragged() {
    for (qsizetype i = 0; i < _previews.size(); ++i) {
      QFont font = _previews[i]->property("restingFont").value<QFont>();
      // Without a drag the optional is empty and equals no index, so every preview goes back to
      // its resting font.
      if (_state.draggedLayer() == i) {
        // A QFont holds its size in points or in pixels, and pointSizeF() gives -1 for a font set
        // in pixels. Such a size is rounded to whole pixels: 32 * 1.06 = 33.92 becomes 34.
        if (font.pointSizeF() > 0) {
          font.setPointSizeF(font.pointSizeF() * 1.06);
        } else {
          font.setPixelSize(qRound(font.pixelSize() * 1.06));
        }
      }
      if (font != _previews[i]->font()) _previews[i]->setFont(font);
    }
  }

  void placeLayers() {
    // Both lengths are checked because resizeEvent() comes here as well, possibly at a moment when
    // the state's layers have changed and the previews have not been made again yet.
    for (qsizetype i = 0; i < _previews.size() && i < _state.layers().size(); ++i)
      mavuPlaceStoryLayer(_previews[i], _state.layers().at(i).position, size());
  }

  // Brings the media in line with the state and is cheap to call when nothing changed. A video
  // gets a child widget, a photo is decoded in the background into _media, and each branch drops
  // what the other one left.
  void refreshMedia() {
    // A video plays in its own preview, made again for each picked file.
    const bool video = _state.hasMedia() && _state.mediaIsVideo();
    // This compares buffer addresses, not contents: the preview counts as current only while its
    // byte array shares its data with the one in the state. A newly picked file has another buffer
    // and so replaces the preview.
    if (_preview && (!video || _preview->bytes().constData() != _state.mediaBytes()->constData())) {
      delete _preview;
      _preview = nullptr;
    }
    if (video && !_preview) {
      _preview = new StoryVideoPreview(*_state.mediaBytes(), this);
      _preview->setGeometry(rect());
      // The painter clip of the canvas does not reach child widgets, so the video needs a mask for
      // its rounded corners.
      _preview->setMask(roundedMask());
      _preview->show();
      // A new child starts on top of its siblings and would cover the caption and the layers.
      lowerMedia();
    }
    if (_preview) _preview->setFilter(_state.filter());
    _veil->update();
    // The key names the photo together with its filter, and is empty for a video or for no media.
    // The canvas size is not part of it, so a resize keeps the decoded image and paintEvent()
    // scales it.
    const QString key = _state.hasMedia() && !_state.mediaIsVideo()
                            ? QString::number(qHash(*_state.mediaBytes())) + _state.filter()
                            : QString();
    if (key == _mediaKey) return;
    // The key is stored before the decoding starts, so further rebuilds with the same photo and
    // filter return above instead of starting the work again. Clearing the image keeps the old
    // photo from being shown for the new key; the background is seen until the result arrives.
    _mediaKey = key;
    _media = QImage();
    _mediaFailed = false;
    if (key.isEmpty()) return;
    QPointer<StoryComposerCanvas> self(this);
    // The lambda captures nothing and gets everything as parameters. Parameters are copied into
    // the coroutine's frame, while captures would stay in the temporary lambda, which is gone once
    // this statement ends, long before the decoding does.
    auto decoding = [](QPointer<StoryComposerCanvas> self, QFuture<QImage> future,
                       QString key) -> QCoro::Task<void> {
      const QImage image = co_await std::move(future);
      // The canvas may have been deleted during the wait, or another photo or filter chosen. If
      // two filters are picked in quick succession, the first result finds a different key here
      // and is dropped, whichever decoding finishes first.
      if (!self || self->_mediaKey != key) co_return;
      self->_media = image;
      self->_mediaFailed = image.isNull();
      self->update();
    }(self, QtConcurrent::run(decodeAndFilter, *_state.mediaBytes(), _state.filter(), size()), key);
    mavuLaunch(this, std::move(decoding), "story media preview");
  }

 protected:
  // The veil and the video preview are in no layout, so they are fitted by hand, and the mask is
  // made anew because it was cut for the old size. The layers are placed again for the new size.
  void resizeEvent(QResizeEvent*) override {
    _veil->setGeometry(rect());
    if (_preview) {
      _preview->setGeometry(rect());
      _preview->setMask(roundedMask());
    }
    placeLayers();
  }

  // A region consists of whole pixels, so this edge is not smoothed as the painted one is.
  QRegion roundedMask() const {
    QPainterPath path;
    path.addRoundedRect(rect(), 26, 26);
    return QRegion(path.toFillPolygon().toPolygon());
  }

  // Paints the lowest level only: background, then photo. The veil, the caption and the layers are
  // children and come on top.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    clipToCanvas(p, rect());
    const StoryBackground& background = storyBackground(_state.background());
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, background.colours[0]);
    gradient.setColorAt(0.5, background.colours[1]);
    gradient.setColorAt(1, background.colours[2]);
    p.fillRect(rect(), gradient);
    // The photo has three states: decoded, failed, and still being decoded. In the last one
    // nothing is drawn here and the background gradient stays visible. For a video _media is null
    // too, and the preview widget covers the canvas.
    if (_state.hasMedia()) {
      if (!_media.isNull()) {
        p.drawImage(mavuCoverRect(_media.size(), QRectF(rect())), _media);
      } else if (_mediaFailed) {
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, mavuStoryText("Не удалось открыть изображение"));
      }
    }
  }

  // Turns mouse events on a preview into a drag. The preview itself is not moved here: the state
  // gets the movement, and rebuildLayers() places the widget from the new position.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* preview = qobject_cast<QWidget*>(watched);
    if (!preview || !_previews.contains(preview)) return false;
    const int index = preview->property("layerIndex").toInt();
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Global coordinates are needed because the preview moves under the pointer; its local
        // coordinates would shift along with it and distort the next step.
        _last = mouse->globalPosition();
        _state.setDraggedLayer(index);
        return true;
      }
      case QEvent::MouseMove: {
        // Moves that do not belong to the current drag are swallowed without changing anything.
        if (_state.draggedLayer() != index) return true;
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Each step passes on only the way since the previous event. From (400, 300) to (412, 295)
        // that is (12, -5) in pixels, handed over together with the canvas size.
        const QPointF delta = mouse->globalPosition() - _last;
        _last = mouse->globalPosition();
        _state.moveLayer(index, delta.x(), delta.y(), QSizeF(size()));
        return true;
      }
      case QEvent::MouseButtonRelease:
        _state.setDraggedLayer(std::nullopt);
        return true;
      default:
        return false;
    }
  }

 private:
  // The composer owns the state. Its members are destroyed before QWidget deletes the children, so
  // the canvas and the veil outlive the state briefly and their destructors must not use this
  // reference.
  MavuStoryComposerState& _state;
  StoryCanvasVeil* _veil;
  StoryVideoPreview* _preview = nullptr;
  QList<QWidget*> _previews;
  // What the previews were made from, their places aside.
  std::optional<QList<StoryLayer>> _shape;
  // Kept beside _shape because the previews are made from the track as well, and choosing another
  // one has to renew them.
  std::optional<StoryMusicTrack> _shapeMusic;
  // Which photo and filter _media belongs to, or is being decoded for; empty when there is no
  // photo.
  QString _mediaKey;
  QImage _media;
  // Tells a photo that could not be decoded from one still in work, as _media is null in both
  // cases.
  bool _mediaFailed = false;
  // The global pointer position of the last event of the drag.
  QPointF _last;
};

// Creates and wires the widgets once. Texts that vary, visibility, enabled and checked states are
// left to rebuild(), so a new control usually needs a line there too.
StoryComposer::StoryComposer(std::unique_ptr<MavuStoryComposerState> state, QWidget* parent)
    : QWidget(parent), _state(std::move(state)) {
  setObjectName(QStringLiteral("storyComposer"));
  auto* outer = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  _back =
      new QPushButton(mavuIcon(QStringLiteral("arrow_back"), MavuColors::text()), QString(), this);
  _back->setObjectName(QStringLiteral("storyComposerBack"));
  _back->setToolTip(mavuStoryText("Назад"));
  bar->addWidget(_back);
  QLabel* title = mavuStoryLabel(mavuStoryText("Новая история"), this);
  title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 18px;"));
  bar->addWidget(title, 1);
  _hideKeyboard = new QPushButton(mavuIcon(QStringLiteral("keyboard_hide"), MavuColors::text()),
                                  QString(), this);
  _hideKeyboard->setToolTip(mavuStoryText("Скрыть клавиатуру"));
  bar->addWidget(_hideKeyboard);
  _undo = new QPushButton(mavuIcon(QStringLiteral("undo"), MavuColors::text()), QString(), this);
  _undo->setObjectName(QStringLiteral("storyUndo"));
  _undo->setToolTip(mavuStoryText("Отменить последнее действие"));
  bar->addWidget(_undo);
  _clear = new QPushButton(mavuIcon(QStringLiteral("delete_sweep"), MavuColors::text()), QString(),
                           this);
  _clear->setObjectName(QStringLiteral("storyClear"));
  _clear->setToolTip(mavuStoryText("Очистить историю"));
  bar->addWidget(_clear);
  outer->addLayout(bar);

  auto* scroll = new QScrollArea(this);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget(scroll);
  body->setMaximumWidth(540);
  auto* column = new QVBoxLayout(body);
  _canvas = new StoryComposerCanvas(*_state, body);
  _canvas->setMinimumHeight(212);
  _canvas->setMaximumHeight(720);
  // The caption is a child of the canvas outside any layout; rebuild() sets its size and place by
  // hand.
  _caption = new QPlainTextEdit(_canvas);
  _caption->setObjectName(QStringLiteral("storyCaption"));
  _caption->setPlaceholderText(mavuStoryText("Добавьте подпись"));
  _caption->setFrameShape(QFrame::NoFrame);
  _caption->setStyleSheet(QStringLiteral(
      "QPlainTextEdit { background: transparent; color: white; font-weight: bold; }"
      "QPlainTextEdit:focus { border: 1px solid rgba(255,255,255,160); border-radius: 8px; }"));
  // Tab moves on to the next control instead of typing a tab into the caption.
  _caption->setTabChangesFocus(true);
  _caption->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
  column->addWidget(_canvas, 1);

  _rail = new QWidget(body);
  auto* rail = new QHBoxLayout(_rail);
  rail->setContentsMargins(0, 0, 0, 0);
  const struct {
    const char* label;
    const char* icon;
    std::function<void(StoryComposer*)> run;
  } tools[] = {
      {"Текст", "title", [](StoryComposer* c) { mavuLaunch(c, c->addText(), "story text"); }},
      {"Стикер", "emoji_emotions", [](StoryComposer* c) { c->addEmoji(); }},
      {"Музыка", "music_note",
       [](StoryComposer* c) { mavuLaunch(c, c->addMusic(), "story music"); }},
      {"Эффекты", "auto_fix_high", [](StoryComposer* c) { c->chooseFilterSheet(); }},
      {"Отметить", "alternate_email",
       [](StoryComposer* c) { mavuLaunch(c, c->addMention(), "story mention"); }},
      {"Ссылка", "link", [](StoryComposer* c) { mavuLaunch(c, c->addLink(), "story link"); }},
      {"Опрос", "poll", [](StoryComposer* c) { mavuLaunch(c, c->addPoll(), "story poll"); }},
      {"Рисунок", "brush", [](StoryComposer* c) { mavuLaunch(c, c->draw(), "story drawing"); }},
  };
  for (const auto& tool : tools) {
    auto* button = new QPushButton(mavuIcon(QString::fromLatin1(tool.icon), MavuColors::primary()),
                                   mavuStoryText(tool.label), _rail);
    // The name is built from the icon, not from the translated label: the drawing tool is
    // storyToolbrush.
    button->setObjectName(QStringLiteral("storyTool") + QString::fromLatin1(tool.icon));
    button->setToolTip(mavuStoryText(tool.label));
    button->setStyleSheet(plainButtonSheet());
    // The function is copied out of the table, which is local to the constructor and gone by the
    // time of a click.
    connect(button, &QPushButton::clicked, this, [this, run = tool.run] {
      if (!_state->isPublishing()) run(this);
    });
    rail->addWidget(button);
    _tools.append(button);
  }
  // The rail scrolls sideways on its own; the column never does.
  auto* railScroll = new QScrollArea(body);
  railScroll->setFocusPolicy(Qt::NoFocus);
  railScroll->setFrameShape(QFrame::NoFrame);
  railScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The area is not set to resize its widget, so the rail keeps its natural width and scrolls
  // instead of being squeezed. setWidget() gives the rail its size from the size hint, so the
  // buttons have to be in it before this call.
  railScroll->setWidget(_rail);
  // The vertical bar is off, so whatever exceeds this height is cut off. The extra 14 pixels leave
  // space below the buttons for the horizontal bar.
  railScroll->setFixedHeight(_rail->sizeHint().height() + 14);
  railScroll->setObjectName(QStringLiteral("storyToolRail"));
  new SidewaysWheel(railScroll);
  column->addWidget(railScroll);

  _options = new QWidget(body);
  auto* options = new QHBoxLayout(_options);
  options->setContentsMargins(0, 0, 0, 0);
  _audience = new QPushButton(_options);
  _audience->setObjectName(QStringLiteral("storyAudience"));
  connect(_audience, &QPushButton::clicked, this, &StoryComposer::chooseAudienceSheet);
  options->addWidget(_audience);
  options->addStretch();
  auto* clock = new QLabel(_options);
  clock->setPixmap(mavuIcon(QStringLiteral("schedule"), MavuColors::muted()).pixmap(18, 18));
  options->addWidget(clock);
  _hours24 = new QPushButton(mavuStoryText("24 ч"), _options);
  _hours48 = new QPushButton(mavuStoryText("48 ч"), _options);
  for (QPushButton* segment : {_hours24, _hours48}) {
    segment->setCheckable(true);
    segment->setStyleSheet(choiceSheet());
    segment->setAccessibleDescription(mavuStoryText("Срок публикации"));
    options->addWidget(segment);
  }
  // A click toggles a checkable button, so clicking the segment already chosen would uncheck it.
  // The explicit rebuild() sets both segments from the state again, even when the hours stay the
  // same. The buttons are in no group, so this is also what keeps just one of them checked.
  connect(_hours24, &QPushButton::clicked, this, [this] {
    _state->setHours(24);
    rebuild();
  });
  connect(_hours48, &QPushButton::clicked, this, [this] {
    _state->setHours(48);
    rebuild();
  });
  column->addWidget(_options);

  _mediaRow = new QWidget(body);
  auto* media = new QHBoxLayout(_mediaRow);
  media->setContentsMargins(0, 0, 0, 0);
  _mediaName = mavuStoryLabel(QString(), _mediaRow);
  media->addWidget(_mediaName, 1);
  _removeMedia =
      new QPushButton(mavuIcon(QStringLiteral("close"), MavuColors::text()), QString(), _mediaRow);
  _removeMedia->setObjectName(QStringLiteral("storyRemoveMedia"));
  _removeMedia->setToolTip(mavuStoryText("Убрать медиафайл"));
  media->addWidget(_removeMedia);
  connect(_removeMedia, &QPushButton::clicked, this, [this] { _state->removeMedia(); });
  column->addWidget(_mediaRow);

  _error = mavuStoryLabel(QString(), body);
  _error->setObjectName(QStringLiteral("storyError"));
  _error->setWordWrap(true);
  _error->setAccessibleDescription(QStringLiteral("alert"));
  column->addWidget(_error);
  scroll->setWidget(body);
  outer->addWidget(scroll, 1);

  _actions = new QWidget(this);
  auto* actions = new QHBoxLayout(_actions);
  _gallery = new QPushButton(mavuIcon(QStringLiteral("photo_library"), MavuColors::text()),
                             mavuStoryText("Галерея"), _actions);
  _gallery->setObjectName(QStringLiteral("storyGallery"));
  _publish = new QPushButton(_actions);
  _publish->setObjectName(QStringLiteral("storyPublish"));
  actions->addWidget(_gallery, 4);
  actions->addWidget(_publish, 6);
  outer->addWidget(_actions);

  connect(_back, &QPushButton::clicked, this, &StoryComposer::close);
  connect(_undo, &QPushButton::clicked, this, [this] { _state->undoLastChange(); });
  connect(_clear, &QPushButton::clicked, this,
          [this] { mavuLaunch(this, confirmClear(), "story clear"); });
  connect(_hideKeyboard, &QPushButton::clicked, this, [this] {
    if (QWidget* focused = focusWidget()) focused->clearFocus();
  });
  connect(_gallery, &QPushButton::clicked, this,
          [this] { mavuLaunch(this, pickMedia(), "story media"); });
  connect(_publish, &QPushButton::clicked, this,
          [this] { mavuLaunch(this, publish(), "story publish"); });
  connect(_caption, &QPlainTextEdit::textChanged, this, [this] {
    // The field writes to the state first, then takes back the state's text if that differs from
    // what was typed. setPlainText() triggers this slot again, and the comparisons end the loop
    // once both sides agree.
    if (_caption->toPlainText() != _state->caption()) _state->setCaption(_caption->toPlainText());
    if (_caption->toPlainText() != _state->caption()) _caption->setPlainText(_state->caption());
  });
  connect(_state.get(), &MavuStoryComposerState::changed, this, &StoryComposer::rebuild);
  mavuOnThemeChange(this, [this] {
    // A change of theme leaves the layers themselves equal, so without this rebuildLayers() would
    // keep the previews in their old look.
    _canvas->forgetLayers();
    rebuild();
  });
  // Must come last: it uses nearly every widget created above.
  rebuild();
}

// After close() this is the second call on the same state, so MavuStoryComposerState::close() has
// to tolerate being repeated. It covers the ways out that skip close(), such as finished
// publishing or the deletion of the parent.
StoryComposer::~StoryComposer() { _state->close(); }

// Defined here because the canvas class is complete only in this file, and the conversion to
// QWidget* needs the complete type.
QWidget* StoryComposer::canvas() const { return _canvas; }

void StoryComposer::setKeyboardInset(int inset) {
  // A negative inset counts as none: -20 becomes 0. rebuild() asks only whether the value is above
  // 0, so insets of 200 and 300 give the same layout.
  _keyboardInset = std::max(0, inset);
  rebuild();
}

// Copies the state into the widgets and can be run any number of times. It runs on each changed
// signal, so also in the middle of typing or dragging; whatever would disturb the user must be
// guarded by a comparison, as the caption text is. While the keyboard is up, the tools, options,
// media row, error and actions make way for it.
void StoryComposer::rebuild() {
  const bool busy = _state->isPublishing();
  const bool keyboard = _keyboardInset > 0;
  const bool content = _state->hasContent();
  _back->setEnabled(!busy);
  _hideKeyboard->setVisible(keyboard);
  _hideKeyboard->setEnabled(focusWidget() != nullptr);
  _undo->setVisible(!keyboard && content);
  _clear->setVisible(!keyboard && content);
  _undo->setEnabled(!busy);
  _clear->setEnabled(!busy);
  _rail->setVisible(!keyboard);
  _options->setVisible(!keyboard);
  _actions->setVisible(!keyboard);
  for (QPushButton* tool : std::as_const(_tools)) tool->setEnabled(!busy);
  static const QHash<QString, const char*> audiences = {
      {QStringLiteral("public"), "Доступно всем"},
      {QStringLiteral("friends"), "Друзья"},
      {QStringLiteral("close_friends"), "Близкие друзья"}};
  // A value missing from the table is shown with the label for everyone. This affects the text
  // only; the state keeps its value.
  _audience->setText(mavuStoryText(audiences.value(_state->audience(), "Доступно всем")) +
                     QStringLiteral(" ▾"));
  _audience->setEnabled(!busy);
  _hours24->setChecked(_state->hours() == 24);
  _hours48->setChecked(_state->hours() == 48);
  _hours24->setEnabled(!busy);
  _hours48->setEnabled(!busy);
  _mediaRow->setVisible(!keyboard && _state->hasMedia());
  _mediaName->setText(_state->mediaName().isEmpty() ? mavuStoryText("Медиафайл")
                                                    : _state->mediaName());
  _removeMedia->setEnabled(!busy);
  _error->setVisible(!keyboard && _state->error().has_value());
  _error->setText(_state->error().value_or(QString()));
  _error->setStyleSheet(QStringLiteral("color: #FF6B6B;"));
  _gallery->setEnabled(!busy);
  _publish->setText(mavuStoryText(busy ? "Публикация…" : "Опубликовать"));
  _publish->setEnabled(content && !busy);
  _caption->setReadOnly(busy);
  QFont font = _caption->font();
  // Layers leave the caption less room: the font drops from 24 to 20 pixels and the height from
  // five lines to three. With a line spacing of 28, five lines give 28 * 5 + 12 = 152 pixels.
  font.setPixelSize(_state->layers().isEmpty() ? 24 : 20);
  font.setBold(true);
  _caption->setFont(font);
  const int lines = _state->layers().isEmpty() ? 5 : 3;
  _caption->setFixedHeight(QFontMetrics(font).lineSpacing() * lines + 12);
  // Leaves 20 pixels on each side, matching the x of 20 below: a canvas 400 wide gives 360. The
  // width never falls below 100, whatever the canvas. Vertically the field is centred, so 152 on a
  // canvas of 600 starts at 224.
  _caption->setFixedWidth(std::max(100, _canvas->width() - 40));
  _caption->move(20, (_canvas->height() - _caption->height()) / 2);
  // The comparison is needed because setPlainText() puts the cursor at the start and clears the
  // undo history, which must not happen with each typed character.
  if (_caption->toPlainText() != _state->caption()) _caption->setPlainText(_state->caption());
  // These three calls set the stacking and depend on their order. New previews appear on top, the
  // caption then goes to the bottom, and the media goes below the caption. From the bottom up this
  // gives video, veil, caption, layers.
  _canvas->rebuildLayers();
  _caption->lower();
  _canvas->lowerMedia();
  // The publishing overlay.
  auto* overlay = _canvas->findChild<QWidget*>(QStringLiteral("storyPublishing"));
  // The overlay is created on the first publishing and only hidden afterwards; findChild() finds
  // it again by name, so the name must stay the same in both places.
  if (busy && !overlay) {
    overlay = new QWidget(_canvas);
    overlay->setObjectName(QStringLiteral("storyPublishing"));
    overlay->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the dark background on the overlay itself, so the status and the
    // progress inside do not get it a second time.
    overlay->setStyleSheet(QStringLiteral("#storyPublishing { background: rgba(0,0,0,150); }"));
    auto* col = new QVBoxLayout(overlay);
    col->setAlignment(Qt::AlignCenter);
    auto* progress = new MavuCircularProgress(40, overlay);
    progress->setObjectName(QStringLiteral("storyProgress"));
    col->addWidget(progress, 0, Qt::AlignHCenter);
    QLabel* status = mavuStoryLabel(QString(), overlay);
    status->setObjectName(QStringLiteral("storyStatus"));
    status->setStyleSheet(QStringLiteral("color: white;"));
    col->addWidget(status, 0, Qt::AlignHCenter);
  }
  if (overlay) {
    overlay->setVisible(busy);
    overlay->setGeometry(_canvas->rect());
    // Raised on each pass because previews made in the meantime lie on top. Being above them, the
    // overlay also takes the mouse, so no layer can be dragged during publishing.
    overlay->raise();
    if (auto* progress = overlay->findChild<MavuCircularProgress*>())
      progress->setValue(_state->progress());
    if (auto* status = overlay->findChild<QLabel*>(QStringLiteral("storyStatus"))) {
      QString line = mavuStoryText(_state->status().value_or(QStringLiteral("Публикуем историю")));
      // The progress is a fraction and may be absent; then the status stands without a number. A
      // value of 0.426 is shown as 43%.
      if (_state->progress())
        line += QStringLiteral("  %1%").arg(qRound(*_state->progress() * 100));
      status->setText(line);
    }
  }
}

void StoryComposer::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Escape is consumed even during publishing, so it does not travel on to a parent that might
    // act on it.
    if (!_state->isPublishing()) close();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Hides QWidget::close() and does something else: the widget is neither hidden nor deleted here.
// It ends the state and emits closed(), and whoever opened the screen removes it. _closing makes
// sure the signal goes out once, even if Escape and the back button come together.
void StoryComposer::close() {
  if (_state->isPublishing() || _closing) return;
  _closing = true;
  _state->close();
  Q_EMIT closed();
}

// On success the screen leaves through closed() directly, with _closing set so that a later
// close() does not emit again. When publish() gives false, the composer stays open with its
// contents.
QCoro::Task<void> StoryComposer::publish() {
  QPointer<StoryComposer> self(this);
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  auto publishing = _state->publish();
  const bool done = co_await std::move(publishing);
  if (!self || !done) co_return;
  _closing = true;
  Q_EMIT closed();
}

QCoro::Task<void> StoryComposer::pickMedia() {
  if (_state->isPublishing()) co_return;
  QPointer<StoryComposer> self(this);
  auto* dialog = new QFileDialog(this, mavuStoryText("Выберите фото или видео"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilter(QStringLiteral("*.jpg *.jpeg *.png *.webp *.mp4"));
  // Read while the dialog exists: the wait ends a turn later, when a dialog
  // closed with its delete-on-close flag may already be gone.
  QStringList files;
  connect(dialog, &QFileDialog::filesSelected, dialog,
          [&files](const QStringList& chosen) { files = chosen; });
  auto waiting = mavuDialogResult(dialog);
  const int result = co_await std::move(waiting);
  // The composer is checked first, as it may have been deleted during the wait and nothing of it
  // may be read after that. A cancelled dialog or an empty choice ends here without changing the
  // state.
  if (!self || result != QDialog::Accepted || files.isEmpty()) co_return;
  auto picking = _state->pickMedia(files.first());
  co_await std::move(picking);
}

QCoro::Task<void> StoryComposer::addText() {
  QPointer<StoryComposer> self(this);
  auto* dialog = new MavuDialog(mavuStoryText("Добавить текст"), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* field = new QPlainTextEdit;
  field->setPlaceholderText(mavuStoryText("Ваш текст"));
  field->setFixedHeight(field->fontMetrics().lineSpacing() * 4 + 12);
  field->setTabChangesFocus(true);
  dialog->setContent(field);
  dialog->addButton(mavuStoryText("Отмена"), MavuButton::Kind::Outlined, QDialog::Rejected);
  dialog->addButton(mavuStoryText("Добавить"), MavuButton::Kind::Filled, QDialog::Accepted);
  field->setFocus();
  QString text;
  // The text is copied at the moment of acceptance because the field disappears with the dialog,
  // possibly before the coroutine resumes. The local variable lives in the coroutine's frame
  // across the wait. addLink() and addPoll() follow the same pattern.
  connect(dialog, &QDialog::accepted, dialog, [&text, field] { text = field->toPlainText(); });
  auto waiting = mavuDialogResult(dialog);
  const int result = co_await std::move(waiting);
  if (!self || result != QDialog::Accepted) co_return;
  _state->addTextLayer(text);
}

QCoro::Task<void> StoryComposer::addLink() {
  QPointer<StoryComposer> self(this);
  auto* dialog = new MavuDialog(mavuStoryText("Ссылка"), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* field = new QLineEdit;
  field->setPlaceholderText(mavuStoryText("https://…"));
  field->setMaxLength(500);
  // This only advises an on-screen keyboard and checks nothing; the text goes to addLinkLayer()
  // exactly as typed.
  field->setInputMethodHints(Qt::ImhUrlCharactersOnly);
  dialog->setContent(field);
  dialog->addButton(mavuStoryText("Отмена"), MavuButton::Kind::Outlined, QDialog::Rejected);
  dialog->addButton(mavuStoryText("Добавить"), MavuButton::Kind::Filled, QDialog::Accepted);
  field->setFocus();
  QString text;
  connect(dialog, &QDialog::accepted, dialog, [&text, field] { text = field->text(); });
  auto waiting = mavuDialogResult(dialog);
  const int result = co_await std::move(waiting);
  if (!self || result != QDialog::Accepted) co_return;
  _state->addLinkLayer(text);
}

QCoro::Task<void> StoryComposer::addPoll() {
  QPointer<StoryComposer> self(this);
  auto* dialog = new MavuDialog(mavuStoryText("Опрос в истории"), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* fields = new QWidget;
  auto* column = new QVBoxLayout(fields);
  auto* question = new QLineEdit;
  question->setPlaceholderText(mavuStoryText("Вопрос"));
  question->setMaxLength(120);
  // The two answers start as real text, not as placeholders, so a user who fills in the question
  // alone sends the poll with these.
  auto* first = new QLineEdit(mavuStoryText("Да"));
  first->setPlaceholderText(mavuStoryText("Вариант 1"));
  first->setMaxLength(40);
  auto* second = new QLineEdit(mavuStoryText("Нет"));
  second->setPlaceholderText(mavuStoryText("Вариант 2"));
  second->setMaxLength(40);
  for (QLineEdit* field : {question, first, second}) column->addWidget(field);
  dialog->setContent(fields);
  dialog->addButton(mavuStoryText("Отмена"), MavuButton::Kind::Outlined, QDialog::Rejected);
  dialog->addButton(mavuStoryText("Добавить"), MavuButton::Kind::Filled, QDialog::Accepted);
  question->setFocus();
  QStringList texts;
  connect(dialog, &QDialog::accepted, dialog, [&texts, question, first, second] {
    texts = {question->text(), first->text(), second->text()};
  });
  auto waiting = mavuDialogResult(dialog);
  const int result = co_await std::move(waiting);
  // The list is filled only by the accepted handler, and the size check protects the three index
  // accesses below.
  if (!self || result != QDialog::Accepted || texts.size() != 3) co_return;
  _state->addPollLayer(texts[0], texts[1], texts[2]);
}

void StoryComposer::addEmoji() {
  auto* content = new QWidget;
  auto* grid = new QGridLayout(content);
  auto* sheet = new MavuBottomSheet(content, this);
  sheet->setObjectName(QStringLiteral("storyEmojiSheet"));
  for (qsizetype i = 0; i < kEmoji.size(); ++i) {
    auto* tile = new QPushButton(kEmoji[i], content);
    tile->setFixedSize(56, 56);
    QFont font = tile->font();
    font.setPixelSize(32);
    tile->setFont(font);
    connect(tile, &QPushButton::clicked, sheet, [this, sheet, emoji = kEmoji[i]] {
      _state->addEmojiLayer(emoji);
      sheet->close();
    });
    // Eight columns: number 11 goes to row 1, column 3, both counted from 0.
    grid->addWidget(tile, int(i / 8), int(i % 8));
  }
  // deleteLater() is needed because close() is called from the click handler of a tile; deleting
  // the sheet at once could destroy that button and its handler while they still run.
  connect(sheet, &MavuBottomSheet::closed, sheet, &QObject::deleteLater);
  sheet->open();
}

// Shows a list of `count` records, one button per record, and reports the index of the chosen one.
// `line` and `leading` are called only while the rows are being built and may refer to the
// caller's locals. `chosen` is called on a later click, so it must own whatever it uses.
void StoryComposer::recordSheet(const char* title, const char* name, qreal fraction,
                                const QString& iconName, int count,
                                const std::function<QString(int)>& line,
                                const std::function<void(int)>& chosen,
                                const std::function<QWidget*(int)>& leading) {
  auto* outer = new QWidget;
  auto* page = new QVBoxLayout(outer);
  page->setContentsMargins(0, 0, 0, 0);
  QLabel* heading = mavuStoryLabel(mavuStoryText(title), outer);
  heading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 17px;"));
  page->addWidget(heading);
  // The sheet has a set height: a long list scrolls instead of squeezing its rows.
  auto* scroll = new QScrollArea(outer);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setObjectName(QString::fromLatin1(name) + QStringLiteral("List"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  scroll->setWidget(content);
  page->addWidget(scroll, 1);
  auto* sheet = new MavuBottomSheet(outer, this);
  sheet->setObjectName(QString::fromLatin1(name));
  sheet->setHeightFraction(fraction);
  for (int record = 0; record < count; ++record) {
    QPushButton* row = nullptr;
    // Both an empty `leading` and one that returns null lead to the plain row with the common
    // icon.
    if (QWidget* front = leading ? leading(record) : nullptr) {
      // The leading picture and the name sit in the button as its content.
      row = new QPushButton(content);
      auto* inside = new QHBoxLayout(row);
      inside->setContentsMargins(10, 6, 10, 6);
      inside->setSpacing(10);
      front->setParent(row);
      // Picture and label let the mouse through, so a click anywhere in the row reaches the
      // button.
      front->setAttribute(Qt::WA_TransparentForMouseEvents);
      inside->addWidget(front);
      QLabel* label = mavuStoryLabel(line(record), row);
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
      inside->addWidget(label, 1);
      // The button has no text of its own in this form, so a screen reader needs the name set
      // explicitly.
      row->setAccessibleName(line(record));
      // A push button's size hint counts its own text and icon, not a layout placed inside it. The
      // 12 pixels are the margins of 6 above and below: a picture with a hint of 40 gives a row of
      // 52.
      row->setMinimumHeight(front->sizeHint().height() + 12);
    } else {
      // A button's text is plain: a server name is shown as written.
      row = new QPushButton(mavuIcon(iconName, MavuColors::primary()), line(record), content);
    }
    // `chosen` is a reference parameter, but the capture copies the function into the connection,
    // so it survives the return from this method.
    connect(row, &QPushButton::clicked, sheet, [sheet, chosen, record] {
      chosen(record);
      sheet->close();
    });
    column->addWidget(row);
  }
  // Takes up the spare height, so a short list stays at the top instead of spreading its rows over
  // the sheet.
  column->addStretch();
  connect(sheet, &MavuBottomSheet::closed, sheet, &QObject::deleteLater);
  sheet->open();
}

QCoro::Task<void> StoryComposer::addMusic() {
  QPointer<StoryComposer> self(this);
  auto loading = _state->musicTracks();
  const std::optional<QList<StoryMusicTrack>> tracks = co_await std::move(loading);
  // Without a result no sheet opens. An empty list is a result too and opens a sheet with just the
  // heading.
  if (!self || !tracks) co_return;
  // Refers to the list in the coroutine's frame, which is enough for the time recordSheet() takes.
  // The click handler below comes later, when the coroutine has ended, and therefore copies the
  // list.
  const auto line = [&list = *tracks](int at) {
    const StoryMusicTrack& track = list.at(at);
    QString text = track.title.value_or(mavuStoryText("Трек"));
    if (!track.artist.isEmpty()) text += QStringLiteral("\n") + track.artist;
    return text;
  };
  recordSheet("Музыка для истории", "storyMusicSheet", 0.65, QStringLiteral("music_note"),
              int(tracks->size()), line,
              [this, list = *tracks](int at) { _state->chooseMusic(list.at(at)); });
}

QCoro::Task<void> StoryComposer::addMention() {
  QPointer<StoryComposer> self(this);
  auto loading = _state->friendsForMention();
  const std::optional<QList<StoryMentionFriend>> friends = co_await std::move(loading);
  if (!self || !friends) co_return;
  const auto line = [&list = *friends](int at) {
    const QString& name = list.at(at).name;
    return name.isEmpty() ? mavuStoryText("Пользователь") : name;
  };
  // The friend's picture when its address passes the story rule, else a person icon.
  const auto avatar = [&list = *friends](int at) -> QWidget* {
    const StoryMentionFriend& who = list.at(at);
    if (!who.picture.isEmpty()) {
      // Created without a parent; recordSheet() puts it into the row, as it does with the icon
      // label below.
      auto* picture = new MavuAvatar(who.name, who.picture, 18);
      picture->setObjectName(QStringLiteral("storyMentionAvatar"));
      return picture;
    }
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("storyMentionIcon"));
    icon->setPixmap(mavuIcon(QStringLiteral("person"), MavuColors::primary()).pixmap(28, 28));
    icon->setFixedSize(36, 36);
    icon->setAlignment(Qt::AlignCenter);
    return icon;
  };
  recordSheet(
      "Отметить друга", "storyMentionSheet", 0.6, QStringLiteral("person"), int(friends->size()),
      line, [this, list = *friends](int at) { _state->addMentionLayer(list.at(at)); }, avatar);
}

QCoro::Task<void> StoryComposer::draw() {
  QPointer<StoryComposer> self(this);
  auto* dialog = new StoryDrawingDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->resize(window()->size());
  std::optional<QByteArray> png;
  // Here result() gives the picture, not the dialog code of QDialog. It is read only on
  // acceptance, so a cancelled dialog leaves `png` empty, and the test below needs no result code.
  connect(dialog, &QDialog::accepted, dialog, [&png, dialog] { png = dialog->result(); });
  auto waiting = mavuDialogResult(dialog);
  co_await std::move(waiting);
  if (!self || !png) co_return;
  _state->setDrawing(*png);
}

QCoro::Task<void> StoryComposer::confirmClear() {
  QPointer<StoryComposer> self(this);
  auto* dialog = new MavuDialog(mavuStoryText("Очистить историю?"), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setMessage(mavuStoryText("Фото, видео, текст и оформление будут удалены."));
  dialog->addButton(mavuStoryText("Отмена"), MavuButton::Kind::Outlined, QDialog::Rejected);
  dialog->addButton(mavuStoryText("Очистить"), MavuButton::Kind::Filled, QDialog::Accepted);
  auto waiting = mavuDialogResult(dialog);
  const int result = co_await std::move(waiting);
  if (self && result == QDialog::Accepted) _state->clearStory();
}

void StoryComposer::chooseAudienceSheet() {
  if (_state->isPublishing()) return;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  QLabel* heading = mavuStoryLabel(mavuStoryText("Кто увидит историю?"), content);
  heading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 17px;"));
  column->addWidget(heading);
  auto* sheet = new MavuBottomSheet(content, this);
  sheet->setObjectName(QStringLiteral("storyAudienceSheet"));
  // The values must match the keys of the label table in rebuild(); one missing there would show
  // the default label on the audience button.
  const struct {
    const char* value;
    const char* title;
    const char* subtitle;
    const char* icon;
  } rows[] = {{"public", "Доступно всем", "Все пользователи MAVU", "public"},
              {"friends", "Друзья", "Только ваши друзья", "group"},
              {"close_friends", "Близкие друзья", "Только выбранный круг", "favorite"}};
  for (const auto& row : rows) {
    const QString value = QString::fromLatin1(row.value);
    const bool current = value == _state->audience();
    auto* tile = new QPushButton(
        mavuIcon(QString::fromLatin1(current ? "check_circle" : row.icon), MavuColors::primary()),
        mavuStoryText(row.title) + QStringLiteral("\n") + mavuStoryText(row.subtitle), content);
    tile->setObjectName(QStringLiteral("storyAudience_") + value);
    tile->setStyleSheet(choiceSheet());
    tile->setCheckable(true);
    tile->setChecked(current);
    connect(tile, &QPushButton::clicked, sheet, [this, sheet, value] {
      _state->setAudience(value);
      sheet->close();
    });
    column->addWidget(tile);
  }
  connect(sheet, &MavuBottomSheet::closed, sheet, &QObject::deleteLater);
  sheet->open();
}

void StoryComposer::chooseFilterSheet() {
  if (_state->isPublishing()) return;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  auto* sheet = new MavuBottomSheet(content, this);
  sheet->setObjectName(QStringLiteral("storyEffectsSheet"));
  // A choice shows at once: the sheet is made again with the new selection.
  const auto choose = [this, sheet](std::function<void()> apply) {
    // The slot that calls this belongs to a button on the sheet being closed. The old sheet goes
    // through deleteLater(), so it lasts until the slot has returned, even though its successor is
    // already open.
    apply();
    sheet->close();
    chooseFilterSheet();
  };
  const auto section = [&](const char* title) {
    QLabel* heading = mavuStoryLabel(mavuStoryText(title), content);
    heading->setStyleSheet(QStringLiteral("font-weight: bold;"));
    column->addWidget(heading);
    auto* row = new QGridLayout;
    column->addLayout(row);
    return row;
  };
  QLabel* title = mavuStoryLabel(mavuStoryText("Эффекты и фон"), content);
  title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 17px;"));
  column->addWidget(title);
  QGridLayout* filters = section("Фильтр");
  int i = 0;
  for (const StoryFilter& filter : storyFilters()) {
    auto* chip = new QPushButton(mavuStoryText(filter.label), content);
    chip->setObjectName(QStringLiteral("storyFilter_") + filter.name);
    chip->setStyleSheet(choiceSheet());
    chip->setCheckable(true);
    chip->setChecked(filter.name == _state->filter());
    connect(chip, &QPushButton::clicked, sheet, [this, choose, name = filter.name] {
      choose([this, name] { _state->setFilter(name); });
    });
    // Three chips in a row: number 4 goes to row 1, column 1.
    filters->addWidget(chip, i / 3, i % 3);
    ++i;
  }
  // Picked media covers the background, so a choice of background is offered only without it.
  if (!_state->hasMedia()) {
    QGridLayout* backgrounds = section("Фон");
    i = 0;
    for (const StoryBackground& background : storyBackgrounds()) {
      QPixmap swatch(16, 16);
      swatch.fill(Qt::transparent);
      {
        // The block ends the painter before the pixmap is turned into an icon; a pixmap should not
        // be copied while it is still being painted on.
        QPainter p(&swatch);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 16, 16);
        g.setColorAt(0, background.colours[0]);
        // The small swatch shows the first and last of the three colours and leaves out the middle
        // one.
        g.setColorAt(1, background.colours[2]);
        p.setBrush(g);
        p.setPen(Qt::NoPen);
        p.drawEllipse(0, 0, 16, 16);
      }
      auto* chip = new QPushButton(QIcon(swatch), mavuStoryText(background.label), content);
      chip->setObjectName(QStringLiteral("storyBackground_") + background.name);
      chip->setStyleSheet(choiceSheet());
      chip->setCheckable(true);
      chip->setChecked(background.name == _state->background());
      connect(chip, &QPushButton::clicked, sheet, [this, choose, name = background.name] {
        choose([this, name] { _state->setBackground(name); });
      });
      backgrounds->addWidget(chip, i / 4, i % 4);
      ++i;
    }
  }
  connect(sheet, &MavuBottomSheet::closed, sheet, &QObject::deleteLater);
  sheet->open();
}

StoryComposer* mavuOpenStoryComposer(QWidget* from, std::unique_ptr<MavuStoryComposerState> state) {
  MavuPageStack* stack = MavuPageStack::of(from);
  // Without a page stack nothing is opened and the caller gets null. The state was handed over by
  // then and is destroyed with the parameter.
  if (!stack) return nullptr;
  auto* composer = new StoryComposer(std::move(state));
  QPointer<MavuPageStack> where(stack);
  // The composer is the context object, so the connection ends with it, and the stack is held
  // weakly because it may be deleted first.
  QObject::connect(composer, &StoryComposer::closed, composer, [where, composer] {
    if (where) where->close(composer);
  });
  // The system back action cannot close the screen while it publishes.
  new MavuBackGuard(composer, [composer] {
    if (composer->state().isPublishing()) return false;
    // Closes the state directly instead of calling StoryComposer::close(): closed() would make the
    // stack close the page while the back action is already doing so.
    composer->state().close();
    return true;
  });
  stack->push(composer);
  return composer;
}
