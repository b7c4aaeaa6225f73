// The professional sections of a profile and the full page of one role: the
// role banner, the critic's reviews (the latest one in the section, its
// text folded at three lines) and the singer's tracks (three in the
// section), with search, album filter and review order on the full page.
#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <functional>

#include "screens/home/mavu_titled_page.h"

class ProfessionalProfileState;
struct MavuProfessionalReview;
class QVBoxLayout;

// What the sections open: a film's title page by its id (none: a pending
// page).
using MavuMovieScreenFactory = std::function<QWidget*(qint64)>;

class ProfessionalProfilePage : public QWidget {
  Q_OBJECT

 public:
  // Takes the state and starts its load; `compact` for the section on a
  // profile, else the body of the full page.
  ProfessionalProfilePage(ProfessionalProfileState* state, bool compact,
                          MavuMovieScreenFactory movieScreen, QWidget* parent = nullptr);

  ProfessionalProfileState& state() const { return *_state; }

 private:
  void rebuild();
  void fillContent(QVBoxLayout* column);
  QWidget* filters();
  void noMatch(QVBoxLayout* column);
  QWidget* reviewCard(const MavuProfessionalReview& review, bool first);
  void openFull();
  void openMovie(qint64 id);

  ProfessionalProfileState* _state;
  bool _compact;
  MavuMovieScreenFactory _movieScreen;
  QVBoxLayout* _column;
  QWidget* _content = nullptr;
  QWidget* _filters = nullptr;
};

// One compact section per role the profile holds: the critic's, then the
// singer's.
class ProfessionalProfileSections : public QWidget {
  Q_OBJECT

 public:
  // `makeState` gives the state of a role; the sections take them.
  ProfessionalProfileSections(const QStringList& roles,
                              const std::function<ProfessionalProfileState*(QString)>& makeState,
                              MavuMovieScreenFactory movieScreen, QWidget* parent = nullptr);
};

// The banner of a role: its label above the title, its badge; with a tap
// action a chevron, and it opens on Enter or a click.
QWidget* mavuRoleBanner(const QString& role, const QString& title, std::function<void()> tap);
