// The two speech facilities the tour voice stands on. Each call may take its
// time (the voice limits every one); reports arrive as signals on the UI
// thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <QCoro/QCoroTask>

#include <chrono>

class MavuSpeechSynthesiser : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Brings the engine up (libraries, its data, the sound system's parts);
  // true when it can speak. Only the first call may take long; every call
  // below expects it done.
  virtual QCoro::Task<bool> prepare() { co_return true; }
  // Voices as maps with "name" and "locale" texts and optionally "gender".
  virtual QCoro::Task<QList<QVariantMap>> voices() = 0;
  // Sets a voice of the list ({"name", "locale"}); fails for any other.
  virtual QCoro::Task<void> setVoice(QVariantMap voice) = 0;
  // 1.0 is the voice's normal pitch, 0.5 its normal rate.
  virtual QCoro::Task<void> setPitch(double pitch) = 0;
  virtual QCoro::Task<void> setRate(double rate) = 0;
  // Starts speaking; 1 when speech started, 0 when it could not.
  virtual QCoro::Task<int> speak(QString text) = 0;
  virtual QCoro::Task<void> stop() = 0;

 Q_SIGNALS:
  void completed();
  void cancelled();
  void failed(const QString& reason);
};

class MavuSpeechRecogniser : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // True when recognition can run (library and a model present).
  virtual QCoro::Task<bool> initialize() = 0;
  virtual QCoro::Task<QStringList> locales() = 0;
  // Opens the microphone for one turn: final results only, ended after
  // `pauseFor` of silence after speech or at `listenFor`.
  virtual QCoro::Task<void> listen(QString locale, std::chrono::milliseconds listenFor,
                                   std::chrono::milliseconds pauseFor) = 0;
  // Ends a turn, also one still starting.
  virtual QCoro::Task<void> cancel() = 0;

 Q_SIGNALS:
  void result(const QStringList& alternatives, bool final);
  void failed(const QString& reason);
};
