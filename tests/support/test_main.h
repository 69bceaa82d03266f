#pragma once
// The main of a test that may load Qt Multimedia: QTEST_MAIN, then leave without the
// library exit handlers.
//
// Qt Multimedia's PulseAudio engine is a library global that the exit handlers tear down
// while its mainloop thread may still dispatch a server reply; libpulse then aborts (in
// pa_pdispatch_run or cleanup_io_events under pa_threaded_mainloop_free, from
// __cxa_finalize), after every case has passed. By then the test object and the
// application are gone, so nothing of the test's own is left to tear down.

#include <QtTest>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define TARVEX_TEST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVEX_TEST_LEAK_CHECK 1
#endif
#endif
#ifdef TARVEX_TEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace tarvex::test {

[[noreturn]] inline void leave_test(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
#ifdef TARVEX_TEST_LEAK_CHECK
    // The leak check would run from the exit handlers skipped here.
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

}  // namespace tarvex::test

// As QTEST_MAIN (the application of the linked Qt modules), leaving through leave_test.
#define TARVEX_TEST_MAIN(TestObject)                                      \
    int main(int argc, char* argv[])                                      \
    {                                                                     \
        TARVEX_TEST_MAIN_BODY(TestObject)                                 \
    }

// The body of that main, with argc and argv in scope.
#define TARVEX_TEST_MAIN_BODY(TestObject)                                 \
    int status = 0;                                                       \
    {                                                                     \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>(); \
        QTEST_MAIN_SETUP()                                                \
        TestObject tc;                                                    \
        QTEST_SET_MAIN_SOURCE_PATH                                        \
        status = QTest::qExec(&tc, argc, argv);                           \
    }                                                                     \
    tarvex::test::leave_test(status);
