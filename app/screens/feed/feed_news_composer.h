// The post composer page: header, author card, editor with its counter, the
// media tile and the strip of picked files (remove, Ctrl+Left/Right to move),
// the preview, the error and upload cards, and the publish bar. Everything it
// shows comes from its FeedNewsComposerState.
#pragma once

#include <QtCore/QJsonObject>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

#include "services/feed/feed_news_composer_state.h"

class MavuAvatar;
class MavuIconButton;
class QBoxLayout;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;

class FeedNewsComposer : public QWidget {
  Q_OBJECT

 public:
  // Picks files: their paths, or none when the user cancelled.
  using FilePicker = std::function<QCoro::Task<QStringList>(QWidget* anchor)>;
  // Asks whether to drop the draft.
  using CloseQuestion = std::function<QCoro::Task<bool>(QWidget* anchor)>;

  explicit FeedNewsComposer(MavuApi& api, QWidget* parent = nullptr);
  ~FeedNewsComposer() override;

  FeedNewsComposerState& state() const { return *_state; }
  void setFilePicker(FilePicker picker) { _picker = std::move(picker); }
  void setCloseQuestion(CloseQuestion question) { _question = std::move(question); }

  // `_close`: after the question when there is a draft; nothing while publishing.
  QCoro::Task<void> requestClose();
  QCoro::Task<void> pickFiles();

  QPlainTextEdit* editor() const { return _editor; }
  QLabel* counter() const { return _counter; }
  QLabel* authorName() const { return _authorName; }
  QLabel* authorLine() const { return _authorLine; }
  QPushButton* mediaTile() const { return _mediaTile; }
  QLabel* mediaSummary() const { return _mediaSummary; }
  QLabel* badge() const { return _badge; }
  QLabel* caption() const { return _caption; }
  QWidget* strip() const { return _strip; }
  QLabel* errorCard() const { return _error; }
  QWidget* progressCard() const { return _progressCard; }
  QLabel* progressText() const { return _progressText; }
  QPushButton* publishButton() const { return _publish; }
  MavuIconButton* backButton() const { return _back; }
  QLabel* previewText() const { return _previewText; }
  QWidget* preview() const { return _preview; }

 Q_SIGNALS:
  // Closed: with the created post's data, or none.
  void finished(std::optional<QJsonObject> data);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void rebuildStrip();
  void restyle();
  void finish(std::optional<QJsonObject> data);

  std::unique_ptr<FeedNewsComposerState> _state;
  FilePicker _picker;
  CloseQuestion _question;
  bool _finished = false;
  MavuIconButton* _back = nullptr;
  QLabel* _title = nullptr;
  QLabel* _subtitle = nullptr;
  QScrollArea* _scroll = nullptr;
  MavuAvatar* _avatar = nullptr;
  QLabel* _authorName = nullptr;
  QLabel* _authorLine = nullptr;
  QPlainTextEdit* _editor = nullptr;
  QLabel* _counter = nullptr;
  QLabel* _mediaSummary = nullptr;
  QPushButton* _mediaTile = nullptr;
  QWidget* _gallery = nullptr;
  QLabel* _badge = nullptr;
  QLabel* _caption = nullptr;
  QWidget* _strip = nullptr;
  QBoxLayout* _stripLayout = nullptr;
  MavuIconButton* _removeShown = nullptr;
  QWidget* _preview = nullptr;
  QLabel* _previewName = nullptr;
  QLabel* _previewText = nullptr;
  QLabel* _error = nullptr;
  QWidget* _progressCard = nullptr;
  QProgressBar* _progress = nullptr;
  QLabel* _progressText = nullptr;
  QPushButton* _publish = nullptr;
  QList<QWidget*> _cards;
};

// Opens the composer over `anchor`: on its page stack when it has one, else
// over its window. `done` gets the created post's data.
FeedNewsComposer* mavuOpenFeedNewsComposer(MavuApi& api, QWidget* anchor,
                                           std::function<void(const QJsonObject&)> done);
