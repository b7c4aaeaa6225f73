#include "widgets/composer/mavu_post_text.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "l10n/mavu_localizations.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/composer/mavu_translation_dialog.h"
#include "widgets/composer/mavu_visibility_watch.h"

namespace {

// Everything the dialog needs lives in the task's own frame.
QCoro::Task<void> translateInDialog(QPointer<MavuPostText> block, MavuTranslation* translator,
                                    QString text) {
  if (!block) co_return;
  auto showing = showMavuTextTranslation(block, *translator, std::move(text));
  co_await std::move(showing);
}

// The post's text. A selectable label lays the whole text out again for
// every size hint the card's layout asks for, and twice for each height it
// is asked, so until the pointer or the focus comes to it the text is laid
// out once per width and painted from that; the label's own selection takes
// over from then on. Its hints come from the font alone: the card only asks
// its height for the width it has.
class PostTextBody : public QLabel {
 public:
  explicit PostTextBody(QWidget* parent = nullptr) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    // As selectable by keyboard would make it: taken by a click, not by Tab.
    setFocusPolicy(Qt::ClickFocus);
  }

  QSize sizeHint() const override {
    const QFontMetrics metrics = fontMetrics();
    const int chars = int(std::min<qsizetype>(text().size(), 80));
    return {metrics.averageCharWidth() * chars, metrics.height()};
  }
  QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }
  int heightForWidth(int width) const override {
    if (_selectable) return QLabel::heightForWidth(width);
    const QMargins margins = contentsMargins();
    return laidOut(width - margins.left() - margins.right()) + margins.top() + margins.bottom();
  }

 protected:
  bool event(QEvent* event) override {
    switch (event->type()) {
      case QEvent::Enter:
      case QEvent::FocusIn:
      case QEvent::MouseButtonPress:
      case QEvent::ContextMenu:
        makeSelectable();
        break;
      case QEvent::FontChange:
        _laidWidth = -1;
        break;
      default:
        break;
    }
    return QLabel::event(event);
  }
  void paintEvent(QPaintEvent* event) override {
    if (_selectable) {
      QLabel::paintEvent(event);
      return;
    }
    const QRect area = contentsRect();
    laidOut(area.width());
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    _layout.draw(&painter, area.topLeft());
  }

 private:
  // The height of the text at `width`, laid out as the selectable label
  // lays it out: word wrap, lines one under another.
  int laidOut(int width) const {
    width = std::max(width, 0);
    if (width == _laidWidth && text() == _laidText) return _laidHeight;
    _laidText = text();
    _laidWidth = width;
    QString shown = _laidText;
    shown.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    _layout.setText(shown);
    _layout.setFont(font());
    // As QLabel does: the text's first strong letter sets its reading order
    // and the side a leading alignment means.
    const Qt::LayoutDirection reading = shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    QTextOption option(QStyle::visualAlignment(reading, alignment()));
    option.setTextDirection(reading);
    option.setWrapMode(QTextOption::WordWrap);
    _layout.setTextOption(option);
    _layout.setCacheEnabled(true);
    qreal y = 0;
    _layout.beginLayout();
    for (QTextLine line = _layout.createLine(); line.isValid(); line = _layout.createLine()) {
      line.setLineWidth(width);
      line.setPosition(QPointF(0, y));
      y += line.height();
    }
    _layout.endLayout();
    _laidHeight = int(std::ceil(y));
    return _laidHeight;
  }
  void makeSelectable() {
    if (std::exchange(_selectable, true)) return;
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _layout.clearLayout();
    _laidWidth = -1;
    updateGeometry();
    update();
  }

  bool _selectable = false;
  mutable QTextLayout _layout;
  mutable QString _laidText;
  mutable int _laidWidth = -1;
  mutable int _laidHeight = 0;
};

// A small text button in the action colour, painted here: a style sheet of
// each button's own was parsed and matched again for every card made. It
// keeps that sheet's box: a 2 px border, the focus ring in it, 4 × 6 px
// padding, a 16 px icon before the text.
class PostTextButton : public QAbstractButton {
 public:
  explicit PostTextButton(QWidget* parent = nullptr) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QFont small;
    small.setPixelSize(13);
    small.setWeight(QFont::DemiBold);
    setFont(small);
  }

  // The text and icon colour while enabled.
  void setColour(const QColor& colour) {
    QPalette colours = palette();
    colours.setColor(QPalette::ButtonText, colour);
    colours.setColor(QPalette::Disabled, QPalette::ButtonText,
                     mavuWithOpacity(MavuColors::muted(), 0.6));
    setPalette(colours);
  }

  QSize sizeHint() const override {
    const QSize label = fontMetrics().size(Qt::TextShowMnemonic, text());
    const bool icon = !this->icon().isNull();
    const int w = label.width() + (icon ? kIcon + kGap : 0);
    const int h = std::max(label.height(), icon ? kIcon : 0);
    return {w + 2 * (kBorder + kPadX), h + 2 * (kBorder + kPadY)};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hasFocus()) {
      painter.setPen(QPen(MavuColors::primary(), kBorder));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    }
    const QRect box =
        rect().adjusted(kBorder + kPadX, kBorder + kPadY, -(kBorder + kPadX), -(kBorder + kPadY));
    const bool withIcon = !icon().isNull();
    const int textWidth = fontMetrics().size(Qt::TextShowMnemonic, text()).width();
    int x = box.left() + std::max(0, (box.width() - textWidth - (withIcon ? kIcon + kGap : 0)) / 2);
    if (withIcon) {
      icon().paint(&painter, QRect(x, box.center().y() - kIcon / 2 + 1, kIcon, kIcon),
                   Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
      x += kIcon + kGap;
    }
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(QRect(x, box.top(), box.right() - x + 1, box.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, text());
  }

 private:
  static constexpr int kBorder = 2;
  static constexpr int kPadX = 6;
  static constexpr int kPadY = 4;
  static constexpr int kIcon = 16;
  static constexpr int kGap = 4;
};

}  // namespace

MavuPostText::MavuPostText(std::unique_ptr<MavuPostTextState> state, MavuTranslation& translation,
                           QFont style, QColor action, QWidget* parent)
    : QWidget(parent),
      _state(std::move(state)),
      _action(std::move(action)),
      _text(new PostTextBody),
      _more(new PostTextButton),
      _translate(new PostTextButton),
      _ring(new MavuCircularProgress(14)) {
  setObjectName(QStringLiteral("postText"));
  QPointer<MavuPostText> self(this);
  MavuTranslation* translator = &translation;
  MavuPostTextSeams seams;
  seams.onTopPage = [self] { return self && MavuPageStack::onTop(self); };
  seams.foreground = [self] { return self && MavuPageStack::resumed(self); };
  seams.openDialog = [self, translator](QString text) {
    return translateInDialog(self, translator, std::move(text));
  };
  seams.notify = [self](QString message) {
    if (self) MavuSnackBar::show(self, message, 2500);
  };
  _state->setSeams(std::move(seams));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  _text->setObjectName(QStringLiteral("postTextBody"));
  _text->setFont(style);
  column->addWidget(_text);
  auto* row = new QWidget;
  auto* buttons = new MavuFlowLayout(row, 8);
  buttons->setContentsMargins(0, 0, 0, 0);
  _more->setObjectName(QStringLiteral("postTextMore"));
  _translate->setObjectName(QStringLiteral("postTextTranslate"));
  _ring->setObjectName(QStringLiteral("postTextBusy"));
  auto* translating = new QWidget;
  auto* pair = new QHBoxLayout(translating);
  pair->setContentsMargins(0, 0, 0, 0);
  pair->setSpacing(2);
  pair->addWidget(_ring);
  pair->addWidget(_translate);
  buttons->addWidget(_more);
  buttons->addWidget(translating);
  column->addWidget(row);
  connect(_more, &QAbstractButton::clicked, _state.get(), &MavuPostTextState::toggleExpanded);
  connect(_translate, &QAbstractButton::clicked, _state.get(), &MavuPostTextState::pressTranslate);
  connect(_state.get(), &MavuPostTextState::changed, this, &MavuPostText::sync);
  _watch = new MavuVisibilityWatch(this, [this] { report(); });
  _state->setTarget(mavuLocaleCode());
  paintActions();
}

MavuPostText::~MavuPostText() = default;

void MavuPostText::setActionColour(QColor action) {
  _action = std::move(action);
  paintActions();
}

// The buttons take the action colour while enabled and the current
// design's muted one when not.
void MavuPostText::paintActions() {
  for (QAbstractButton* button : {_more, _translate})
    static_cast<PostTextButton*>(button)->setColour(_action);
  _ring->setColour(_action);
  sync();
}

void MavuPostText::changeEvent(QEvent* event) {
  // The interface language changed: the target follows it.
  if (event->type() == QEvent::LanguageChange) {
    _state->setTarget(mavuLocaleCode());
    sync();
  }
  QWidget::changeEvent(event);
}

void MavuPostText::report() { _state->setVisibleFraction(mavuVisibleShare(this)); }

void MavuPostText::sync() {
  const MavuPostTextState& state = *_state;
  _text->setText(state.shownText());
  _more->setVisible(state.isLong());
  _more->setText(state.expanded() ? QStringLiteral("Свернуть") : QStringLiteral("Читать дальше"));
  _translate->parentWidget()->setVisible(state.translateShown());
  _translate->setText(state.translateLabel());
  _translate->setEnabled(!state.busy());
  _translate->setIcon(state.busy() ? QIcon() : mavuIcon(QStringLiteral("translate"), _action));
  _ring->setVisible(state.busy());
  _watch->recheck();
}
