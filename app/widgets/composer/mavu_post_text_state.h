// A feed post's text block without widgets: long texts cut to 260
// user-perceived characters until expanded, the translate control (manual,
// or automatic into the interface language once the block has been on
// screen for 650 ms and the text is evidently in another language), the
// translation shown or the source shown again. Generations void every
// answer the block no longer wants.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class MavuTranslation;

// What the block asks of the page it sits on.
struct MavuPostTextSeams {
  // Its page is the top one of its stack.
  std::function<bool()> onTopPage = [] { return true; };
  // The program is in front (resumed, or not yet known).
  std::function<bool()> foreground = [] { return true; };
  // The translation dialog for the text; completes when it closes.
  std::function<QCoro::Task<void>(QString text)> openDialog;
  // A short message of a failed manual translation.
  std::function<void(QString message)> notify;
};

class MavuPostTextState : public QObject {
  Q_OBJECT

 public:
  static constexpr int kShortLength = 260;
  static constexpr double kVisibleShare = 0.26;
  static constexpr std::chrono::milliseconds kAutomaticDelay{650};

  MavuPostTextState(MavuTranslation& translation, QString text, MavuPostTextSeams seams = {},
                    QObject* parent = nullptr);
  ~MavuPostTextState() override;

  // The page's seams, given by the block that shows the state.
  void setSeams(MavuPostTextSeams seams) { _seams = std::move(seams); }
  // The interface language changed (and at the first build).
  void setTarget(const QString& code);
  // The block rebuilt with another text.
  void setText(const QString& text);
  // The detector's report: the share of the block on screen.
  void setVisibleFraction(double fraction);
  // "Читать дальше" / "Свернуть".
  void toggleExpanded();
  // The translate button: a manual translation without one, else the
  // source and the translation in turn.
  void pressTranslate();

  const QString& text() const { return _text; }
  const QString& target() const { return _target; }
  // The translation unless the source is shown, cut while long and folded.
  QString shownText() const;
  bool isLong() const;
  bool expanded() const { return _expanded; }
  bool busy() const { return _busy; }
  bool visible() const { return _visible; }
  bool automaticPending() const { return _timer.isActive(); }
  bool attempted() const { return _attempted; }
  bool sameLanguage() const { return _sameLanguage; }
  bool showingSource() const { return _showingSource; }
  const std::optional<QString>& translation() const { return _translation; }
  bool translateShown() const;
  // "Перевод…", "Перевести", "Показать перевод" or "Показать оригинал" in
  // the interface language.
  QString translateLabel() const;
  bool canAutoTranslate() const;

 Q_SIGNALS:
  void changed();

 private:
  // The whole text the block shows before any cut.
  QString shownSource() const;
  void reset();
  void schedule();
  void fire();
  void translate(bool automatic);
  QCoro::Task<void> run(bool automatic, int generation);
  QCoro::Task<void> dialog();

  MavuTranslation& _translator;
  QString _text;
  MavuPostTextSeams _seams;
  QString _target = QStringLiteral("ru");
  std::optional<QString> _translation;
  QTimer _timer;
  bool _visible = false;
  bool _attempted = false;
  bool _automatic = false;
  bool _busy = false;
  bool _sameLanguage = false;
  bool _showingSource = false;
  bool _expanded = false;
  bool _inDialog = false;
  int _generation = 0;
};
