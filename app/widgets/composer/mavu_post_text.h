// A feed post's text block over `MavuPostTextState`: the text (selectable,
// in the post's style), then a wrapping row of small text buttons in the
// action colour: "Читать дальше" / "Свернуть" for a long text and the
// translate button. It reports its share on screen to the state, opens the
// translation dialog and shows the failure notice for it. The post tile
// keeps one state per post.
#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

#include <memory>

#include "widgets/composer/mavu_post_text_state.h"

class QAbstractButton;
class QLabel;
class MavuCircularProgress;
class MavuTranslation;
class MavuVisibilityWatch;

class MavuPostText : public QWidget {
  Q_OBJECT

 public:
  // The state's page seams are filled from this block: its page stack, its
  // window, the translation dialog over `translation` and the snack bar.
  MavuPostText(std::unique_ptr<MavuPostTextState> state, MavuTranslation& translation, QFont style,
               QColor action, QWidget* parent = nullptr);
  ~MavuPostText() override;

  MavuPostTextState& state() const { return *_state; }
  QLabel* textLabel() const { return _text; }
  QAbstractButton* moreButton() const { return _more; }
  QAbstractButton* translateButton() const { return _translate; }
  QColor actionColour() const { return _action; }
  // The buttons, their icon and the busy ring take a new colour; the rest of
  // the buttons' look follows the current design.
  void setActionColour(QColor action);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void sync();
  void paintActions();
  void report();

  std::unique_ptr<MavuPostTextState> _state;
  QColor _action;
  QLabel* _text;
  QAbstractButton* _more;
  QAbstractButton* _translate;
  MavuCircularProgress* _ring;
  MavuVisibilityWatch* _watch;
};
