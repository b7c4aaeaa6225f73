// A wait for a condition that ends the test when it never comes true.
#pragma once

#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace mavu::test {

template <typename Predicate>
void waitUntil(Predicate predicate) {
  ASSERT_TRUE(QTest::qWaitFor(predicate, 20000));
}

}  // namespace mavu::test
