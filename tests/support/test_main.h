#pragma once
// The test classes of a folder share one executable; its first argument names the class to run, by
// the base name of the class's source file ("test_nodes"). The macros stand in for Qt Test's
// QTEST_MAIN, QTEST_GUILESS_MAIN and QTEST_APPLESS_MAIN and do what those do, in the same order.

#include <QtTest>

namespace tolvane::test {

using TestRunner = int (*)(int argc, char** argv);

// Registers a class's runner under the base name of `source_file`; always true (it initialises a
// namespace-scope constant, so registration happens before main).
bool register_test_class(const char* source_file, TestRunner run);

} // namespace tolvane::test

#define TOLVANE_TEST_RUNNER_(TestObject, ...)                                                              \
    namespace {                                                                                          \
    int run_test_class(int argc, char** argv)                                                            \
    {                                                                                                    \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                               \
        __VA_ARGS__                                                                                      \
        TestObject tc;                                                                                   \
        QTEST_SET_MAIN_SOURCE_PATH                                                                       \
        return QTest::qExec(&tc, argc, argv);                                                            \
    }                                                                                                    \
    [[maybe_unused]] const bool test_class_registered =                                                  \
        tolvane::test::register_test_class(__FILE__, run_test_class);                                    \
    }

// A QApplication, as QTEST_MAIN gives a widgets test.
#define TOLVANE_TEST_MAIN(TestObject)                                                                    \
    TOLVANE_TEST_RUNNER_(TestObject, QApplication app(argc, argv);                                       \
                         app.setAttribute(Qt::AA_Use96Dpi, true);)
// A QCoreApplication.
#define TOLVANE_TEST_GUILESS_MAIN(TestObject)                                                            \
    TOLVANE_TEST_RUNNER_(TestObject, QCoreApplication app(argc, argv);                                   \
                         app.setAttribute(Qt::AA_Use96Dpi, true);)
// No application object.
#define TOLVANE_TEST_APPLESS_MAIN(TestObject) TOLVANE_TEST_RUNNER_(TestObject)
