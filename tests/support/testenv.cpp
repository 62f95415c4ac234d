/*
 * Gives tests a private working folder, environment and log setup, and runs parts of a test
 * program in child processes of the same executable. The scoped objects save or set state in their
 * constructor and put it back in their destructor, so they must be destroyed in reverse order.
 * Children learn their scenario from an environment variable and report through exit status and
 * merged output. A batch has no thread of its own: it advances only while a caller waits for a
 * result, and that wait also runs the event loop.
 */
#include "testenv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <iterator>

#include <unistd.h>

TempWorkDir::TempWorkDir() : m_previous(QDir::currentPath())
{
    QDir::setCurrent(m_dir.path());
}

TempWorkDir::~TempWorkDir()
{
    QDir::setCurrent(m_previous);
}

// The initialisers read the old value before the body overwrites it. The separate flag is needed
// because a variable set to an empty value and one not set at all both read as an empty array, yet
// must be restored differently.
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
// Qt's message handler is a plain function without a context argument, so the collected lines and
// the handler to pass others to are kept at file level and shared by all DebugLines objects.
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
    // The shared list still holds what an earlier object collected, so each new object starts by
    // emptying it.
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

namespace
{

void startChild(QProcess &child, const QString &program, const QString &testFunction,
                const QString &scenario, const QString &marker = QStringLiteral("QX_CHILD"))
{
    // The child gets the parent's whole environment plus the marker, so variables set by a live
    // ScopedEnv reach it too.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(marker, scenario);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, {testFunction});
}

// What a child that ended (or was ended) did.
ChildResult collect(QProcess &child, bool finished)
{
    ChildResult result;
    result.finished = finished;
    result.output = child.readAll();
    result.crashed = child.exitStatus() == QProcess::CrashExit;
    result.exitCode = child.exitCode();
    return result;
}

} // namespace

ChildResult runChild(const QString &testFunction, const QString &scenario, int timeoutMs)
{
    QProcess child;
    startChild(child, QCoreApplication::applicationFilePath(), testFunction, scenario);
    // A child that does not start within ten seconds gives the default result: not finished, exit
    // code -1 and no output.
    if (!child.waitForStarted(10000))
        return ChildResult();
    const bool finished = child.waitForFinished(timeoutMs);
    if (!finished) {
        child.kill();
        // Waiting again after the kill lets the process end, so that its last output and exit
        // status can be collected; finished stays false.
        child.waitForFinished(5000);
    }
    return collect(child, finished);
}

// A child waits while process is null and done is false, runs while process is set, and has ended
// once done is true. It never goes back to an earlier state.
struct ChildBatch::Child {
    QString testFunction;
    QString scenario;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<QProcess> process; // while it runs
    QDeadlineTimer deadline;
    bool done = false;
    ChildResult result;
};

ChildBatch::ChildBatch(int maxRunning, int timeoutMs, const char *marker)
    : m_maxRunning(maxRunning), m_timeoutMs(timeoutMs), m_marker(marker)
{
}

ChildBatch::~ChildBatch()
{
    for (const std::unique_ptr<Child> &child : m_children) {
        if (child->process) {
            child->process->kill();
            child->process->waitForFinished(5000);
        }
    }
}

void ChildBatch::add(const QString &testFunction, const QString &scenario)
{
    auto child = std::make_unique<Child>();
    child->testFunction = testFunction;
    child->scenario = scenario;
    m_children.push_back(std::move(child));
}

void ChildBatch::start(Child &child)
{
    const QFileInfo program(QCoreApplication::applicationFilePath());
    child.folder = std::make_unique<QTemporaryDir>(program.path() + "/child-XXXXXX");
    const QString own = child.folder->filePath(program.fileName());
    // A hard link costs nothing and, unlike a symbolic one, is the program's folder as far
    // as the program can tell; a copy where links cannot be made.
    if (::link(QFile::encodeName(program.filePath()).constData(),
               QFile::encodeName(own).constData()) != 0)
        QFile::copy(program.filePath(), own);
    child.process = std::make_unique<QProcess>();
    startChild(*child.process, own, child.testFunction, child.scenario,
               QString::fromLatin1(m_marker));
    child.deadline = QDeadlineTimer(m_timeoutMs);
}

void ChildBatch::step()
{
    // The first pass collects ended and overdue children and counts those still running; the
    // second fills the free places in the order of adding. With a limit of 4 and one of four
    // children ended, running is 3 and one waiting child starts.
    int running = 0;
    for (const std::unique_ptr<Child> &child : m_children) {
        if (!child->process)
            continue;
        QProcess &process = *child->process;
        const bool ended = process.state() == QProcess::NotRunning;
        if (!ended && !child->deadline.hasExpired()) {
            ++running;
            continue;
        }
        if (!ended) {
            process.kill();
            process.waitForFinished(5000);
        }
        child->result = collect(process, ended && process.error() != QProcess::FailedToStart);
        if (process.error() == QProcess::FailedToStart)
            child->result.output = process.errorString().toUtf8();
        child->done = true;
        // The process object goes first, since the folder holds the program file it was running
        // and is deleted with its contents.
        child->process.reset();
        child->folder.reset();
    }
    for (const std::unique_ptr<Child> &child : m_children) {
        if (running >= m_maxRunning)
            break;
        if (!child->done && !child->process) {
            start(*child);
            ++running;
        }
    }
}

ChildResult ChildBatch::result(const QString &testFunction, const QString &scenario)
{
    auto found = std::find_if(m_children.begin(), m_children.end(), [&](const auto &child) {
        return child->testFunction == testFunction && child->scenario == scenario;
    });
    if (found == m_children.end()) {
        add(testFunction, scenario);
        found = std::prev(m_children.end());
    }
    Child &child = **found;
    // This start ignores the limit: with 4 of 4 places taken a fifth child runs, and step() starts
    // no others until the count is below 4 again.
    if (!child.done && !child.process)
        start(child); // asked for now: ahead of those still waiting
    // The child's own deadline ends it; this one only guards against a child never started.
    waitUntil([&] {
        step();
        return child.done;
    }, m_timeoutMs + 30000);
    return child.result;
}

QStringList dataTags(const QString &testFunction)
{
    QProcess lister;
    lister.start(QCoreApplication::applicationFilePath(), {"-datatags"});
    lister.waitForFinished(60000);
    // One line per row: "<test class> <function> <tag>".
    const QByteArray function = testFunction.toUtf8() + ' ';
    QStringList tags;
    for (const QByteArray &line : lister.readAllStandardOutput().split('\n')) {
        // For "TestAcl run free input" rest is "run free input", which gives the tag "free input".
        // The space at the end of function keeps "run" from matching a longer function name.
        const QByteArray rest = line.mid(line.indexOf(' ') + 1);
        if (rest.startsWith(function))
            tags << QString::fromUtf8(rest.mid(function.size()));
    }
    return tags;
}

QString childScenario()
{
    return qEnvironmentVariable("QX_CHILD");
}

bool waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // The condition is asked once more at the deadline, because it may have become true during
        // the last events or sleep.
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}
