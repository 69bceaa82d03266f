#pragma once
// Included by a generated unit of several test files, after every header they include
// and before the files themselves: each file's main becomes a registered entry named
// TARVEX_TEST_NAME (defined before each file), the same code as its own main would run.

#include "support/test_main.h"
#include "support/test_registry.h"

#include <QtTest>

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                            \
    [[maybe_unused]] const bool tarvex_test_registered = ::tarvex::test::register_test( \
        TARVEX_TEST_NAME, [](int argc, char* argv[]) -> int {                           \
            QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();           \
            __VA_ARGS__                                                                \
            TestObject tc;                                                             \
            QTEST_SET_MAIN_SOURCE_PATH                                                 \
            return QTest::qExec(&tc, argc, argv);                                      \
        });

#undef TARVEX_TEST_MAIN
#define TARVEX_TEST_MAIN(TestObject)                                                   \
    [[maybe_unused]] const bool tarvex_test_registered = ::tarvex::test::register_test( \
        TARVEX_TEST_NAME, [](int argc, char* argv[]) -> int { TARVEX_TEST_MAIN_BODY(TestObject) });
