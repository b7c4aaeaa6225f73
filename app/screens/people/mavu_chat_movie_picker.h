// The film picker for watching together as a page: the catalogue page by
// page with a title search; a tapped row closes the page with its title id.
#pragma once

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <optional>

#include "widgets/composer/mavu_chat_movie_picker_state.h"

class QAbstractButton;
class QLabel;
class QStackedLayout;
class QVBoxLayout;
class ChatFeatureRetry;
class MavuButton;
class MavuIconButton;
class MavuPageStack;
class MavuTextField;

class MavuChatMoviePicker : public QWidget {
  Q_OBJECT

 public:
  // Takes `state` over.
  explicit MavuChatMoviePicker(MavuChatMoviePickerState* state, QWidget* parent = nullptr);
  ~MavuChatMoviePicker() override;

  MavuChatMoviePickerState& state() { return _state; }
  MavuTextField* searchField() const { return _search; }
  MavuIconButton* clearButton() const { return _clear; }
  // The row of a title, or none while it is not listed.
  QAbstractButton* row(qint64 id) const;
  int rowCount() const { return int(_rows.size()); }
  // The last row's button ("Загрузить ещё", "Загрузка…", "Повторить загрузку"),
  // or none without a next page.
  MavuButton* moreButton() const;
  QString notice() const;
  bool showsRetry() const;

 Q_SIGNALS:
  void picked(qint64 id);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();

  MavuChatMoviePickerState& _state;
  MavuTextField* _search;
  MavuIconButton* _clear;
  QStackedLayout* _body;
  ChatFeatureRetry* _retry;
  QLabel* _notice;
  QVBoxLayout* _column;
  MavuButton* _more;
  QList<qint64> _order;
  QList<QAbstractButton*> _rows;
  bool _focused = false;
};

// Pushes the picker over `state` (taken over) on `stack`; the chosen title
// id, or none when it is left.
QCoro::Task<std::optional<qint64>> pickMavuChatMovie(MavuPageStack& stack,
                                                     MavuChatMoviePickerState* state);
