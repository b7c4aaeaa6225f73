/*
 * Turns one layer record of a story into a ready-sized widget and puts it at its place on a page.
 * mavuStoryLayerWidget picks the builder by the layer's type string, and the builders share small
 * helpers for the dark card, the icon and the plain-text label. Mention, link, text, emoji and the
 * poll's options come from the layer itself, while the music sticker and the poll's votes are read
 * from the story. Sizes and colour rules come in through the style, taps go out through the
 * callbacks in the actions. mavuPlaceStoryLayer is a separate step that can be repeated when the
 * page changes size.
 */
#include "screens/stories/mavu_story_layers.h"

#include <algorithm>

#include <QtCore/QUrl>
#include <QtGui/QFontMetrics>
#include <QtGui/QPixmap>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "screens/stories/mavu_story_texts.h"
#include "services/appearance/mavu_image_loader.h"
#include "widgets/common/mavu_icons.h"

using namespace mavu::stories;

namespace {

constexpr int kCoverSide = 34;

// The sheet selects by object name, so the background applies to the card alone and is not
// inherited by the labels inside it. The name must therefore be usable as a style sheet id.
QWidget* card(QWidget* parent, int width, const char* name) {
  auto* box = new QWidget(parent);
  box->setObjectName(QString::fromLatin1(name));
  // Lets a plain QWidget paint the background and rounded corners of its sheet.
  box->setAttribute(Qt::WA_StyledBackground);
  box->setAttribute(Qt::WA_NoMousePropagation);
  box->setStyleSheet(
      QStringLiteral("#%1 { background: rgba(12, 10, 24, 190); border-radius: 16px; }")
          .arg(QString::fromLatin1(name)));
  box->setMaximumWidth(width);
  return box;
}

QLabel* icon(const QString& name, QWidget* parent, int size = 18) {
  auto* label = new QLabel(parent);
  label->setPixmap(mavuIcon(name, Qt::white).pixmap(size, size));
  label->setFixedSize(size, size);
  return label;
}

// `name` is the pill's object name, which its style sheet selects.
QWidget* pill(const QString& iconName, const QString& line, int width, const char* name,
              QWidget* parent) {
  QWidget* box = card(parent, width, name);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(12, 8, 14, 8);
  row->addWidget(icon(iconName, box));
  QLabel* label = mavuStoryLabel(line, box);
  label->setWordWrap(true);
  // At most two lines are shown: with a line spacing of 17 the label may be 36 high, and the rest
  // of a longer text is cut off.
  label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
  label->setStyleSheet(QStringLiteral("color: white;"));
  row->addWidget(label, 1);
  return box;
}

// A button laid out by its content: QPushButton's own size hint counts only its
// text and icon, which would squeeze the cover, title and artist to nothing.
class StickerButton : public QPushButton {
 public:
  using QPushButton::QPushButton;
  QSize sizeHint() const override {
    // adjustSize() goes by this hint, so the bound to the maximum size is what holds a long title
    // to the sticker width. Before a layout is set the button's own hint is used.
    return layout() ? layout()->sizeHint().boundedTo(maximumSize()) : QPushButton::sizeHint();
  }
  // The same value as the preferred size, so a surrounding layout does not shrink the sticker
  // below its content.
  QSize minimumSizeHint() const override { return sizeHint(); }
};

QWidget* musicSticker(const StoryRecord& story, const MavuStoryLayerStyle& style,
                      const MavuStoryLayerActions& actions, QWidget* parent) {
  const StoryMusic& record = story.sticker;
  auto* box = new StickerButton(parent);
  box->setObjectName(QStringLiteral("storyMusicSticker"));
  box->setAttribute(Qt::WA_NoMousePropagation);
  box->setStyleSheet(QStringLiteral(
      "#storyMusicSticker { background: rgba(12, 10, 24, 200); border-radius: 16px; border: none; }"
      "#storyMusicSticker:focus { border: 2px solid white; }"));
  box->setMaximumWidth(style.stickerWidth);
  // The button has no text of its own, only child labels, so assistive tools get the title from
  // here.
  box->setAccessibleName(record.title);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(10, 8, 12, 8);
  // The note tile until the cover (https only) has loaded; a cover that
  // fails to load leaves it.
  QLabel* cover = icon(QStringLiteral("music_note"), box, kCoverSide);
  cover->setObjectName(QStringLiteral("storyMusicCover"));
  if (!record.cover.isEmpty()) {
    const qreal ratio = box->devicePixelRatioF();
    mavuPreviewImage(
        cover, QUrl(record.cover), kCoverSide, ratio,
        [cover, ratio](const QImage& image) {
          if (image.isNull()) return;
          // The cover is prepared in device pixels: at a ratio of 2 the side is 68, a 200x100
          // image is scaled to 136x68, and the middle 68x68 is cut out starting at x = 34.
          const int side = qRound(kCoverSide * ratio);
          const QImage filled =
              image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
          QPixmap picture = QPixmap::fromImage(
              filled.copy((filled.width() - side) / 2, (filled.height() - side) / 2, side, side));
          // Without the ratio on the pixmap the label would take its 68 device pixels for 68
          // logical ones and show only a part.
          picture.setDevicePixelRatio(ratio);
          cover->setPixmap(picture);
          cover->setProperty("coverLoaded", true);
        },
        kCoverSide * 4);
  }
  row->addWidget(cover);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(0);
  QLabel* title = mavuStoryLabel(record.title, box);
  title->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
  lines->addWidget(title);
  if (!record.artist.isEmpty()) {
    QLabel* artist = mavuStoryLabel(record.artist, box);
    artist->setStyleSheet(QStringLiteral("color: rgba(255,255,255,180);"));
    lines->addWidget(artist);
  }
  row->addLayout(lines, 1);
  row->addWidget(icon(QStringLiteral("equalizer"), box));
  // Connected only when a callback is set, since calling an empty std::function throws. Without
  // one the sticker is there to look at.
  if (actions.toggleMusic) QObject::connect(box, &QPushButton::clicked, box, actions.toggleMusic);
  return box;
}

QWidget* pollCard(const StoryRecord& story, const StoryLayer& layer,
                  const MavuStoryLayerStyle& style, const MavuStoryLayerActions& actions,
                  QWidget* parent) {
  QWidget* box = card(parent, style.pollWidth, "storyPoll");
  // Fixed, not just limited, so the card keeps its width however short the question and options
  // are.
  box->setFixedWidth(style.pollWidth);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(14, 12, 14, 12);
  QLabel* question = mavuStoryLabel(layer.question, box);
  question->setAlignment(Qt::AlignCenter);
  question->setWordWrap(true);
  question->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 18px;"));
  column->addWidget(question);
  const StoryPoll& poll = story.poll;
  // Results replace the buttons once a vote is recorded, on the user's own story, and wherever
  // voting is not allowed. Default actions have canVote false, so they lead to result rows too,
  // which then show no numbers if the style turns pollCounts off.
  const bool results = poll.voted != 0 || story.mine || !actions.canVote;
  for (int i = 0; i < layer.options.size(); ++i) {
    // Options count from 1 because 0 in poll.voted means no vote. The first entry of the list is
    // option 1, named storyPollOption1 or storyPollResult1, and with voted at 0 no row is
    // highlighted.
    const int option = i + 1;
    const QString& label = layer.options.at(i);
    if (results) {
      auto* row = new QWidget(box);
      row->setObjectName(QStringLiteral("storyPollResult%1").arg(option));
      row->setAttribute(Qt::WA_StyledBackground);
      row->setStyleSheet(
          QStringLiteral("#storyPollResult%1 { background: %2; border-radius: 10px; }")
              .arg(option)
              .arg(poll.voted == option ? QStringLiteral("#8753FF")
                                        : QStringLiteral("rgba(255,255,255,31)")));
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(12, 8, 12, 8);
      QLabel* name = mavuStoryLabel(label, row);
      name->setStyleSheet(QStringLiteral("color: white;"));
      line->addWidget(name, 1);
      if (style.pollCounts) {
        QLabel* count = mavuStoryLabel(QString::number(poll.count(option)), row);
        count->setObjectName(QStringLiteral("storyPollCount%1").arg(option));
        count->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
        line->addWidget(count);
      }
      column->addWidget(row);
    } else {
      // A button's text is never rich text, so a service option is shown as written.
      auto* button = new QPushButton(label, box);
      button->setObjectName(QStringLiteral("storyPollOption%1").arg(option));
      // While a vote is on its way the buttons stay visible but cannot send a second one.
      button->setEnabled(!actions.voting);
      button->setStyleSheet(QStringLiteral(
          "QPushButton { color: white; background: transparent; border: 1px solid white;"
          " border-radius: 10px; padding: 8px; } QPushButton:focus { border: 2px solid #B890FF; "
          "}"));
      if (actions.vote)
        QObject::connect(button, &QPushButton::clicked, button,
                         [vote = actions.vote, option] { vote(option); });
      column->addWidget(button);
    }
  }
  return box;
}

// A text that fits on one line keeps it; a longer one wraps at the widest the
// layer may be. A word-wrapping label alone would pick a narrow box of its
// own and break even a short text.
void fitTextLayer(QLabel* label, int widest) {
  // Applies the style sheet now, so the metrics below belong to the sheet's bold font and size and
  // not to the default font. The sheet has to be set before this function is called.
  label->ensurePolished();
  const QFontMetrics metrics = label->fontMetrics();
  int line = 0;
  // The text's own line breaks are kept, so the widest of its lines decides. With a limit of 320
  // and a frame of 12, a line of 300 makes 312 and stays unwrapped, while one of 315 makes 327 and
  // wraps.
  for (const QString& piece : label->text().split(QLatin1Char('\n')))
    line = std::max(line, metrics.horizontalAdvance(piece));
  const QMargins margins = label->contentsMargins();
  const int frame = margins.left() + margins.right() + 2 * label->margin() + 2;
  if (line + frame <= widest) {
    label->setWordWrap(false);
    return;
  }
  label->setWordWrap(true);
  label->setFixedWidth(widest);
  // A wrapped label's height depends on its width. Fixing both keeps the later adjustSize() calls
  // from choosing another shape.
  label->setFixedHeight(label->heightForWidth(widest));
}

}  // namespace

MavuStoryLayerStyle MavuStoryLayerStyle::composer() {
  MavuStoryLayerStyle style;
  style.textSize = 22;
  style.emojiSize = 42;
  style.pillWidth = 250;
  style.stickerWidth = 260;
  style.pollWidth = 240;
  style.honourColours = false;
  style.pollCounts = false;
  return style;
}

QLabel* mavuStoryLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Set before the text: the default format guesses from the content, and text that looks like
  // markup would be shown as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

QWidget* mavuStoryLayerWidget(const StoryRecord& story, const StoryLayer& layer,
                              const MavuStoryLayerStyle& style,
                              const MavuStoryLayerActions& actions, QWidget* parent) {
  const QString& type = layer.type;
  QWidget* widget = nullptr;
  if (type == QLatin1String("text")) {
    QLabel* label = mavuStoryLabel(layer.text, parent);
    label->setObjectName(QStringLiteral("storyTextLayer"));
    label->setAlignment(Qt::AlignCenter);
    const QColor colour = style.honourColours ? layer.colour : QColor(Qt::white);
    QString sheet =
        QStringLiteral("color: %1; font-weight: bold; font-size: %2px; padding: 6px 10px;")
            .arg(colour.name())
            .arg(style.textSize);
    if (style.honourColours && layer.background) {
      QColor box = *layer.background;
      // Replaces whatever alpha the background had; 0.75 comes out as 191 of 255 in the rgba()
      // below.
      box.setAlphaF(0.75);
      sheet += QStringLiteral(" background: rgba(%1,%2,%3,%4); border-radius: 12px;")
                   .arg(box.red())
                   .arg(box.green())
                   .arg(box.blue())
                   .arg(box.alpha());
    }
    label->setStyleSheet(sheet);
    // Comes after the sheet is set, because it measures with the sheet's font.
    fitTextLayer(label, 320);
    widget = label;
  } else if (type == QLatin1String("emoji")) {
    QLabel* label = mavuStoryLabel(layer.emoji, parent);
    label->setObjectName(QStringLiteral("storyEmojiLayer"));
    QFont font = label->font();
    font.setPixelSize(int(style.emojiSize));
    label->setFont(font);
    widget = label;
  } else if (type == QLatin1String("mention")) {
    widget = pill(QStringLiteral("alternate_email"), QStringLiteral("@") + layer.userName,
                  style.pillWidth, "storyMentionLayer", parent);
  } else if (type == QLatin1String("link")) {
    // Shown, never opened from the story.
    const std::optional<QString>& label = layer.linkLabel;
    widget = pill(QStringLiteral("link"), label ? *label : mavuStoryText("Ссылка"), style.pillWidth,
                  "storyLinkLayer", parent);
  } else if (type == QLatin1String("music")) {
    widget = musicSticker(story, style, actions, parent);
  } else if (type == QLatin1String("poll")) {
    widget = pollCard(story, layer, style, actions, parent);
  }
  // A type without a branch above has created nothing, so there is no widget to clean up and the
  // caller just skips the layer.
  if (!widget) return nullptr;
  widget->setAttribute(Qt::WA_NoMousePropagation);
  widget->adjustSize();
  return widget;
}

// Sizes the widget first because the placement rule needs its final size along with the page's.
// Calling it again after a resize is enough to move the layer to its new place.
void mavuPlaceStoryLayer(QWidget* widget, QPointF position, QSize page) {
  widget->adjustSize();
  const QPointF at = placeLayer(position, QSizeF(page), QSizeF(widget->size()));
  widget->move(at.toPoint());
}
