// The voice picker of the assistant panel without widgets: the device
// voices the tour voice lists, the chosen one, and choosing, listening to
// and reloading them through that voice.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <QCoro/QCoroTask>

#include <optional>

#include "services/tour/mavu_tour_voice.h"

struct MavuVoiceList {
  QList<QVariantMap> voices;
  std::optional<QString> selectedId;
};

class MavuVoicePickerState : public QObject {
  Q_OBJECT

 public:
  MavuVoicePickerState(MavuTourVoice& voice, MavuVoiceList list, QObject* parent = nullptr);

  // The list and the chosen voice's id; none when either could not be read.
  static QCoro::Task<std::optional<MavuVoiceList>> load(MavuTourVoice& voice);

  const QList<QVariantMap>& voices() const { return _list.voices; }
  const std::optional<QString>& selectedId() const { return _list.selectedId; }
  bool refreshing() const { return _refreshing; }
  bool isSelected(const QVariantMap& voice) const;

  // Each does nothing while the list reloads.
  QCoro::Task<void> select(QVariantMap voice);
  QCoro::Task<void> preview(QVariantMap voice);
  QCoro::Task<void> refresh();

  static bool isRussian(const QVariantMap& voice);
  static QString title(const QVariantMap& voice, const QList<QVariantMap>& voices);
  static QString subtitle(const QVariantMap& voice);

 Q_SIGNALS:
  void changed();
  // A snack bar for 4 s over the picker.
  void notice(const QString& text);
  // The voice speaks from now on; the picker closes.
  void chosen(const QString& name);

 private:
  QPointer<MavuTourVoice> _voice;
  MavuVoiceList _list;
  bool _refreshing = false;
};
