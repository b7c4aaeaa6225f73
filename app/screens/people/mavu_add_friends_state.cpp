/*
 * Fetches the user's own name for the profile link, and turns entered text into a friend request.
 * resolveFriend() parses the text, looks the user up, asks the confirm callback and only then
 * sends; a declined confirmation ends without a message. Both coroutines check a QPointer after
 * each wait, as the page may be gone.
 */
#include "screens/people/mavu_add_friends_state.h"

#include <QtCore/QPointer>

#include "screens/people/mavu_people_texts.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/people/mavu_activity_person.h"
#include "services/people/mavu_people_operations.h"

MavuAddFriendsState::MavuAddFriendsState(MavuPeopleOperations people, QObject* parent)
    : QObject(parent), _people(people) {}

QString MavuAddFriendsState::webHost() const { return _people.siteName(); }

QCoro::Task<void> MavuAddFriendsState::loadSettings() {
  QPointer<MavuAddFriendsState> self(this);
  _settingsWaiting = true;
  _settingsError.reset();
  Q_EMIT changed();
  MavuPeopleOperations people = _people;
  try {
    auto loading = people.ownUserName();
    QString handle = co_await std::move(loading);
    if (!self) co_return;
    _handle = std::move(handle);
    _link = mavuProfileUrl(_handle, webHost());
  } catch (const std::exception& error) {
    if (!self) co_return;
    _settingsError = mavuFailureText(error);
  }
  _settingsWaiting = false;
  Q_EMIT changed();
}

void MavuAddFriendsState::openScanner() {
  // No camera scanner on the desktop: the link is pasted instead.
  Q_EMIT feedback(mavuPeopleText(QStringLiteral("Вставьте ссылку или @username в поле ниже.")));
}

QCoro::Task<void> MavuAddFriendsState::resolveFriend(QString text) {
  // A second call during a running one is dropped. The flag is set only after the text has parsed,
  // so the early return below has nothing to reset.
  if (_busy) co_return;
  const auto name = parseMavuFriendQr(text, webHost());
  if (!name) {
    Q_EMIT feedback(mavuPeopleText(QStringLiteral("QR не содержит ссылку на профиль MAVU.")));
    co_return;
  }
  QPointer<MavuAddFriendsState> self(this);
  _busy = true;
  Q_EMIT changed();
  MavuPeopleOperations people = _people;
  try {
    auto lookup = people.lookupFriend(*name);
    const MavuFriendRecord info(co_await std::move(lookup));
    if (!self) co_return;
    if (info.isSelf()) {
      Q_EMIT feedback(mavuPeopleText(QStringLiteral("Это ваш QR-код.")));
    } else {
      const QString id = info.idText();
      // Thrown to reach the handler below, which adds the common prefix and goes on to clear
      // _busy.
      if (id.isEmpty())
        throw MavuApiException(mavuPeopleText(QStringLiteral("Пользователь не найден")));
      // Stays false when no callback is set, so nobody is added without a yes.
      bool confirmed = false;
      if (_confirm) {
        auto asking = _confirm(info);
        confirmed = co_await std::move(asking);
      }
      // The page may close while the question is open, so the pointer is checked again before the
      // request.
      if (!self) co_return;
      if (confirmed) {
        auto adding = people.addFriend(id);
        co_await std::move(adding);
        if (!self) co_return;
        Q_EMIT feedback(
            mavuPeopleText(QStringLiteral("Заявка в друзья отправлена пользователю @")) +
            info.handle() + QLatin1Char('.'));
        Q_EMIT sent();
      }
    }
  } catch (const std::exception& error) {
    if (!self) co_return;
    Q_EMIT feedback(mavuPeopleText(QStringLiteral("Не удалось добавить друга: ")) +
                    mavuFailureText(error));
  }
  _busy = false;
  Q_EMIT changed();
}
