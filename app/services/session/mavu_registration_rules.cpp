/*
 * Turns the site's loosely typed registration settings into typed rules, checks a filled form
 * against them and builds the request fields. The conversion helpers come first, and everything
 * that reads server JSON goes through them, so a number and its text form are treated alike. The
 * site object made from the server's answers feeds the form presets, the validation and the
 * payload. Validation has to pass before the payload is built, since the payload fills gaps with
 * defaults or nulls instead of refusing them.
 */
#include "services/session/mavu_registration_rules.h"
#include "services/gateway/mavu_patterns.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

const QString kExtraField = QStringLiteral("Дополнительное поле");

// Limited to ASCII on purpose of the rule: QChar's own letter test would also accept Cyrillic.
bool isAsciiAlnum(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
}

// Space, apostrophe, tilde and backtick are not in the set, so they do not satisfy the special
// character rule.
bool isSpecial(QChar c) {
  static const QString kSpecial = QStringLiteral("!@#$%^&*()_+-=[]{};:\"\\|,.<>/?");
  return kSpecial.contains(c);
}

// Whole years reached by `today`: for a birth on 11 March 2006, 10 March 2024 gives 18 - 1 = 17
// and the next day gives 18. The date must already be valid; nothing here checks it.
int ageOn(const QDate& today, int year, int month, int day) {
  int age = today.year() - year;
  const bool hadBirthday = today.month() > month || (today.month() == month && today.day() >= day);
  return hadBirthday ? age : age - 1;
}

}  // namespace

namespace {

// The text of the first of two keys that is present and not null.
QString firstPresent(const QJsonObject& record, const char* key, const char* otherKey,
                     const QString& fallback) {
  for (const char* k : {key, otherKey}) {
    const QJsonValue v = record.value(QLatin1String(k));
    // An empty string counts as present: it is returned as it is, and neither the second key nor
    // the fallback is tried.
    if (!v.isUndefined() && !v.isNull()) return mavuSiteText(v);
  }
  return fallback;
}

}  // namespace

// Gives one text form to values that may arrive as different JSON types: 5 and "5" both become
// "5". Null and missing values become empty text.
QString mavuSiteText(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String:
      return value.toString();
    case QJsonValue::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
      const double d = value.toDouble();
      // Below this bound, which lies just under 2^53, a double holds whole numbers exactly and the
      // cast cannot overflow. So 3.0 is written "3"; other numbers get 17 significant digits,
      // enough to restore the same double.
      if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9.0e15) {
        return QString::number(static_cast<qint64>(d));
      }
      return QString::number(d, 'g', 17);
    }
    case QJsonValue::Array:
      return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      break;
  }
  return QString();
}

// True for JSON true, 1 and "1". The string "true", the number 2 and a missing key are all false.
bool mavuSiteFlag(const QJsonValue& value) {
  if (value.isBool()) return value.toBool();
  return mavuSiteText(value) == QLatin1String("1");
}

// Goes through the text form, so 12 and "12" are accepted, while 12.5, true, empty text and values
// outside the int range give none.
std::optional<int> mavuWholeNumber(const QJsonValue& value) {
  bool ok = false;
  const int n = mavuSiteText(value).toInt(&ok);
  if (!ok) return std::nullopt;
  return n;
}

// The fallback replaces only what cannot be read as a whole number; zero and negative values pass
// through.
int mavuSiteNumber(const QJsonValue& value, int fallback) {
  return mavuWholeNumber(value).value_or(fallback);
}

bool mavuIsValidUsername(const QString& name) {
  if (name.isEmpty() || name.size() > kMavuUsernameMaxLength) return false;
  // Same language as ^[A-Za-z0-9]+([_.]?[A-Za-z0-9])*$: starts and ends with a
  // letter or digit, and every "_" or "." stands alone between two of them.
  bool previousWasSeparator = true;  // a leading separator is refused
  for (const QChar c : name) {
    if (isAsciiAlnum(c)) {
      previousWasSeparator = false;
    } else if (c == u'_' || c == u'.') {
      if (previousWasSeparator) return false;
      previousWasSeparator = true;
    } else {
      return false;
    }
  }
  // A trailing separator leaves the flag set: "a_b" passes, "ab_" fails here, and "a__b" has
  // already failed in the loop.
  return !previousWasSeparator;
}

QString MavuCustomField::id() const {
  return mavuSiteText(record.value(QLatin1String("field_id")));
}

MavuCustomFieldKind MavuCustomField::kind() const {
  const QString type = mavuSiteText(record.value(QLatin1String("type")));
  if (type == QLatin1String("selectbox")) return MavuCustomFieldKind::select;
  if (type == QLatin1String("multipleselectbox")) return MavuCustomFieldKind::multipleSelect;
  if (type == QLatin1String("textarea")) return MavuCustomFieldKind::textArea;
  // Unknown and missing types end up here, so a new server type still gets an input.
  return MavuCustomFieldKind::line;
}

QString MavuCustomField::label() const {
  const QJsonValue v = record.value(QLatin1String("label"));
  // Only an absent or null label gets the generic one; an empty string stays empty.
  if (v.isUndefined() || v.isNull()) return kExtraField;
  return mavuSiteText(v);
}

QString MavuCustomField::displayLabel() const {
  return mandatory() ? label() + QStringLiteral(" *") : label();
}

// None means absent or null, which callers can tell apart from an empty description.
std::optional<QString> MavuCustomField::description() const {
  const QJsonValue v = record.value(QLatin1String("description"));
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  return mavuSiteText(v);
}

bool MavuCustomField::mandatory() const {
  return mavuSiteFlag(record.value(QLatin1String("mandatory")));
}

QStringList MavuCustomField::options() const {
  QStringList out;
  const QJsonValue v = record.value(QLatin1String("options"));
  if (!v.isArray()) return out;
  // No entry is skipped, so an option's index here equals its index in the server's array.
  for (const QJsonValue& option : v.toArray()) out << mavuSiteText(option);
  return out;
}

// None when the length is missing or is not a whole number.
std::optional<int> MavuCustomField::maxLength() const {
  return mavuWholeNumber(record.value(QLatin1String("length")));
}

MavuRegistrationSite MavuRegistrationSite::fromServer(const QJsonObject& system,
                                                      const QList<QJsonObject>& genders,
                                                      const QList<QJsonObject>& accountTypes,
                                                      const QList<QJsonObject>& customFields) {
  MavuRegistrationSite site;
  const auto flag = [&](const char* key) { return mavuSiteFlag(system.value(QLatin1String(key))); };
  // The raw settings are kept because passwordComplexity() reads them later.
  site.system = system;
  site.genders = genders;
  site.accountTypes = accountTypes;
  for (const QJsonObject& field : customFields) site.customFields.append(MavuCustomField{field});
  // The one flag that defaults to true: a missing key leaves registration open, while a present
  // key must be true or 1.
  site.registrationOpen =
      !system.contains(QLatin1String("registration_enabled")) || flag("registration_enabled");
  site.activationEnabled = flag("activation_enabled");
  // The activation type counts only while activation itself is on, so a leftover "sms" does not
  // make the phone mandatory.
  site.smsActivation =
      site.activationEnabled &&
      mavuSiteText(system.value(QLatin1String("activation_type"))) == QLatin1String("sms");
  site.namesHidden = flag("show_usernames_enabled");
  site.gendersDisabled = flag("genders_disabled");
  site.birthDateRequired = flag("age_restriction");
  site.invitationRequired = flag("invitation_enabled");
  site.accountTypeSelectable = flag("select_user_group_enabled");
  site.newsletterOffered = flag("newsletter_consent");
  // The fallbacks apply when the site sends no readable number.
  site.minimumAge = mavuSiteNumber(system.value(QLatin1String("minimum_age")), 18);
  site.nameMinLength = mavuSiteNumber(system.value(QLatin1String("name_min_length")), 2);
  site.nameMaxLength = mavuSiteNumber(system.value(QLatin1String("name_max_length")), 40);
  return site;
}

bool MavuRegistrationSite::passwordComplexity() const {
  return mavuSiteFlag(system.value(QLatin1String("password_complexity_enabled")));
}

QList<MavuChoice> MavuRegistrationSite::genderChoices() const {
  QList<MavuChoice> out;
  for (const QJsonObject& g : genders) {
    const auto id = mavuWholeNumber(g.value(QLatin1String("gender_id")));
    // Without a numeric id the choice could not be sent, so the record is left out.
    if (!id) continue;
    out.append({*id, firstPresent(g, "gender_name", "name", QString())});
  }
  return out;
}

QList<MavuChoice> MavuRegistrationSite::accountTypeChoices() const {
  // Id 0 is the built-in ordinary user and stands first even when the server lists no types. A
  // server record with id 0 is skipped below, which avoids a duplicate.
  QList<MavuChoice> out{{0, QStringLiteral("Пользователь")}};
  for (const QJsonObject& g : accountTypes) {
    const auto id = mavuWholeNumber(g.value(QLatin1String("user_group_id")));
    if (!id || *id == 0) continue;
    out.append({*id, firstPresent(g, "user_group_title", "title", QStringLiteral("Аккаунт"))});
  }
  return out;
}

int MavuRegistrationSite::newestBirthYear(const QDate& today) const {
  // The later limit is fixed at 2017: in 2030 a minimum age of 18 gives 2012, but a minimum of 5
  // gives 2025, which is cut to 2017.
  return std::min(today.year() - minimumAge, 2017);
}

// Newest first; the list is empty if the newest year falls before 1905.
QList<int> MavuRegistrationSite::birthYears(const QDate& today) const {
  QList<int> out;
  for (int y = newestBirthYear(today); y >= 1905; --y) out.append(y);
  return out;
}

// Offers all 31 days until both month and year are known. February 2023 gives 28; an invalid month
// makes QDate report 0 days, which also becomes 31.
int mavuDaysInMonth(std::optional<int> month, std::optional<int> year) {
  if (!month || !year) return 31;
  const int days = QDate(*year, *month, 1).daysInMonth();
  return days > 0 ? days : 31;
}

// Starts on 1 January of the newest allowed year. That birthday has passed on any day of the
// current year, so the preset date meets the minimum age: in 2025 with a minimum of 18 it is 1
// January 2007.
void MavuRegistrationValues::preset(const MavuRegistrationSite& site, const QDate& today) {
  birthYear = site.newestBirthYear(today);
  birthMonth = 1;
  birthDay = 1;
  gender.reset();
  if (!site.genders.isEmpty()) {
    // Stays unset if the first record has no numeric id, and validation then asks for a choice.
    gender = mavuWholeNumber(site.genders.first().value(QLatin1String("gender_id")));
  }
  // Zero is the built-in ordinary user; the site's first listed type replaces it when there is
  // one.
  accountType = 0;
  if (!site.accountTypes.isEmpty()) {
    accountType = mavuWholeNumber(site.accountTypes.first().value(QLatin1String("user_group_id")));
  }
}

void MavuRegistrationValues::toggleMultiChoice(const QString& fieldId, const QString& position) {
  // The lookup creates an empty entry for a new field. Unticking the last position leaves an empty
  // list, which validation treats like no entry.
  QStringList& chosen = multiChoices[fieldId];
  if (chosen.contains(position)) {
    chosen.removeAll(position);
  } else {
    chosen.append(position);
  }
}

// Returns the message of the first failed check, or none when the form is valid. The order of the
// checks therefore decides which problem the user sees first.
std::optional<QString> mavuValidateRegistration(const MavuRegistrationSite& site,
                                                const MavuRegistrationValues& v,
                                                const QDate& today) {
  if (!site.registrationOpen) return QStringLiteral("Регистрация сейчас закрыта");
  if (!v.termsAccepted) {
    return QStringLiteral("Подтвердите согласие с условиями и политикой конфиденциальности");
  }
  const QString username = v.username.trimmed();
  // The upper length limit comes from mavuIsValidUsername.
  if (username.size() < 3 || !mavuIsValidUsername(username)) {
    return QStringLiteral("Логин: от 3 символов, латинские буквы, цифры, точка или подчёркивание");
  }
  if (!site.namesHidden) {
    const auto lengthOk = [&](const QString& text) {
      // Both limits are inclusive and count UTF-16 units after trimming.
      const qsizetype n = text.trimmed().size();
      return n >= site.nameMinLength && n <= site.nameMaxLength;
    };
    const QString range = QString::number(site.nameMinLength) + QStringLiteral(" до ") +
                          QString::number(site.nameMaxLength) + QStringLiteral(" символов");
    if (!lengthOk(v.firstName)) return QStringLiteral("Проверьте имя: от ") + range;
    if (!lengthOk(v.lastName)) return QStringLiteral("Проверьте фамилию: от ") + range;
  }
  static const QRegularExpression kEmail =
      mavuWholePattern(QStringLiteral("[^\\s@]+@[^\\s@]+\\.[^\\s@]+"));
  if (!kEmail.match(v.email.trimmed()).hasMatch()) {
    return QStringLiteral("Введите корректный адрес электронной почты");
  }
  if (site.smsActivation && v.phone.trimmed().isEmpty()) {
    return QStringLiteral("Введите номер телефона для SMS-кода");
  }
  // The password is not trimmed, so spaces at its ends count towards the length and must be
  // repeated too.
  if (v.password.size() < 6 || v.password.size() > 64) {
    return QStringLiteral("Пароль должен содержать от 6 до 64 символов");
  }
  if (site.passwordComplexity()) {
    const auto has = [&](auto test) {
      return std::any_of(v.password.begin(), v.password.end(), test);
    };
    // All four kinds are needed and letters must be ASCII: "Abcde1!" passes, "abcde1!" lacks a
    // capital.
    const bool ok = has([](QChar c) { return c >= u'A' && c <= u'Z'; }) &&
                    has([](QChar c) { return c >= u'a' && c <= u'z'; }) &&
                    has([](QChar c) { return c >= u'0' && c <= u'9'; }) && has(isSpecial);
    if (!ok) {
      return QStringLiteral(
          "Пароль должен содержать заглавную и строчную буквы, цифру и спецсимвол");
    }
  }
  if (v.passwordRepeat != v.password) return QStringLiteral("Пароли не совпадают");
  // A held gender is not enough when the site's list is empty; this check then still fails.
  if (!site.gendersDisabled && (!v.gender || site.genders.isEmpty())) {
    return QStringLiteral("Выберите пол");
  }
  if (site.birthDateRequired) {
    if (!v.birthDay || !v.birthMonth || !v.birthYear) {
      return QStringLiteral("Укажите дату рождения");
    }
    // Refuses dates such as 31 February before ageOn, which relies on a real date.
    if (!QDate::isValid(*v.birthYear, *v.birthMonth, *v.birthDay)) {
      return QStringLiteral("Выберите корректную дату рождения");
    }
    // Someone who reaches the minimum age today is accepted.
    if (ageOn(today, *v.birthYear, *v.birthMonth, *v.birthDay) < site.minimumAge) {
      return QStringLiteral("Для регистрации должно быть не менее ") +
             QString::number(site.minimumAge) + QStringLiteral(" лет");
    }
  }
  if (site.invitationRequired && v.code.trimmed().isEmpty()) {
    return QStringLiteral("Введите код приглашения");
  }
  // Tests whether a type is set, not its value, because 0 is a real choice.
  if (site.accountTypeSelectable && !v.accountType) return QStringLiteral("Выберите тип аккаунта");
  for (const MavuCustomField& field : site.customFields) {
    if (!field.mandatory()) continue;
    const QString id = field.id();
    switch (field.kind()) {
      case MavuCustomFieldKind::multipleSelect:
        if (v.multiChoices.value(id).isEmpty()) {
          return QStringLiteral("Заполните поле «") + field.label() + QStringLiteral("»");
        }
        break;
      case MavuCustomFieldKind::select: {
        // A missing entry and the word "none" both mean that nothing was selected; the payload
        // sends the same word.
        const QString choice = v.selectChoices.value(id, QStringLiteral("none"));
        if (choice == QLatin1String("none")) {
          return QStringLiteral("Выберите значение поля «") + field.label() + QStringLiteral("»");
        }
        break;
      }
      case MavuCustomFieldKind::textArea:
      case MavuCustomFieldKind::line:
        if (v.customTexts.value(id).trimmed().isEmpty()) {
          return QStringLiteral("Заполните поле «") + field.label() + QStringLiteral("»");
        }
        break;
    }
  }
  return std::nullopt;
}

// Keeps the fields in the order they are appended. It covers consent and profile fields only:
// login, names, email, phone and password are not in it.
MavuOrderedFields mavuRegistrationPayload(const MavuRegistrationSite& site,
                                          const MavuRegistrationValues& v) {
  MavuOrderedFields out;
  // Sends 1 when genders are disabled or none is set.
  out.append({QStringLiteral("gender"), site.gendersDisabled ? 1 : v.gender.value_or(1)});
  // Sent without looking at termsAccepted; it is validation that refuses a form without consent.
  out.append({QStringLiteral("privacy_agree"), 1});
  if (site.birthDateRequired) {
    // An unset part is sent as null, so the key stays present.
    out.append(
        {QStringLiteral("birth_month"), v.birthMonth ? QJsonValue(*v.birthMonth) : QJsonValue()});
    out.append({QStringLiteral("birth_day"), v.birthDay ? QJsonValue(*v.birthDay) : QJsonValue()});
    out.append(
        {QStringLiteral("birth_year"), v.birthYear ? QJsonValue(*v.birthYear) : QJsonValue()});
  }
  if (site.invitationRequired) out.append({QStringLiteral("invitation_code"), v.code.trimmed()});
  if (site.accountTypeSelectable) {
    out.append({QStringLiteral("custom_user_group"),
                v.accountType ? QJsonValue(*v.accountType) : QJsonValue()});
  }
  // Without consent the key is left out, not sent as 0.
  if (v.newsletter) out.append({QStringLiteral("newsletter_agree"), 1});
  for (const MavuCustomField& field : site.customFields) {
    const QString id = field.id();
    // A field with id 7 is sent as "fld_7".
    const QString key = QStringLiteral("fld_") + id;
    switch (field.kind()) {
      case MavuCustomFieldKind::multipleSelect:
        // Optional fields are sent as well: an untouched one goes out as an empty array here,
        // "none" for a select and empty text for the rest.
        out.append({key, QJsonArray::fromStringList(v.multiChoices.value(id))});
        break;
      case MavuCustomFieldKind::select:
        out.append({key, v.selectChoices.value(id, QStringLiteral("none"))});
        break;
      case MavuCustomFieldKind::textArea:
      case MavuCustomFieldKind::line:
        out.append({key, v.customTexts.value(id).trimmed()});
        break;
    }
  }
  return out;
}

// The order is lost, since QJsonObject sorts its keys, and a repeated key keeps its last value.
QJsonObject mavuToObject(const MavuOrderedFields& fields) {
  QJsonObject out;
  for (const auto& [key, value] : fields) out.insert(key, value);
  return out;
}
