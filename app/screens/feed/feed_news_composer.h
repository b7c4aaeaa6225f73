// The post composer page: header, author card, editor with its counter, the
// media tile and the strip of picked files (remove, Ctrl+Left/Right to move),
// the preview, the error and upload cards, and the publish bar. Everything it
// shows comes from its FeedNewsComposerState.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "services/feed/feed_news_composer_state.h"

class MavuAvatar;
class MavuComposerPager;
class MavuComposerPreviewMedia;
class MavuIconButton;
class MavuMusicPlayer;
class QBoxLayout;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTimer;

class FeedNewsComposer : public QWidget {
  Q_OBJECT

 public:
  // Picks files: their paths, or none when the user cancelled.
  using FilePicker = std::function<QCoro::Task<QStringList>(QWidget* anchor)>;
  // Asks whether to drop the draft.
  using CloseQuestion = std::function<QCoro::Task<bool>(QWidget* anchor)>;

  explicit FeedNewsComposer(std::unique_ptr<FeedNewsComposerState> state,
                            QWidget* parent = nullptr);
  ~FeedNewsComposer() override;

  FeedNewsComposerState& state() const { return *_state; }
  void setFilePicker(FilePicker picker) { _picker = std::move(picker); }
  void setCloseQuestion(CloseQuestion question) { _question = std::move(question); }
  // The application's music player, for the picker's preview buttons and the
  // catalogue of its library; without one the server's library is asked.
  void setMusicPlayer(std::function<MavuMusicPlayer*()> music) { _music = std::move(music); }
  // The music sheet; the real one opens MavuNewsMusicSheet.
  void setMusicSheet(FeedNewsComposerState::MusicSheet sheet) { _musicSheet = std::move(sheet); }
  QCoro::Task<void> chooseMusic();

  // `_close`: after the question when there is a draft; nothing while publishing.
  QCoro::Task<void> requestClose();
  QCoro::Task<void> pickFiles();

  QPlainTextEdit* editor() const { return _editor; }
  QLabel* counter() const { return _counter; }
  QLabel* authorName() const { return _authorName; }
  QLabel* authorLine() const { return _authorLine; }
  QPushButton* mediaTile() const { return _mediaTile; }
  QPushButton* musicTile() const { return _musicTile; }
  QWidget* musicCard() const { return _musicCard; }
  QLabel* musicCardTitle() const { return _musicTitle; }
  QLabel* musicCardCount() const { return _musicCount; }
  MavuIconButton* musicCardRemove() const { return _musicRemove; }
  QLabel* mediaSummary() const { return _mediaSummary; }
  QLabel* badge() const { return _badge; }
  MavuComposerPager* pager() const { return _pager; }
  MavuComposerPreviewMedia* previewMedia() const { return _previewMedia; }
  QLabel* caption() const { return _caption; }
  QWidget* strip() const { return _strip; }
  QLabel* errorCard() const { return _error; }
  QWidget* progressCard() const { return _progressCard; }
  QLabel* progressText() const { return _progressText; }
  QPushButton* publishButton() const { return _publish; }
  MavuIconButton* backButton() const { return _back; }
  QLabel* previewText() const { return _previewText; }
  QWidget* preview() const { return _preview; }
  // The preview's compact playlist card: two rows and the more-line.
  QWidget* previewMusic() const { return _previewMusic; }

  // A strip tile held long enough to be dragged; -1 while none is.
  int draggedAttachment() const { return _dragFrom; }

 Q_SIGNALS:
  // Closed: with the service's answer to the publication, or none.
  void finished(std::optional<MavuPublishedNews> news);
  // A strip tile was held long enough and now follows the pointer.
  void attachmentPickedUp(int index);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void rebuildStrip();
  void showPicture(quint64 key);
  void rebuildMusicCard();
  void restyle();
  QLabel* iconLabel(QWidget* parent, const char* name, int size);
  void finish(std::optional<MavuPublishedNews> news);
  bool dragFilter(QWidget* tile, QEvent* event);
  int dropIndex(QWidget* dragged) const;
  void cancelDrag();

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
  QPushButton* _musicTile = nullptr;
  QWidget* _musicCard = nullptr;
  QLabel* _musicTitle = nullptr;
  QLabel* _musicCount = nullptr;
  MavuIconButton* _musicRemove = nullptr;
  QBoxLayout* _musicRows = nullptr;
  std::function<MavuMusicPlayer*()> _music;
  FeedNewsComposerState::MusicSheet _musicSheet;
  QWidget* _gallery = nullptr;
  MavuComposerPager* _pager = nullptr;
  QLabel* _badge = nullptr;
  QLabel* _caption = nullptr;
  QWidget* _strip = nullptr;
  QBoxLayout* _stripLayout = nullptr;
  MavuIconButton* _removeShown = nullptr;
  QWidget* _preview = nullptr;
  QLabel* _previewName = nullptr;
  QLabel* _previewText = nullptr;
  MavuComposerPreviewMedia* _previewMedia = nullptr;
  QWidget* _previewMusic = nullptr;
  QLabel* _previewMusicTitle = nullptr;
  QBoxLayout* _previewMusicRows = nullptr;
  QFrame* _errorTile = nullptr;
  QLabel* _errorIcon = nullptr;
  QLabel* _error = nullptr;
  QHash<QLabel*, QString> _icons;
  // The failure last brought into view.
  std::optional<QString> _revealedError;
  QWidget* _progressCard = nullptr;
  QProgressBar* _progress = nullptr;
  QLabel* _progressText = nullptr;
  QPushButton* _publish = nullptr;
  QList<QWidget*> _cards;
  // The strip's press-and-hold drag.
  QTimer* _hold = nullptr;
  QPointer<QWidget> _pressedTile;
  QPoint _grab;
  int _dragFrom = -1;
};

// Opens the composer over `anchor`: on its page stack when it has one, else
// over its window. `done` gets the service's answer to the publication.
FeedNewsComposer* mavuOpenFeedNewsComposer(std::unique_ptr<FeedNewsComposerState> state,
                                           QWidget* anchor,
                                           std::function<void(const MavuPublishedNews&)> done);
