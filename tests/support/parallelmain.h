#pragma once
// Most test functions spend their time waiting (on the program's own pauses, on the
// simulator), not computing. A program whose functions are independent runs each of them in
// a child of its own, side by side, so that it takes about as long as its longest function
// instead of the sum of them. Named on the command line, a function runs in the program
// itself, as under QTEST_MAIN.

#include <QApplication>
#include <QCoreApplication>
#include <QtTest>

enum class ChildUnit {
    Function, // one child per test function
    Row,      // one child per data row, for the functions that have rows
};

// In the program's run without arguments: runs each test function of testClass (each row,
// for ChildUnit::Row) in a child, prints each child's output in their order, and gives the
// program's exit code: the number of children that failed, crashed or did not finish.
// Anything named on the command line, or a run that is itself such a child: -1, and the
// program runs its tests itself.
int runTestsInChildren(const QMetaObject &testClass, ChildUnit unit);

// As QTEST_MAIN (Application QApplication) or QTEST_GUILESS_MAIN (QCoreApplication).
#define QX_TEST_MAIN_PARALLEL_BY(TestObject, Application, unit)                                 \
    QT_BEGIN_NAMESPACE                                                                          \
    QTEST_ADD_GPU_BLACKLIST_SUPPORT_DEFS                                                        \
    QT_END_NAMESPACE                                                                            \
    int main(int argc, char *argv[])                                                            \
    {                                                                                           \
        Application app(argc, argv);                                                            \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                \
        const int inChildren = runTestsInChildren(TestObject::staticMetaObject, unit);          \
        if (inChildren >= 0)                                                                    \
            return inChildren;                                                                  \
        QTEST_DISABLE_KEYPAD_NAVIGATION                                                         \
        QTEST_ADD_GPU_BLACKLIST_SUPPORT                                                         \
        TestObject tc;                                                                          \
        QTEST_SET_MAIN_SOURCE_PATH                                                              \
        return QTest::qExec(&tc, argc, argv);                                                   \
    }

#define QX_TEST_MAIN_PARALLEL(TestObject)                                                       \
    QX_TEST_MAIN_PARALLEL_BY(TestObject, QApplication, ChildUnit::Function)
#define QX_TEST_MAIN_PARALLEL_ROWS(TestObject)                                                  \
    QX_TEST_MAIN_PARALLEL_BY(TestObject, QApplication, ChildUnit::Row)
#define QX_TEST_GUILESS_MAIN_PARALLEL(TestObject)                                               \
    QX_TEST_MAIN_PARALLEL_BY(TestObject, QCoreApplication, ChildUnit::Function)
#define QX_TEST_GUILESS_MAIN_PARALLEL_ROWS(TestObject)                                          \
    QX_TEST_MAIN_PARALLEL_BY(TestObject, QCoreApplication, ChildUnit::Row)
