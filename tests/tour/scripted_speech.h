// Speech facilities that do what a suite scripts: the synthesiser lists the
// voices it is given and finishes each utterance at once; the recogniser
// hears what the suite says it hears.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QPromise>
#include <QtCore/QTimer>

#include <QCoro/QCoroFuture>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "services/tour/mavu_speech.h"
#include "services/tour/mavu_tour_voice.h"

class ScriptedSynthesiser : public MavuSpeechSynthesiser {
 public:
  QList<QVariantMap> installed;
  QStringList calls;
  int speakAnswer = 1;
  bool finishAtOnce = true;

  // The list, or a failure to read it.
  bool listFails = false;
  bool setVoiceFails = false;

  // While set, the list comes once this future finishes.
  std::optional<QFuture<void>> listHold;

  // An engine that takes this long to come up, from the first prepare() or
  // the first list, whichever comes first; and what prepare() then answers.
  std::chrono::milliseconds startTime{0};
  bool startAnswer = true;
  int prepares = 0;

  QCoro::Task<bool> prepare() override {
    ++prepares;
    auto starting = started();
    co_await std::move(starting);
    co_return startAnswer;
  }
  QCoro::Task<QList<QVariantMap>> voices() override {
    auto starting = started();
    co_await std::move(starting);
    if (listHold) {
      QFuture<void> hold = *listHold;
      co_await std::move(hold);
    }
    if (listFails) throw std::runtime_error("no voice list");
    QList<QVariantMap> list = installed;  // co_return would move the member out
    co_return list;
  }
  QCoro::Task<void> setVoice(QVariantMap v) override {
    calls << "voice:" + MavuTourVoice::voiceId(v);
    if (setVoiceFails) throw std::runtime_error("the voice was refused");
    co_return;
  }
  QCoro::Task<void> setPitch(double pitch) override {
    calls << QStringLiteral("pitch:%1").arg(pitch);
    co_return;
  }
  QCoro::Task<void> setRate(double rate) override {
    calls << QStringLiteral("rate:%1").arg(rate);
    co_return;
  }
  QCoro::Task<int> speak(QString text) override {
    calls << "speak:" + text;
    if (finishAtOnce && speakAnswer) QTimer::singleShot(0, this, [this] { Q_EMIT completed(); });
    co_return speakAnswer;
  }
  QCoro::Task<void> stop() override {
    calls << "stop";
    co_return;
  }

 private:
  QCoro::Task<void> started() {
    if (startTime.count() == 0) co_return;
    if (!_start) {
      auto promise = std::make_shared<QPromise<void>>();
      promise->start();
      _start = promise->future();
      QTimer::singleShot(startTime, this, [promise] { promise->finish(); });
    }
    QFuture<void> start = *_start;
    co_await std::move(start);
  }

  std::optional<QFuture<void>> _start;
};

class ScriptedRecogniser : public MavuSpeechRecogniser {
 public:
  bool ready = true;
  int initialisations = 0;
  QStringList calls;
  QStringList localeList{"en-US", "ru-RU"};

  QCoro::Task<bool> initialize() override {
    ++initialisations;
    co_return ready;
  }
  QCoro::Task<QStringList> locales() override { co_return localeList; }
  QCoro::Task<void> listen(QString locale, std::chrono::milliseconds listenFor,
                           std::chrono::milliseconds pauseFor) override {
    calls << QStringLiteral("listen:%1:%2:%3")
                 .arg(locale)
                 .arg(listenFor.count())
                 .arg(pauseFor.count());
    co_return;
  }
  // Told of every cancel; it outlives the recogniser.
  std::function<void()> onCancel;

  // While set, a cancel ends once this future finishes.
  std::optional<QFuture<void>> cancelHold;

  QCoro::Task<void> cancel() override {
    calls << "cancel";
    if (onCancel) onCancel();
    if (cancelHold) {
      QFuture<void> hold = *cancelHold;
      co_await std::move(hold);
    }
  }
  void hear(const QStringList& alternatives, bool final = true) {
    Q_EMIT result(alternatives, final);
  }
};
