// The site decides which registration fields exist and which rules apply; this
// file turns its settings and lists into those rules, checks a filled form in a
// fixed order and builds the site-specific part of the sign-up body.
#pragma once

#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <utility>

// Text form of a decoded JSON value as the site's settings are read:
// integral numbers without a fraction, null and missing values empty.
QString mavuSiteText(const QJsonValue& value);

// A site flag is on for true, the number 1 or any value whose text form is "1".
bool mavuSiteFlag(const QJsonValue& value);

// The text form of a value read as a whole number, else the fallback.
int mavuSiteNumber(const QJsonValue& value, int fallback);
std::optional<int> mavuWholeNumber(const QJsonValue& value);

// Usernames: ASCII letters and digits, a single "_" or "." only between two of
// them. Checked by one pass over the text (no backtracking); longer names than
// kMavuUsernameMaxLength are refused.
inline constexpr int kMavuUsernameMaxLength = 64;
bool mavuIsValidUsername(const QString& trimmed);

enum class MavuCustomFieldKind { select, multipleSelect, textArea, line };

// One field the site defines for registration (`app/custom_fields`).
struct MavuCustomField {
  QJsonObject record;

  QString id() const;  // text form of field_id
  MavuCustomFieldKind kind() const;
  QString label() const;         // `label`, or "Дополнительное поле"
  QString displayLabel() const;  // label plus " *" when mandatory
  std::optional<QString> description() const;
  bool mandatory() const;
  QStringList options() const;
  std::optional<int> maxLength() const;
};

// A choice offered by the form: whole-number value and its label.
struct MavuChoice {
  int value = 0;
  QString label;
  bool operator==(const MavuChoice&) const = default;
};

// The rules and lists a site publishes for registration.
struct MavuRegistrationSite {
  bool registrationOpen = true;
  bool activationEnabled = false;
  bool smsActivation = false;
  bool namesHidden = false;
  bool gendersDisabled = false;
  bool birthDateRequired = false;
  bool invitationRequired = false;
  bool accountTypeSelectable = false;
  bool newsletterOffered = false;
  int minimumAge = 18;
  int nameMinLength = 2;
  int nameMaxLength = 40;
  QJsonObject system;
  QList<QJsonObject> genders;
  QList<QJsonObject> accountTypes;
  QList<MavuCustomField> customFields;

  // `system` is the `data.system` map of `app/settings`.
  static MavuRegistrationSite fromServer(const QJsonObject& system,
                                         const QList<QJsonObject>& genders,
                                         const QList<QJsonObject>& accountTypes,
                                         const QList<QJsonObject>& customFields);

  bool passwordComplexity() const;
  QList<MavuChoice> genderChoices() const;
  // "Пользователь" (0) first, then the site's groups.
  QList<MavuChoice> accountTypeChoices() const;
  // Newest first: from min(current year - minimum age, 2017) down to 1905.
  QList<int> birthYears(const QDate& today) const;
  int newestBirthYear(const QDate& today) const;
};

// Days offered for a month (31 while month or year is not chosen).
int mavuDaysInMonth(std::optional<int> month, std::optional<int> year);

// What the user entered in the registration form.
struct MavuRegistrationValues {
  QString firstName, lastName, username, email, phone, password, passwordRepeat, code;
  std::optional<int> gender;
  std::optional<int> accountType;
  std::optional<int> birthDay, birthMonth, birthYear;
  bool termsAccepted = false;
  bool newsletter = false;
  // Per custom field id: the chosen option position of a select box ("none" or
  // absent when nothing is chosen), the chosen positions of a multiple select
  // box in the order chosen, and the text of a text-like field once its input
  // was made.
  QHash<QString, QString> selectChoices;
  QHash<QString, QStringList> multiChoices;
  QHash<QString, QString> customTexts;

  // Sets the choices a freshly loaded site starts with.
  void preset(const MavuRegistrationSite& site, const QDate& today);
  // Adds or removes one option of a multiple select box, keeping the order.
  void toggleMultiChoice(const QString& fieldId, const QString& position);
};

// The first failing check's message, or nothing when the form may be sent.
std::optional<QString> mavuValidateRegistration(const MavuRegistrationSite& site,
                                                const MavuRegistrationValues& values,
                                                const QDate& today);

// The `extra` part of the sign-up body, in the order the site expects it.
using MavuOrderedFields = QList<std::pair<QString, QJsonValue>>;
MavuOrderedFields mavuRegistrationPayload(const MavuRegistrationSite& site,
                                          const MavuRegistrationValues& values);
QJsonObject mavuToObject(const MavuOrderedFields& fields);
