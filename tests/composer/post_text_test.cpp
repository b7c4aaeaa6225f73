// A feed post's translatable text over the local gateway's assistant: the
// cut at 260 user-perceived characters, the translate button's presence and
// labels, the automatic translation of a text evidently in another language
// once the block is on screen (dropped and asked again when it scrolls away
// mid-request), a text already in the interface language going to the
// dialog, a same-language answer, a manual failure's notice, and the block
// in a scroll area reporting its share on screen.
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "operations_fixture.h"
#include "services/translation/mavu_translation.h"
#include "widgets/composer/mavu_post_text.h"
#include "widgets/composer/mavu_post_text_state.h"
#include "widgets/composer/mavu_visibility_watch.h"

namespace {

constexpr int kPostTextWait = 30000;
const QString kEnglish = QStringLiteral("We have this for you and your friends from the team");
const QString kRussian = QStringLiteral("Привет, как у тебя дела сегодня?");

}  // namespace

class PostTextTest : public OperationsFixture {
 protected:
  void SetUp() override {
    signInDemo();
    translation = std::make_unique<MavuTranslation>(api());
    // Polled often; a held job waits long enough to be dropped by the block.
    translation->setTranslationTiming(
        {std::chrono::milliseconds(5), std::chrono::seconds(60), std::chrono::seconds(5)});
  }
  std::unique_ptr<MavuPostTextState> make(const QString& text) {
    MavuPostTextSeams seams;
    seams.openDialog = [this](QString shown) -> QCoro::Task<void> {
      dialogs.append(shown);
      co_return;
    };
    seams.notify = [this](QString message) { notices.append(message); };
    auto state = std::make_unique<MavuPostTextState>(*translation, text, std::move(seams));
    state->setTarget(QStringLiteral("ru"));
    return state;
  }
  qsizetype calls(const QString& action) const {
    qsizetype count = 0;
    for (const MavuGatewayCall& call : gateway.callsTo(QStringLiteral("mavu/assistant")))
      count += call.body.value("action").toString() == action;
    return count;
  }

  std::unique_ptr<MavuTranslation> translation;
  QStringList dialogs;
  QStringList notices;
};

TEST_F(PostTextTest, LongTextsAreCutAtTheirCharactersAndOnlyProseOffersTranslation) {
  // A thumbs-up with a skin tone is two code points, one character.
  const QString thumb = QStringLiteral("👍🏽");
  auto longOne = make(thumb.repeated(261));
  EXPECT_TRUE(longOne->isLong());
  EXPECT_EQ(longOne->shownText(), thumb.repeated(260) + QStringLiteral("…"));
  longOne->toggleExpanded();
  EXPECT_EQ(longOne->shownText(), thumb.repeated(261));
  auto exact = make(thumb.repeated(260));
  EXPECT_FALSE(exact->isLong());
  EXPECT_EQ(exact->shownText(), thumb.repeated(260));

  struct Case {
    QString text;
    bool button;
    bool intoRussian;
    bool intoUkrainian;
  };
  const Case cases[] = {
      {QStringLiteral("https://example.org/a `код`"), false, false, false},
      {kEnglish, true, true, true},
      {kRussian, true, false, true},
      {QStringLiteral("Abc"), true, false, false},  // under four letters
      // Ukrainian with "і" but none of "єїґ" has no hint: even into Ukrainian.
      {QStringLiteral("Сьогодні ми підемо до міста"), true, true, true},
      {QStringLiteral("Що ти робиш? Їжак"), true, true, false},
  };
  for (const Case& c : cases) {
    auto state = make(c.text);
    EXPECT_EQ(state->translateShown(), c.button) << c.text.toStdString();
    EXPECT_EQ(state->canAutoTranslate(), c.intoRussian) << c.text.toStdString();
    state->setTarget(QStringLiteral("uk"));
    EXPECT_EQ(state->canAutoTranslate(), c.intoUkrainian) << c.text.toStdString();
  }
  auto russian = make(kRussian);
  EXPECT_FALSE(russian->canAutoTranslate());
  EXPECT_EQ(russian->translateLabel(), QStringLiteral("Перевести"));
}

TEST_F(PostTextTest, AForeignTextTranslatesByItselfOnceOnScreenAndAgainAfterScrollingAway) {
  auto state = make(kEnglish);
  // Under 26 % on screen nothing is scheduled.
  state->setVisibleFraction(0.25);
  EXPECT_FALSE(state->automaticPending());

  // A request still running when the block leaves the screen is dropped and
  // the translator told to stop.
  gateway.state(QStringLiteral("assistant")).insert(QStringLiteral("polls_until_ready"), 1000000);
  state->setVisibleFraction(0.3);
  EXPECT_TRUE(state->automaticPending());
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->busy(); }, kPostTextWait));
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls(QStringLiteral("ask")) == 1; }, kPostTextWait));
  state->setVisibleFraction(0);
  EXPECT_FALSE(state->busy());
  EXPECT_FALSE(state->attempted());
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls(QStringLiteral("cancel")) >= 1; }, kPostTextWait));
  EXPECT_FALSE(state->translation());

  // Back on screen it tries again and shows the translation.
  gateway.state(QStringLiteral("assistant")).insert(QStringLiteral("polls_until_ready"), 1);
  state->setVisibleFraction(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->translation().has_value(); }, kPostTextWait));
  EXPECT_EQ(state->shownText(), QStringLiteral("[Russian] ") + kEnglish);
  EXPECT_EQ(state->translateLabel(), QStringLiteral("Показать оригинал"));
  state->pressTranslate();
  EXPECT_EQ(state->shownText(), kEnglish);
  EXPECT_EQ(state->translateLabel(), QStringLiteral("Показать перевод"));
  EXPECT_TRUE(dialogs.isEmpty());
  EXPECT_TRUE(notices.isEmpty());

  // Another text starts over.
  state->setText(kRussian);
  EXPECT_FALSE(state->translation());
  EXPECT_FALSE(state->attempted());
}

TEST_F(PostTextTest, TextInTheTargetLanguageOrASameAnswerGoesToTheDialog) {
  auto russian = make(kRussian);
  russian->setVisibleFraction(1);
  EXPECT_FALSE(russian->automaticPending());
  russian->pressTranslate();
  ASSERT_EQ(dialogs, QStringList{kRussian});
  EXPECT_EQ(calls(QStringLiteral("ask")), 0);

  // The service answers with the text itself: it stays as it was, nothing
  // more happens by itself, and the manual request opens the dialog.
  gateway.state(QStringLiteral("assistant"))
      .insert(QStringLiteral("reply"), QJsonObject{{"kind", "chat"},
                                                   {"truncated", false},
                                                   {"text", QStringLiteral("  ") + kEnglish}});
  auto english = make(kEnglish);
  english->pressTranslate();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.size() == 2; }, kPostTextWait));
  EXPECT_EQ(dialogs.last(), kEnglish);
  EXPECT_TRUE(english->sameLanguage());
  EXPECT_FALSE(english->translation());
  EXPECT_EQ(english->shownText(), kEnglish);
  english->setVisibleFraction(1);
  EXPECT_FALSE(english->automaticPending());
}

TEST_F(PostTextTest, AManualFailureShowsItsNoticeAndAnAutomaticOneIsSilent) {
  gateway.setFault(QStringLiteral("mavu/assistant"), MavuGatewayFault::httpStatus(503));
  auto manual = make(kEnglish);
  manual->pressTranslate();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !manual->busy(); }, kPostTextWait));
  EXPECT_EQ(notices, QStringList{QStringLiteral("Не удалось перевести текст")});
  EXPECT_FALSE(manual->translation());

  auto automatic = make(kEnglish);
  automatic->setVisibleFraction(1);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return automatic->attempted() && !automatic->busy(); }, kPostTextWait));
  EXPECT_EQ(notices.size(), 1);
  // Attempted stays: no second automatic try for the same text and target.
  automatic->setVisibleFraction(0.5);
  EXPECT_FALSE(automatic->automaticPending());
}

TEST_F(PostTextTest, TheBlockInAScrollAreaTranslatesWhenScrolledIntoView) {
  QScrollArea area;
  area.resize(360, 300);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  auto* spacer = new QWidget;
  spacer->setFixedHeight(900);
  column->addWidget(spacer);
  const QString text = kEnglish + QStringLiteral(" and more").repeated(40);
  auto* block = new MavuPostText(make(text), *translation, area.font(), QColor(Qt::blue));
  column->addWidget(block);
  area.setWidget(content);
  area.setWidgetResizable(true);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  MavuPostTextState& state = block->state();
  EXPECT_TRUE(block->moreButton()->isVisibleTo(block));
  EXPECT_EQ(block->moreButton()->text(), QStringLiteral("Читать дальше"));
  block->moreButton()->click();
  EXPECT_EQ(block->moreButton()->text(), QStringLiteral("Свернуть"));
  EXPECT_EQ(block->textLabel()->text(), text);
  EXPECT_EQ(block->translateButton()->text(), QStringLiteral("Перевести"));
  QCoreApplication::processEvents();
  EXPECT_FALSE(state.visible());
  EXPECT_EQ(calls(QStringLiteral("ask")), 0);

  area.ensureWidgetVisible(block);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.visible(); }, kPostTextWait))
      << mavuVisibleShare(block) << " " << block->height() << " " << block->y() << " "
      << content->y() << " " << block->isVisible();
  EXPECT_GT(mavuVisibleShare(block), 0.26);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.translation().has_value(); }, kPostTextWait));
  EXPECT_EQ(block->translateButton()->text(), QStringLiteral("Показать оригинал"));
  EXPECT_TRUE(block->textLabel()->text().startsWith(QStringLiteral("[Russian] ")));
  block->translateButton()->click();
  EXPECT_EQ(block->textLabel()->text(), text);
}

// Until the pointer or the focus comes to it the text is painted from a
// layout of its own; it must take the height the selectable label takes, or
// the card would jump when the label takes over. A click or the pointer hands
// it to the label, selectable by mouse and keyboard; Tab never stops on it.
TEST_F(PostTextTest, ThePaintedTextTakesTheSelectableLabelsHeightAndHandsOverToIt) {
  QFont body = QApplication::font();
  body.setPixelSize(15);
  body.setLetterSpacing(QFont::AbsoluteSpacing, -0.15);
  const struct {
    const char* name;
    QString text;
  } cases[] = {
      {"one word", QStringLiteral("Привет")},
      {"wrapping", kEnglish.repeated(6)},
      {"lines", QStringLiteral("Первая строка\nвторая\r\nтретья\n\nпосле пустой")},
      {"one long word", QString(300, QChar(u'ж'))},
      {"right to left", QStringLiteral("مرحبا بالعالم ").repeated(12)},
  };
  for (const auto& c : cases) {
    for (const int width : {120, 333, 700}) {
      MavuPostText block(make(c.text), *translation, body, QColor(Qt::blue));
      QLabel* text = block.textLabel();
      EXPECT_EQ(text->focusPolicy(), Qt::ClickFocus) << c.name;
      EXPECT_TRUE(text->hasHeightForWidth());
      QLabel reference;
      reference.setFont(body);
      reference.setTextFormat(Qt::PlainText);
      reference.setWordWrap(true);
      reference.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      reference.setText(text->text());
      EXPECT_EQ(text->heightForWidth(width), reference.heightForWidth(width))
          << c.name << " at " << width;
    }
  }

  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* block = new MavuPostText(make(kEnglish.repeated(4)), *translation, body, Qt::blue);
  column->addWidget(block);
  window.resize(400, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QLabel* text = block->textLabel();
  const int before = text->height();
  EXPECT_FALSE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
  QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(text->textInteractionFlags(), Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  EXPECT_EQ(text->focusPolicy(), Qt::ClickFocus);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  EXPECT_EQ(text->height(), before);
  // Selected from the keyboard once it has the focus.
  text->setFocus();
  QTest::keyClick(text, Qt::Key_End, Qt::ShiftModifier);
  EXPECT_FALSE(text->selectedText().isEmpty());
}
