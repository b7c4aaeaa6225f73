// Waiting for a dialog's answer or a page's end, also when the dialog or
// page goes without one.
#include <QtTest/QTest>
#include <QtWidgets/QDialog>

#include <gtest/gtest.h>

#include <QPointer>
#include <optional>

#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_page_stack.h"

namespace {

// An upper limit in milliseconds: qWaitFor() returns as soon as its condition holds.
constexpr int kWait = 5000;

// Starts waiting on a dialog and stores its code once it arrives. The running task keeps a pointer
// to this object, so an Answer must stay where it was made until the code is set.
struct Answer {
  std::optional<int> code;
  QCoro::Task<> task;

  explicit Answer(QDialog* dialog) {
    // The pointers are passed as parameters because those are copied into the coroutine's frame.
    // Captures would belong to the temporary lambda, which is gone after this statement while the
    // task is still suspended.
    task = [](Answer* self, QDialog* shown) -> QCoro::Task<> {
      auto waiting = mavuDialogResult(shown);
      self->code = co_await std::move(waiting);
    }(this, dialog);
  }
};

TEST(DialogResult, GivesTheCodeTheDialogClosedWith) {
  struct Case {
    bool deleteOnClose;
    int code;
  };
  for (const Case c : {Case{false, QDialog::Accepted}, Case{true, QDialog::Accepted}, Case{true, 7},
                       Case{false, QDialog::Rejected}}) {
    auto* dialog = new QDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose, c.deleteOnClose);
    QPointer<QDialog> alive(dialog);
    Answer answer(dialog);
    // Nothing here calls show(), so the wait itself has to open the dialog.
    EXPECT_TRUE(dialog->isVisible());
    dialog->done(c.code);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.code.has_value(); }, kWait));
    EXPECT_EQ(*answer.code, c.code) << c.deleteOnClose;
    // Null if the dialog already deleted itself on closing, and deleting null does nothing.
    delete alive.data();
  }
}

TEST(DialogResult, ADialogDeletedWithoutClosingIsRejected) {
  auto* dialog = new QDialog;
  Answer answer(dialog);
  delete dialog;
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.code.has_value(); }, kWait));
  EXPECT_EQ(*answer.code, QDialog::Rejected);
}

// A page closed by back, by another page's close or deleted by its owner:
// the waiting task goes on each time.
TEST(PageStackWait, EndsHoweverThePageGoes) {
  MavuPageStack stack(new QWidget);
  for (int how = 0; how < 3; ++how) {
    auto* page = new QWidget;
    bool ended = false;
    QCoro::Task<> waiting = [](MavuPageStack* pages, QWidget* shown, bool* flag) -> QCoro::Task<> {
      auto wait = pages->pushAndWait(shown);
      co_await std::move(wait);
      *flag = true;
    }(&stack, page, &ended);
    // Checks that the task is really suspended before the page goes.
    EXPECT_FALSE(ended);
    if (how == 0) stack.back();
    if (how == 1) stack.close(page);
    if (how == 2) delete page;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, kWait)) << how;
  }
}

}  // namespace
