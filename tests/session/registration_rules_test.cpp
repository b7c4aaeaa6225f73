// The registration rules: site flags, the ordered checks, the username scan and
// the sign-up payload.
#include <QtCore/QJsonArray>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

#include "services/session/mavu_registration_rules.h"

namespace {

// Exercises registration from the site's settings to the payload, with the date fixed so that age
// results don't depend on the clock. `fullSite` switches on every optional requirement and
// `validValues` fills a form that meets them, so a test changes one thing and attributes the
// result to it. `preset` has to run before the explicit values, because it supplies the gender,
// birth date and account type. Validation returns the first failing message or nothing. The
// payload is built separately from the same site and values, and other tests cover the helpers
// directly: flags, choices, dates and the username scan.
const QDate kToday(2026, 12, 15);

// A null `label` leaves the key out, which makes the form fall back to its generic field name.
// Empty options are left out too, and `mandatory` is sent as 1 or 0.
QJsonObject field(int id, const char* type, bool mandatory, QJsonArray options = {},
                  const char* label = "Город") {
  QJsonObject f{{"field_id", id}, {"type", type}, {"mandatory", mandatory ? 1 : 0}};
  if (label) f.insert("label", label);
  if (!options.isEmpty()) f.insert("options", options);
  return f;
}

// A site that asks for everything, and values that pass every check.
MavuRegistrationSite fullSite() {
  // The flags deliberately mix 1, true and "1", since all three have to be read as on.
  const QJsonObject system{{"registration_enabled", 1},       {"activation_enabled", true},
                           {"activation_type", "sms"},        {"genders_disabled", 0},
                           {"age_restriction", "1"},          {"invitation_enabled", 1},
                           {"select_user_group_enabled", 1},  {"newsletter_consent", 1},
                           {"password_complexity_enabled", 1}};
  return MavuRegistrationSite::fromServer(
      system, {QJsonObject{{"gender_id", 1}, {"gender_name", "Мужской"}}},
      {QJsonObject{{"user_group_id", 5}, {"user_group_title", "Автор"}}},
      {field(7, "multipleselectbox", true, {"a", "b", "c"}, "Интересы"),
       field(8, "selectbox", true, {"x", "y"}, nullptr), field(9, "textarea", true)});
}

MavuRegistrationValues validValues(const MavuRegistrationSite& site) {
  MavuRegistrationValues v;
  // Fills gender, birth date and account type, which nothing below sets. Later lines only add to
  // it.
  v.preset(site, kToday);
  v.firstName = "Иван";
  v.lastName = "Петров";
  v.username = "ivan.petrov";
  v.email = "ivan@example.ru";
  v.phone = "+79990001122";
  v.password = "Secret1!";
  v.passwordRepeat = "Secret1!";
  v.code = "INVITE";
  v.termsAccepted = true;
  // Choices are held as the option's position written as text: "1" picks "b" of field 7, and "0"
  // picks "x" of field 8.
  v.multiChoices["7"] = {"1"};
  v.selectChoices["8"] = "0";
  v.customTexts["9"] = "Москва";
  return v;
}

// Pairs an expected message with the smallest change to a valid form that should produce it.
struct Breaker {
  const char* message;
  std::function<void(MavuRegistrationSite&, MavuRegistrationValues&)> breakIt;
};

// The order of this list is the order in which the checks must run; the parameterized test uses
// positions in it. A new check has to be inserted at its true place.
const std::vector<Breaker>& breakers() {
  static const std::vector<Breaker> list = {
      {"Регистрация сейчас закрыта", [](auto& s, auto&) { s.registrationOpen = false; }},
      {"Подтвердите согласие с условиями и политикой конфиденциальности",
       [](auto&, auto& v) { v.termsAccepted = false; }},
      {"Логин: от 3 символов, латинские буквы, цифры, точка или подчёркивание",
       [](auto&, auto& v) { v.username = "ab"; }},
      {"Проверьте имя: от 2 до 40 символов", [](auto&, auto& v) { v.firstName = " И "; }},
      {"Проверьте фамилию: от 2 до 40 символов",
       [](auto&, auto& v) { v.lastName = QString(41, u'ф'); }},
      {"Введите корректный адрес электронной почты", [](auto&, auto& v) { v.email = "a@b"; }},
      {"Введите номер телефона для SMS-кода", [](auto&, auto& v) { v.phone = "  "; }},
      {"Пароль должен содержать от 6 до 64 символов", [](auto&, auto& v) { v.password = "Ab1!x"; }},
      {"Пароль должен содержать заглавную и строчную буквы, цифру и спецсимвол",
       [](auto&, auto& v) { v.password = "Secret12"; }},
      {"Пароли не совпадают", [](auto&, auto& v) { v.passwordRepeat = "other"; }},
      {"Выберите пол", [](auto&, auto& v) { v.gender.reset(); }},
      {"Укажите дату рождения", [](auto&, auto& v) { v.birthMonth.reset(); }},
      {"Выберите корректную дату рождения",
       [](auto&, auto& v) {
         // 31 February exists in no year, so this fails whatever birth year is set.
         v.birthDay = 31;
         v.birthMonth = 2;
       }},
      {"Для регистрации должно быть не менее 18 лет", [](auto&, auto& v) { v.birthYear = 2010; }},
      {"Введите код приглашения", [](auto&, auto& v) { v.code = " "; }},
      {"Выберите тип аккаунта", [](auto&, auto& v) { v.accountType.reset(); }},
      {"Заполните поле «Интересы»", [](auto&, auto& v) { v.multiChoices["7"].clear(); }},
      {"Выберите значение поля «Дополнительное поле»",
       [](auto&, auto& v) { v.selectChoices["8"] = "none"; }},
      {"Заполните поле «Город»", [](auto&, auto& v) { v.customTexts.remove("9"); }},
  };
  return list;
}

class OrderedChecks : public ::testing::TestWithParam<size_t> {};

// Breaking check k and every later one reports check k: each message is right
// and the checks run in order.
TEST_P(OrderedChecks, FirstFailingCheckWins) {
  MavuRegistrationSite site = fullSite();
  MavuRegistrationValues values = validValues(site);
  // Some entries write the same value, so the order matters. For position 7, entries 18 down to 7
  // are applied: "Secret12" is written first and the five-character password replaces it, so the
  // length message is expected. In the opposite order the complexity entry would have the last
  // word.
  for (size_t i = GetParam(); i < breakers().size(); ++i) {
    // Breakers that conflict with a later one are applied late to early.
    breakers()[breakers().size() - 1 - (i - GetParam())].breakIt(site, values);
  }
  // Re-apply the one under test last so it is the one in effect.
  breakers()[GetParam()].breakIt(site, values);
  const auto message = mavuValidateRegistration(site, values, kToday);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->toStdString(), breakers()[GetParam()].message);
}

// The upper bound is exclusive and must match the length of `breakers()`: 19 entries, positions 0
// to 18. If it is too low, new entries go untested; if too high, the test reads past the end of
// the list.
INSTANTIATE_TEST_SUITE_P(Registration, OrderedChecks, ::testing::Range<size_t>(0, 19));

// The baseline for the ordered checks: a message there can be put down to a breaker only because
// the untouched form passes.
TEST(RegistrationChecks, ValidFormPasses) {
  const MavuRegistrationSite site = fullSite();
  EXPECT_EQ(mavuValidateRegistration(site, validValues(site), kToday), std::nullopt);
}

TEST(RegistrationChecks, NameLengthBoundsAreInclusive) {
  MavuRegistrationSite site = fullSite();
  MavuRegistrationValues v = validValues(site);
  for (int n : {2, 40}) {
    v.firstName = QString(n, u'а');
    EXPECT_EQ(mavuValidateRegistration(site, v, kToday), std::nullopt) << n;
  }
  // Hidden names switch off the length checks, so even empty names pass.
  site.namesHidden = true;
  v.firstName.clear();
  v.lastName.clear();
  EXPECT_EQ(mavuValidateRegistration(site, v, kToday), std::nullopt);
}

TEST(RegistrationChecks, PasswordRules) {
  MavuRegistrationSite site = fullSite();
  MavuRegistrationValues v = validValues(site);
  // The two lengths at the limits, 6 and 4 + 60 = 64. The second also shows that a double quote
  // counts as a special character.
  for (const QString& ok : {QString("Aa1!bc"), QString("Aa1\"") + QString(60, u'x')}) {
    v.password = v.passwordRepeat = ok;
    EXPECT_EQ(mavuValidateRegistration(site, v, kToday), std::nullopt) << ok.toStdString();
  }
  v.password = v.passwordRepeat = QString("Aa1!") + QString(61, u'x');  // 65
  EXPECT_EQ(mavuValidateRegistration(site, v, kToday).value_or(""),
            "Пароль должен содержать от 6 до 64 символов");
  v.password = v.passwordRepeat = "Aa1~bcd";  // "~" is not one of the special characters
  EXPECT_EQ(mavuValidateRegistration(site, v, kToday).value_or(""),
            "Пароль должен содержать заглавную и строчную буквы, цифру и спецсимвол");
  // With the complexity flag gone, only the length rule is left: these 11 characters have no
  // capital, digit or special sign and still pass.
  site.system.remove("password_complexity_enabled");
  v.password = v.passwordRepeat = "   spaces  ";
  EXPECT_EQ(mavuValidateRegistration(site, v, kToday), std::nullopt);
}

TEST(RegistrationChecks, AgeIsCountedToTheDay) {
  MavuRegistrationSite site = fullSite();
  MavuRegistrationValues v = validValues(site);
  // Someone born on 15 December 2008 turns 18 exactly on `kToday` and passes; born on the 16th,
  // they are one day short.
  v.birthYear = 2008;
  v.birthMonth = 12;
  v.birthDay = 15;
  EXPECT_EQ(mavuValidateRegistration(site, v, kToday), std::nullopt);
  v.birthDay = 16;
  EXPECT_EQ(mavuValidateRegistration(site, v, kToday).value_or(""),
            "Для регистрации должно быть не менее 18 лет");
  // The preset date always passes.
  v.preset(site, kToday);
  EXPECT_EQ(mavuValidateRegistration(site, v, kToday), std::nullopt);
}

TEST(RegistrationChecks, EmptyGenderListCannotPass) {
  MavuRegistrationSite site = fullSite();
  MavuRegistrationValues v = validValues(site);
  // The form still holds the gender chosen by `preset`, but an id that is no longer in the site's
  // list doesn't count. Only disabling the question lifts the check.
  site.genders.clear();
  EXPECT_EQ(mavuValidateRegistration(site, v, kToday).value_or(""), "Выберите пол");
  site.gendersDisabled = true;
  EXPECT_EQ(mavuValidateRegistration(site, v, kToday), std::nullopt);
}

TEST(RegistrationChecks, NonMandatoryCustomFieldsMayStayEmpty) {
  MavuRegistrationSite site = MavuRegistrationSite::fromServer(
      {{"genders_disabled", 1}}, {}, {},
      {field(1, "selectbox", false, {"x"}), field(2, "text", false),
       field(3, "multipleselectbox", false, {"a"})});
  MavuRegistrationValues v = validValues(site);
  // Clears everything, including the entries `validValues` adds for fields 7 to 9, so the three
  // optional fields here have no stored value at all.
  v.customTexts.clear();
  v.selectChoices.clear();
  v.multiChoices.clear();
  EXPECT_EQ(mavuValidateRegistration(site, v, kToday), std::nullopt);
}

struct UsernameCase {
  const char* name;
  bool valid;
};

class Usernames : public ::testing::TestWithParam<UsernameCase> {};

TEST_P(Usernames, AcceptsTheDocumentedForms) {
  const UsernameCase c = GetParam();
  MavuRegistrationSite site = fullSite();
  MavuRegistrationValues v = validValues(site);
  v.username = c.name;
  // Everything else in the form is valid, so any message must come from the username.
  EXPECT_EQ(!mavuValidateRegistration(site, v, kToday).has_value(), c.valid) << c.name;
}

// "  abc  " passes because the form trims the name before checking it. "ab" fails on the minimum
// of 3 characters, a rule that isn't part of the character scan.
INSTANTIATE_TEST_SUITE_P(Registration, Usernames,
                         ::testing::Values(UsernameCase{"ab", false}, UsernameCase{"a.b", true},
                                           UsernameCase{"a_b1", true}, UsernameCase{"a..b", false},
                                           UsernameCase{"_ab", false}, UsernameCase{"ab_", false},
                                           UsernameCase{"  abc  ", true},
                                           UsernameCase{"a._b", false}, UsernameCase{"абв", false},
                                           UsernameCase{"a-b", false},
                                           UsernameCase{"a b c", false}));

// The single pass accepts exactly what the documented pattern accepts.
TEST(UsernameScan, MatchesThePatternOnShortInputs) {
  const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]+([_.]?[A-Za-z0-9])*$"));
  // Holds a lowercase letter, a capital, a digit, both allowed separators and three characters
  // that must be refused. Eight characters in lengths 0 to 5 make 37,449 texts, few enough to try
  // them all.
  const QString alphabet = QStringLiteral("aZ9_. -é");
  // Every text of up to 5 characters over a small alphabet.
  std::vector<QString> texts{QString()};
  for (int length = 1; length <= 5; ++length) {
    std::vector<QString> next;
    for (const QString& t : texts) {
      // `texts` also holds the shorter ones; extending those again would add duplicates. New texts
      // are gathered in `next` because growing `texts` during the loop would invalidate its
      // iterators.
      if (t.size() != length - 1) continue;
      for (QChar c : alphabet) next.push_back(t + c);
    }
    texts.insert(texts.end(), next.begin(), next.end());
  }
  for (const QString& t : texts) {
    // Stops at the first mismatch, which is enough to show the difference without thousands of
    // repeated failures.
    ASSERT_EQ(mavuIsValidUsername(t), pattern.match(t).hasMatch()) << t.toStdString();
  }
}

TEST(UsernameScan, LongInputsAreRefusedQuickly) {
  EXPECT_TRUE(mavuIsValidUsername(QString(kMavuUsernameMaxLength, u'a')));
  EXPECT_FALSE(mavuIsValidUsername(QString(kMavuUsernameMaxLength + 1, u'a')));
  // The shape that makes a backtracking engine take exponential time.
  EXPECT_FALSE(mavuIsValidUsername(QString(50000, u'a') + u'!'));
}

struct FlagCase {
  QJsonValue value;
  bool on;
};

TEST(SiteFlags, OnlyTrueOneAndTextOneAreOn) {
  // Only true, the number 1 and the exact text "1" are on. The word "true", the number 2 and " 1"
  // with its leading space are all off.
  const FlagCase cases[] = {{true, true},          {1, true},      {"1", true}, {1.0, true},
                            {"true", false},       {false, false}, {0, false},  {2, false},
                            {QJsonValue(), false}, {" 1", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(mavuSiteFlag(c.value), c.on) << mavuSiteText(c.value).toStdString();
  }
  // A missing `registration_enabled` leaves registration open, while one that is present but null
  // closes it.
  EXPECT_TRUE(MavuRegistrationSite::fromServer({}, {}, {}, {}).registrationOpen);
  EXPECT_FALSE(
      MavuRegistrationSite::fromServer({{"registration_enabled", QJsonValue()}}, {}, {}, {})
          .registrationOpen);
}

TEST(SiteFlags, NumbersFallBackToDefaults) {
  // A whole number sent as text is accepted. Text that isn't a number and the fraction 30.5 are
  // ignored, leaving the default name lengths of 2 and 40.
  const auto site = MavuRegistrationSite::fromServer(
      {{"minimum_age", "21"}, {"name_min_length", "x"}, {"name_max_length", 30.5}}, {}, {}, {});
  EXPECT_EQ(site.minimumAge, 21);
  EXPECT_EQ(site.nameMinLength, 2);
  EXPECT_EQ(site.nameMaxLength, 40);
  // SMS activation needs activation switched on.
  EXPECT_FALSE(
      MavuRegistrationSite::fromServer({{"activation_type", "sms"}}, {}, {}, {}).smsActivation);
}

TEST(BirthDate, YearListAndDays) {
  MavuRegistrationSite site;
  // The list runs from newest to oldest. With the default minimum age of 18 it starts at 2026 - 18
  // = 2008.
  EXPECT_EQ(site.birthYears(QDate(2026, 1, 1)).first(), 2008);
  EXPECT_EQ(site.birthYears(QDate(2026, 1, 1)).last(), 1905);
  site.minimumAge = 0;
  // Even with no minimum age, the list starts nine years back, not at the current year.
  EXPECT_EQ(site.birthYears(QDate(2026, 1, 1)).first(), 2017);
  EXPECT_EQ(mavuDaysInMonth(2, 2024), 29);
  EXPECT_EQ(mavuDaysInMonth(2, 2023), 28);
  EXPECT_EQ(mavuDaysInMonth(std::nullopt, 2023), 31);
  // Without a year the answer is 31 even for April, so the day list isn't shortened until both
  // parts are known.
  EXPECT_EQ(mavuDaysInMonth(4, std::nullopt), 31);
}

TEST(Choices, LabelsAndSkippedEntries) {
  // Ids may come as text, so "2" is kept, while "x" is skipped. Group 0 appears under the fixed
  // label instead of its own title, and group 3, which has no title, gets a generic one.
  const auto site = MavuRegistrationSite::fromServer(
      {}, {QJsonObject{{"gender_id", "2"}, {"name", "Женский"}}, QJsonObject{{"gender_id", "x"}}},
      {QJsonObject{{"user_group_id", 0}, {"title", "Ноль"}}, QJsonObject{{"user_group_id", 3}},
       QJsonObject{{"user_group_id", 4}, {"title", "Группа"}}},
      {});
  EXPECT_EQ(site.genderChoices(), (QList<MavuChoice>{{2, "Женский"}}));
  EXPECT_EQ(site.accountTypeChoices(),
            (QList<MavuChoice>{{0, "Пользователь"}, {3, "Аккаунт"}, {4, "Группа"}}));
  MavuRegistrationValues v;
  v.preset(site, kToday);
  EXPECT_EQ(v.gender, 2);
  EXPECT_EQ(v.accountType, 0);
  EXPECT_EQ(v.birthYear, 2008);
}

// Reads the names from the ordered list itself; after conversion to `QJsonObject` they would come
// out sorted.
QStringList keys(const MavuOrderedFields& fields) {
  QStringList out;
  for (const auto& [key, value] : fields) out << key;
  return out;
}

TEST(Payload, FullSiteInOrder) {
  const MavuRegistrationSite site = fullSite();
  MavuRegistrationValues v = validValues(site);
  v.newsletter = true;
  v.code = "  INV  ";
  // Drops the choice made by `validValues`, then picks 2 before 0. The payload must keep the order
  // of picking, not sort it.
  v.multiChoices["7"].clear();
  v.toggleMultiChoice("7", "2");
  v.toggleMultiChoice("7", "0");
  v.customTexts["9"] = "  Тверь ";
  const MavuOrderedFields payload = mavuRegistrationPayload(site, v);
  // These eleven keys are the whole payload: the name, username, email, phone and password aren't
  // part of it.
  EXPECT_EQ(keys(payload), (QStringList{"gender", "privacy_agree", "birth_month", "birth_day",
                                        "birth_year", "invitation_code", "custom_user_group",
                                        "newsletter_agree", "fld_7", "fld_8", "fld_9"}));
  const QJsonObject o = mavuToObject(payload);
  EXPECT_EQ(o["gender"], 1);
  EXPECT_EQ(o["privacy_agree"], 1);
  EXPECT_EQ(o["birth_year"], 2008);
  EXPECT_EQ(o["invitation_code"], "INV");
  EXPECT_EQ(o["custom_user_group"], 5);
  EXPECT_EQ(o["fld_7"], (QJsonArray{"2", "0"}));
  EXPECT_EQ(o["fld_8"], "0");
  EXPECT_EQ(o["fld_9"], "Тверь");
}

TEST(Payload, MinimalSite) {
  const auto site = MavuRegistrationSite::fromServer(
      {{"genders_disabled", "1"}}, {}, {},
      {field(1, "selectbox", false, {"x"}), field(2, "text", false),
       field(3, "multipleselectbox", false, {"a"})});
  MavuRegistrationValues v;
  // A second toggle removes the choice, and the field is then sent as an empty list instead of
  // being left out.
  v.toggleMultiChoice("3", "0");
  v.toggleMultiChoice("3", "0");  // chosen and unchosen again
  const QJsonObject o = mavuToObject(mavuRegistrationPayload(site, v));
  // Gender is sent as 1 even though the site has disabled it, and an unchosen select goes out as
  // "none". Birth date, invitation, group and newsletter are absent because this site doesn't ask
  // for them.
  EXPECT_EQ(o, (QJsonObject{{"gender", 1},
                            {"privacy_agree", 1},
                            {"fld_1", "none"},
                            {"fld_2", ""},
                            {"fld_3", QJsonArray{}}}));
}

TEST(CustomFields, LabelsOptionsAndLengths) {
  // An unknown type becomes a plain line, and a missing label becomes the generic one, with " *"
  // added because the field is mandatory. Option 1 turns into text, and the length is read from
  // text.
  MavuCustomField f{QJsonObject{{"field_id", 4},
                                {"type", "other"},
                                {"mandatory", "1"},
                                {"options", QJsonArray{1, "b"}},
                                {"length", "12"},
                                {"description", "Подсказка"}}};
  EXPECT_EQ(f.id(), "4");
  EXPECT_EQ(f.kind(), MavuCustomFieldKind::line);
  EXPECT_EQ(f.displayLabel(), "Дополнительное поле *");
  EXPECT_EQ(f.options(), (QStringList{"1", "b"}));
  EXPECT_EQ(f.maxLength(), 12);
  EXPECT_EQ(f.description(), "Подсказка");
}

}  // namespace
