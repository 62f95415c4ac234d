#include "parallelmain.h"

#include "testenv.h"

#include <QMetaMethod>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace
{

// Set in each child's environment: the child runs what it was given by itself.
const char childMarker[] = "QX_TEST_IN_CHILD";

// Long enough for the slowest function under the sanitizers on a loaded machine; short
// enough that a child that hangs still ends within CTest's own limit.
const int childTimeoutMs = 300000;

// The test functions as Qt Test finds them: private slots without arguments, less the
// fixtures and the data functions.
QStringList testFunctions(const QMetaObject &testClass)
{
    const QStringList fixtures = {"initTestCase", "cleanupTestCase", "init", "cleanup"};
    QStringList functions;
    for (int i = 0; i < testClass.methodCount(); ++i) {
        const QMetaMethod method = testClass.method(i);
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
            method.parameterCount() != 0 || method.returnType() != QMetaType::Void)
            continue;
        const QString name = QString::fromLatin1(method.name());
        if (!fixtures.contains(name) && !name.endsWith("_data"))
            functions << name;
    }
    return functions;
}

bool hasDataFunction(const QMetaObject &testClass, const QString &function)
{
    return testClass.indexOfSlot(QString("%1_data()").arg(function).toLatin1().constData()) >= 0;
}

// Why a child's run counts as failed, or an empty string. Under the sanitizers a report ends
// the child with a non-zero code; its text is looked for too, in case a report came from a
// place that does not end the process.
QString failureOf(const ChildResult &result)
{
    if (!result.finished)
        return QString("did not finish within %1 s").arg(childTimeoutMs / 1000);
    if (result.crashed)
        return "crashed";
    if (result.exitCode != 0)
        return QString("failed (exit code %1)").arg(result.exitCode);
    for (const char *report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                               "SUMMARY: UndefinedBehaviorSanitizer"}) {
        if (result.output.contains(report))
            return QString("printed a sanitizer report (%1)").arg(report);
    }
    return QString();
}

} // namespace

int runTestsInChildren(const QMetaObject &testClass, ChildUnit unit)
{
    if (QCoreApplication::arguments().size() > 1 || qEnvironmentVariableIsSet(childMarker))
        return -1;

    QStringList units;
    for (const QString &function : testFunctions(testClass)) {
        const QStringList rows = unit == ChildUnit::Row && hasDataFunction(testClass, function)
                                     ? dataTags(function)
                                     : QStringList();
        if (rows.isEmpty())
            units << function;
        for (const QString &row : rows)
            units << function + ':' + row;
    }

    ChildBatch children(2 * QThread::idealThreadCount(), childTimeoutMs, childMarker);
    for (const QString &name : units)
        children.add(name, "1");
    int failed = 0;
    for (const QString &name : units) {
        const ChildResult result = children.result(name, "1");
        std::fwrite(result.output.constData(), 1, size_t(result.output.size()), stdout);
        if (!result.output.endsWith('\n'))
            std::fputc('\n', stdout);
        const QString failure = failureOf(result);
        if (!failure.isEmpty()) {
            ++failed;
            std::printf("FAIL!  : %s::%s in its own process %s\n", testClass.className(),
                        qPrintable(name), qPrintable(failure));
        }
        std::fflush(stdout);
    }
    std::printf("%d test processes of %s, %d failed\n", int(units.size()), testClass.className(),
                failed);
    return std::min(failed, 127);
}
