// The rows of a comment list's threads: comment cards, reply toggles and
// "Ещё ответы", in the order the owner lists them. Windowed once its owner
// gives it a view: only the rows near the view exist as widgets. The
// translation state of each loaded comment is kept by comment id whether its
// card exists or not, so a card made again (after a scroll or a search)
// shows what it was left with.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <functional>

#include "screens/feed/mavu_comment_widgets.h"
#include "screens/feed/mavu_windowed_column.h"

class QPushButton;

class MavuCommentRows : public MavuWindowedColumn {
  Q_OBJECT

 public:
  enum class Button { Toggle, MoreReplies };

  explicit MavuCommentRows(QWidget* parent = nullptr);

  // The rows of one rebuild, listed between begin() and end().
  void begin();
  void addCard(const QString& commentId, MavuCommentCard::Inputs inputs);
  void addButton(Button kind, const QString& commentId, QString text, bool enabled,
                 std::function<void()> onClick);
  // Comments of `loaded` keep their states; those of the others go. True
  // when rows were made, dropped or moved.
  bool end(const QSet<QString>& loaded);

  MavuCommentCard* card(const QString& commentId) const;
  // The card of a listed comment, made if need be; it then stays while
  // the comment is listed.
  MavuCommentCard* ensureCard(const QString& commentId);
  QPushButton* button(Button kind, const QString& commentId) const;
  // The existing cards, top to bottom.
  QList<MavuCommentCard*> cards() const;

 protected:
  QWidget* makeRow(const QString& key) override;
  void dropRow(const QString& key, QWidget* row) override;
  bool keepsRow(const QString& key, QWidget* row) const override;
  int kindOf(const QString& key) const override;
  int firstEstimate(int kind) const override;
  QSize measure(QWidget* row, int width) const override;

 private:
  struct Row {
    MavuCommentCard::Inputs inputs;
    QString text;
    bool enabled = true;
    std::function<void()> onClick;
  };
  static QString cardKey(const QString& commentId);
  static QString buttonKey(Button kind, const QString& commentId);
  void update(QPushButton* button, const Row& row);

  QHash<QString, Row> _data;
  QStringList _listing;
  QHash<QString, MavuCommentCardState*> _states;
  // Cards that left the view lately, hidden, to be shown again as they
  // were (a search typed and cleared brings the same cards back).
  QHash<QString, MavuCommentCard*> _spare;
  QStringList _spareOrder;
};
