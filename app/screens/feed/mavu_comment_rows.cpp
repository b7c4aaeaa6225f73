/*
 * Keeps a list of comment cards and reply buttons, creating their widgets on demand from stored
 * data. A rebuild calls begin(), then addCard() or addButton() for each row in order, then end(),
 * which hands the keys to the windowed base class; the base asks for widgets through makeRow() and
 * gives them up through dropRow(). Cards that are dropped wait hidden in a small spare pool, while
 * translation states live in a separate map and outlast their cards.
 */
#include "screens/feed/mavu_comment_rows.h"

#include <QtWidgets/QPushButton>

#include <algorithm>
#include <utility>

#include "widgets/common/mavu_form_widgets.h"

namespace {

// Cards kept hidden after leaving the view, the most recent ones.
constexpr qsizetype kSpareCards = 32;

enum Kind { kCard = 0, kButton = 1 };

}  // namespace

MavuCommentRows::MavuCommentRows(QWidget* parent) : MavuWindowedColumn(0, false, parent) {
  setObjectName(QStringLiteral("commentRows"));
}

// Every key is one kind letter, a colon and the comment id, such as "c:42" for a card and "t:42"
// or "m:42" for its buttons. kindOf() reads the first letter and mid(2) recovers the id, so a new
// prefix must also be two characters long and must not start with "c".
QString MavuCommentRows::cardKey(const QString& commentId) {
  return QStringLiteral("c:") + commentId;
}

QString MavuCommentRows::buttonKey(Button kind, const QString& commentId) {
  return (kind == Button::Toggle ? QStringLiteral("t:") : QStringLiteral("m:")) + commentId;
}

void MavuCommentRows::begin() { _listing.clear(); }

// A card that already exists is updated at once, since makeRow() will not run for it again; the
// stored copy serves cards made later. The inputs are moved only after the card has used them.
void MavuCommentRows::addCard(const QString& commentId, MavuCommentCard::Inputs inputs) {
  const QString key = cardKey(commentId);
  _listing.append(key);
  if (auto* card = static_cast<MavuCommentCard*>(row(key))) card->setInputs(inputs);
  _data[key] = Row{std::move(inputs), {}, true, {}};
}

void MavuCommentRows::addButton(Button kind, const QString& commentId, QString text, bool enabled,
                                std::function<void()> onClick) {
  const QString key = buttonKey(kind, commentId);
  _listing.append(key);
  Row& data = _data[key];
  data = Row{{}, std::move(text), enabled, std::move(onClick)};
  if (auto* button = static_cast<QPushButton*>(row(key))) update(button, data);
}

void MavuCommentRows::update(QPushButton* button, const Row& row) {
  if (button->text() != row.text) button->setText(row.text);
  button->setEnabled(row.enabled);
}

// setKeys() runs before the spare pool is cleared, because cards dropped by it land there and must
// go too if their comments are no longer loaded. States come last, as a card uses its state until
// it is deleted.
bool MavuCommentRows::end(const QSet<QString>& loaded) {
  const QSet<QString> listed(_listing.cbegin(), _listing.cend());
  for (auto it = _data.begin(); it != _data.end();) {
    it = listed.contains(it.key()) ? std::next(it) : _data.erase(it);
  }
  const bool changed = setKeys(_listing);
  // Cards go before the states they show.
  for (auto it = _spare.begin(); it != _spare.end();) {
    if (loaded.contains(it.key())) {
      ++it;
      continue;
    }
    _spareOrder.removeOne(it.key());
    delete it.value();
    it = _spare.erase(it);
  }
  for (auto it = _states.begin(); it != _states.end();) {
    if (loaded.contains(it.key()) || row(cardKey(it.key()))) {
      ++it;
      continue;
    }
    delete it.value();
    it = _states.erase(it);
  }
  return changed;
}

MavuCommentCard* MavuCommentRows::card(const QString& commentId) const {
  return static_cast<MavuCommentCard*>(row(cardKey(commentId)));
}

MavuCommentCard* MavuCommentRows::ensureCard(const QString& commentId) {
  return static_cast<MavuCommentCard*>(ensureRow(cardKey(commentId)));
}

QPushButton* MavuCommentRows::button(Button kind, const QString& commentId) const {
  return static_cast<QPushButton*>(row(buttonKey(kind, commentId)));
}

QList<MavuCommentCard*> MavuCommentRows::cards() const {
  QList<MavuCommentCard*> out;
  for (QWidget* each : existingRows()) {
    if (auto* card = qobject_cast<MavuCommentCard*>(each); card && !card->isHidden())
      out.append(card);
  }
  return out;
}

QWidget* MavuCommentRows::makeRow(const QString& key) {
  const Row& data = _data[key];
  const QString id = key.mid(2);
  if (kindOf(key) == kCard) {
    // A spare card missed the updates addCard() made while it was hidden, so it is given the
    // current inputs before being shown.
    MavuCommentCard* card = _spare.take(id);
    if (card) {
      _spareOrder.removeOne(id);
      card->setInputs(data.inputs);
    } else {
      // A reference into the map, so the new state is stored by the assignment and found again
      // when the card is next made.
      MavuCommentCardState*& state = _states[id];
      if (!state) {
        state = new MavuCommentCardState(data.inputs.comment, data.inputs.client,
                                         data.inputs.translate, this);
      }
      card = new MavuCommentCard(data.inputs, state, this);
    }
    card->show();
    return card;
  }
  QPushButton* button = mavuTextButton();
  button->setParent(this);
  button->setObjectName(key.startsWith(QLatin1Char('t')) ? QStringLiteral("commentsThreadToggle")
                                                         : QStringLiteral("commentsMoreReplies"));
  // The handler captures the key and not the action, so a button that survives a rebuild runs the
  // action listed last, and does nothing once its key is gone.
  connect(button, &QPushButton::clicked, this, [this, key] {
    // A copy: the click may rebuild the rows and replace the action.
    const auto it = _data.constFind(key);
    if (it == _data.cend() || !it->onClick) return;
    const std::function<void()> click = it->onClick;
    click();
  });
  update(button, data);
  button->show();
  return button;
}

void MavuCommentRows::dropRow(const QString& key, QWidget* row) {
  if (kindOf(key) != kCard) {
    delete row;
    return;
  }
  const QString id = key.mid(2);
  row->hide();
  _spare.insert(id, static_cast<MavuCommentCard*>(row));
  // The oldest card goes first: a 33rd spare deletes the one dropped earliest. Its state stays in
  // _states, so a card made again continues from it.
  _spareOrder.append(id);
  while (_spareOrder.size() > kSpareCards) delete _spare.take(_spareOrder.takeFirst());
}

bool MavuCommentRows::keepsRow(const QString& key, QWidget* row) const {
  // The language picker answers to its card.
  if (kindOf(key) == kCard && static_cast<MavuCommentCard*>(row)->state().choosingLanguage())
    return true;
  return MavuWindowedColumn::keepsRow(key, row);
}

int MavuCommentRows::kindOf(const QString& key) const {
  return key.startsWith(QLatin1Char('c')) ? kCard : kButton;
}

int MavuCommentRows::firstEstimate(int kind) const { return kind == kCard ? 96 : 36; }

QSize MavuCommentRows::measure(QWidget* row, int width) const {
  if (qobject_cast<QPushButton*>(row)) {
    // Buttons at their own width, at the leading edge.
    const QSize hint = row->sizeHint();
    // In a column 300 wide, a button that wants 120 gets 120 and one that wants 400 gets 300.
    return {std::min(width, hint.width()), hint.height()};
  }
  return MavuWindowedColumn::measure(row, width);
}
