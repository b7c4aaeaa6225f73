// The chat's photo operations over the client: the private upload of a
// prepared JPEG and the per-account photo folder.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class MavuApi;

class MavuAssistantChatPhotos {
 public:
  explicit MavuAssistantChatPhotos(MavuApi& api) : _api(api) {}
  virtual ~MavuAssistantChatPhotos() = default;

  // The upload id (32 lower-case hexadecimal digits); fails with
  // MavuApiException, MavuStateError "Загрузка отменена" or
  // MavuFormatException "Некорректный ID фото".
  virtual QCoro::Task<QString> upload(QByteArray jpeg, std::function<void(double)> onProgress,
                                      std::function<bool()> shouldContinue);
  virtual QCoro::Task<void> keep(QString id, QByteArray jpeg);
  virtual QCoro::Task<void> drop(QString id);
  virtual QCoro::Task<std::optional<QByteArray>> cached(QString id);
  virtual QCoro::Task<void> clear();

 private:
  MavuApi& _api;
};
