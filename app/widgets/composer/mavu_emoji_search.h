// The emoji search: a full page with a search field over the catalogue and
// a grid of results, closing with the picked emoji.
#pragma once

#include <QtCore/QFutureWatcher>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <optional>

#include "widgets/composer/mavu_emoji_catalog.h"

class QLabel;
class QLineEdit;
class QStackedLayout;
class MavuCircularProgress;
class MavuEmojiGrid;

class MavuEmojiSearchPage : public QWidget {
  Q_OBJECT

 public:
  static inline const QString kTitle = QStringLiteral("Поиск эмодзи");
  static inline const QString kHint = QStringLiteral("Например, сердце или кот");
  static inline const QString kFailed = QStringLiteral("Не удалось загрузить эмодзи");
  static inline const QString kNothing = QStringLiteral("Ничего не найдено");
  static inline const QString kPrompt = QStringLiteral("Введите название или вставьте эмодзи");

  explicit MavuEmojiSearchPage(QWidget* parent = nullptr);

  QLineEdit* field() const { return _field; }
  MavuEmojiGrid* grid() const { return _grid; }
  // The centred text on show instead of results (empty while results show).
  QString message() const;
  bool loading() const { return !_catalog && !_failed; }

 Q_SIGNALS:
  void picked(const QString& emoji);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();

  MavuEmojiCatalog::Shared _catalog;
  bool _failed = false;
  QFutureWatcher<MavuEmojiCatalog::Shared> _watcher;
  QLineEdit* _field;
  QStackedLayout* _body;
  MavuCircularProgress* _progress;
  QLabel* _message;
  MavuEmojiGrid* _grid;
};

// Pushes the search page on `context`'s page stack; the picked emoji, or none
// when the page is left without one (or there is no stack).
QCoro::Task<std::optional<QString>> searchMavuEmoji(QWidget* context);
