// The professional sections and pages over the local gateway: the compact
// critic section with its folded review, the full page opened from its
// banner, the singer's album filter and search, and the failure labels.
#include <QtCore/QJsonArray>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include "operations_fixture.h"
#include "screens/profile/professional_profile_screen.h"
#include "screens/profile/professional_profile_state.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_text_field.h"

namespace {

const QString kProfessional = QStringLiteral("mavu/profile/professional");
constexpr int kWait = 20000;

QJsonObject review(int id, const QString& title, const QString& text) {
  return QJsonObject{
      {"id", id},       {"movie_id", QString::number(100 + id)},
      {"title", title}, {"text", text},
      {"year", 2020},   {"time", QStringLiteral("2026-11-%1T10:00:00Z").arg(10 + id)}};
}

QJsonObject track(int id, const QString& title, const QString& album) {
  return QJsonObject{
      {"id", id}, {"title", title}, {"artist", "Мария"}, {"album", album}, {"duration", "187"}};
}

class ProfessionalPages : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }

  // The compact section of one role inside a page stack, loaded.
  ProfessionalProfilePage* openSection(const QString& role, const QJsonArray& items) {
    answerDataOnce(kProfessional, QJsonObject{{"role", role}, {"items", items}});
    stack = std::make_unique<MavuPageStack>(new QWidget);
    stack->resize(520, 900);
    stack->show();
    auto* page = new ProfessionalProfilePage(
        new ProfessionalProfileState(api(), QStringLiteral("1004"), QStringLiteral("Мария"), role),
        true, {});
    stack->push(page);
    if (!QTest::qWaitFor([page] { return !page->state().loading(); }, kWait)) return nullptr;
    if (!waitShown(page, "professionalContent", 1)) return nullptr;
    return page;
  }

  template <typename T = QWidget>
  static QList<T*> shownChildren(QWidget* root, const char* name) {
    QList<T*> out;
    for (T* widget : root->findChildren<T*>(QString::fromLatin1(name))) {
      if (widget->isVisibleTo(root)) out << widget;
    }
    return out;
  }

  // A rebuilt content shows on the next turn of the event loop.
  static bool waitShown(QWidget* root, const char* name, qsizetype count) {
    return QTest::qWaitFor([&] { return shownChildren(root, name).size() == count; }, kWait);
  }

  std::unique_ptr<MavuPageStack> stack;
};

}  // namespace

TEST_F(ProfessionalPages, TheCriticSectionShowsTheLatestReviewFoldedAndOpensTheFullPage) {
  const QString longText =
      QString(QStringLiteral("Очень длинная рецензия о фильме. ")).repeated(40);
  QJsonArray items;
  for (int i = 1; i <= 5; ++i) {
    items.append(review(i, QStringLiteral("Фильм %1").arg(i), i == 1 ? longText : "Коротко"));
  }
  ProfessionalProfilePage* section = openSection(QStringLiteral("critic"), items);
  ASSERT_NE(section, nullptr);
  ASSERT_TRUE(waitShown(section, "reviewCard", 1));
  const auto cards = shownChildren(section, "reviewCard");
  EXPECT_EQ(shownChildren<QLabel>(cards.first(), "reviewTitle").first()->text(),
            QStringLiteral("Фильм 1"));
  // Three lines at this width, then the whole text and back.
  ASSERT_TRUE(QTest::qWaitFor(
      [section] { return shownChildren<QPushButton>(section, "reviewToggle").size() == 1; },
      kWait));
  auto toggles = shownChildren<QPushButton>(section, "reviewToggle");
  auto* text = shownChildren<QLabel>(section, "reviewText").first();
  EXPECT_EQ(toggles.first()->text(), QString::fromUtf8("Читать полностью"));
  EXPECT_NE(text->text(), longText.trimmed());
  toggles.first()->click();
  EXPECT_EQ(toggles.first()->text(), QString::fromUtf8("Свернуть"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return text->text() == longText; }, kWait))
      << text->text().toStdString();
  toggles.first()->click();
  EXPECT_EQ(toggles.first()->text(), QString::fromUtf8("Читать полностью"));

  // The banner opens the full page: every review, whole, and the order.
  answerDataOnce(kProfessional, QJsonObject{{"role", "critic"}, {"items", items}});
  const qsizetype calls = callCount(kProfessional);
  auto* banner = section->findChild<QWidget*>(QStringLiteral("roleBanner-critic"));
  ASSERT_NE(banner, nullptr);
  QTest::mouseClick(banner, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [this] { return stack->top() && stack->top()->objectName() == "professionalPage"; }, kWait));
  QWidget* full = stack->top();
  ASSERT_TRUE(QTest::qWaitFor([&] { return callCount(kProfessional) == calls + 1; }, kWait));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return shownChildren(full, "reviewCard").size() == 5; }, kWait));
  EXPECT_TRUE(shownChildren<QPushButton>(full, "reviewToggle").isEmpty());
  auto* order = full->findChild<QComboBox*>(QStringLiteral("reviewOrder"));
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->count(), 3);
  EXPECT_EQ(order->itemText(0), QString::fromUtf8("Сначала новые"));
}

TEST_F(ProfessionalPages, TheSingersAlbumsJoinBlankVariantsAndASearchMayMatchNothing) {
  const QJsonArray items{track(1, QStringLiteral("Первая.mp3"), QStringLiteral(" Альбом ")),
                         track(2, QStringLiteral("Вторая"), QStringLiteral("Альбом")),
                         track(3, QStringLiteral("Третья"), QString()),
                         track(4, QStringLiteral("Четвёртая"), QString())};
  ProfessionalProfilePage* section = openSection(QStringLiteral("singer"), items);
  ASSERT_NE(section, nullptr);
  // Three tracks in the section, the first featured with its label.
  ASSERT_TRUE(waitShown(section, "trackCard", 3));
  const auto cards = shownChildren(section, "trackCard");
  EXPECT_EQ(shownChildren<QLabel>(cards.first(), "trackTitle").first()->text(),
            QStringLiteral("Первая"));
  EXPECT_EQ(shownChildren<QLabel>(cards.first(), "trackLine").first()->text(),
            QString::fromUtf8("Мария · Альбом · 3:07"));

  answerDataOnce(kProfessional, QJsonObject{{"role", "singer"}, {"items", items}});
  QTest::mouseClick(section->findChild<QWidget*>(QStringLiteral("roleBanner-singer")),
                    Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [this] { return stack->top() && stack->top()->objectName() == "professionalPage"; }, kWait));
  QWidget* full = stack->top();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownChildren(full, "trackCard").size() == 4; }, kWait));
  auto* albums = full->findChild<QComboBox*>(QStringLiteral("albumFilter"));
  ASSERT_NE(albums, nullptr);
  ASSERT_EQ(albums->count(), 2);
  EXPECT_EQ(albums->itemText(0), QString::fromUtf8("Все альбомы"));
  EXPECT_EQ(albums->itemText(1), QStringLiteral("Альбом"));
  albums->setCurrentIndex(1);
  Q_EMIT albums->activated(1);
  EXPECT_TRUE(waitShown(full, "trackCard", 2));
  albums->setCurrentIndex(0);
  Q_EMIT albums->activated(0);
  EXPECT_TRUE(waitShown(full, "trackCard", 4));

  auto* search = full->findChild<MavuTextField*>(QStringLiteral("professionalSearch"));
  ASSERT_NE(search, nullptr);
  search->setText(QStringLiteral("нет такого"));
  ASSERT_TRUE(waitShown(full, "professionalNoMatch", 1));
  EXPECT_TRUE(shownChildren(full, "trackCard").isEmpty());
  search->setText(QStringLiteral("ТРЕТЬ"));
  EXPECT_TRUE(waitShown(full, "trackCard", 1));
}

TEST_F(ProfessionalPages, AFailureNamesItselfAndItsButtonLoadsAgain) {
  const struct {
    int status;
    const char* label;
  } cases[] = {{404, "Раздел недоступен · Проверить снова"},
               {503, "Не удалось загрузить · Повторить"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    answerOnce(kProfessional, QJsonObject{{"status", "error"}, {"message", QStringLiteral("нет")}},
               c.status);
    stack = std::make_unique<MavuPageStack>(new QWidget);
    stack->show();
    auto* page = new ProfessionalProfilePage(
        new ProfessionalProfileState(api(), QStringLiteral("1004"), QStringLiteral("Мария"),
                                     QStringLiteral("critic")),
        true, {});
    stack->push(page);
    ASSERT_TRUE(QTest::qWaitFor([page] { return !page->state().loading(); }, kWait));
    ASSERT_TRUE(waitShown(page, "professionalRetry", 1));
    auto retry = shownChildren<QPushButton>(page, "professionalRetry");
    EXPECT_EQ(retry.first()->text(), QString::fromUtf8(c.label));
    retry.first()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [page] { return !page->state().loading() && !page->state().error(); }, kWait));
    EXPECT_TRUE(waitShown(page, "professionalEmpty", 1));
  }
}
