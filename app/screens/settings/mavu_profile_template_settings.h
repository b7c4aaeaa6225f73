// "Шаблоны профиля": the four layouts of the profile header, saved in the
// account.
#pragma once

#include <QtWidgets/QAbstractButton>

#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "screens/settings/mavu_settings_scaffold.h"

class QLabel;
class QProgressBar;
class QPushButton;
class MavuCircularProgress;
class MavuServices;

// `id` is the value saved in the account; the two texts are for display only. `from` and `to` are
// ARGB colours of the preview's background, running from its top left to its bottom right corner.
struct MavuProfileTemplateOption {
  QString id;
  QString title;
  QString description;
  QRgb from;
  QRgb to;
};

const QList<MavuProfileTemplateOption>& mavuProfileTemplateOptions();

// The 96 x 70 miniature of a template.
void mavuPaintProfileTemplatePreview(QPainter& painter, const QRectF& rect,
                                     const MavuProfileTemplateOption& option);

// Not a checkable button: a click only emits clicked(), and the mark moves when the page calls
// setState().
class MavuProfileTemplateCard : public QAbstractButton {
  Q_OBJECT

 public:
  explicit MavuProfileTemplateCard(MavuProfileTemplateOption option, QWidget* parent = nullptr);
  void setState(bool selected, bool saving);
  const MavuProfileTemplateOption& option() const { return _option; }
  bool selected() const { return _selected; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  MavuProfileTemplateOption _option;
  bool _selected = false;
  bool _saving = false;
};

class MavuProfileTemplateSettings : public MavuSettingsScaffold {
  Q_OBJECT

 public:
  MavuProfileTemplateSettings(std::shared_ptr<MavuServices> services,
                              MavuSettingsNavigationRef navigation, QWidget* parent = nullptr);

  void load();
  // Ignored while a load or a save is running, so a caller can't count on saved() following each
  // call.
  void select(const QString& id);
  const QString& selected() const { return _selected; }
  bool loading() const { return _loading; }
  bool saving() const { return _saving; }
  const std::optional<QString>& error() const { return _error; }
  const QList<MavuProfileTemplateCard*>& cards() const { return _cards; }
  QPushButton* retryButton() const { return _retry; }

 Q_SIGNALS:
  // Emitted after a failed load too; error() tells the two apart.
  void loaded();
  void saved(bool ok);

 private:
  QCoro::Task<> read();
  QCoro::Task<> store(QString id);
  void refresh();

  std::shared_ptr<MavuServices> _services;
  // Stands in until a load succeeds, and remains if it fails.
  QString _selected = QStringLiteral("classic");
  // Starts true so that the first refresh() hides the cards.
  bool _loading = true;
  bool _saving = false;
  // Holds the last failure of a load or save; the next attempt clears it, and its presence shows
  // the retry button.
  std::optional<QString> _error;
  QList<MavuProfileTemplateCard*> _cards;
  MavuCircularProgress* _progress;
  QLabel* _errorLabel;
  QPushButton* _retry;
  QProgressBar* _savingBar;
};
