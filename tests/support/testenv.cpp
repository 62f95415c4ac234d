#include "testenv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLoggingCategory>
#include <QProcess>
#include <QThread>

TempWorkDir::TempWorkDir() : m_previous(QDir::currentPath())
{
    QDir::setCurrent(m_dir.path());
}

TempWorkDir::~TempWorkDir()
{
    QDir::setCurrent(m_previous);
}

ScopedEnv::ScopedEnv(const char *name, const QByteArray &value)
    : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (m_had)
        qputenv(m_name.constData(), m_old);
    else
        qunsetenv(m_name.constData());
}

ScopedLogRules::ScopedLogRules(const QString &rules)
{
    QLoggingCategory::setFilterRules(rules);
}

ScopedLogRules::~ScopedLogRules()
{
    QLoggingCategory::setFilterRules(QString());
}

namespace
{
QStringList collectedDebugLines;
QtMessageHandler handlerBeforeDebugLines = nullptr;

void collectDebugLine(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtDebugMsg)
        collectedDebugLines << text;
    else if (handlerBeforeDebugLines)
        handlerBeforeDebugLines(type, context, text);
}
} // namespace

DebugLines::DebugLines(const QString &rules)
    : m_rules(rules), m_previous(qInstallMessageHandler(collectDebugLine))
{
    collectedDebugLines.clear();
    handlerBeforeDebugLines = m_previous;
}

DebugLines::~DebugLines()
{
    qInstallMessageHandler(m_previous);
    handlerBeforeDebugLines = nullptr;
}

const QStringList &DebugLines::lines() const
{
    return collectedDebugLines;
}

ChildResult runChild(const QString &testFunction, const QString &scenario, int timeoutMs)
{
    ChildResult result;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QX_CHILD", scenario);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {testFunction});
    if (!child.waitForStarted(10000))
        return result;
    result.finished = child.waitForFinished(timeoutMs);
    if (!result.finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    result.output = child.readAll();
    result.crashed = child.exitStatus() == QProcess::CrashExit;
    result.exitCode = child.exitCode();
    return result;
}

QString childScenario()
{
    return qEnvironmentVariable("QX_CHILD");
}

bool waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}
