#pragma once
// Per-test isolation: every test program runs in a temporary working folder of its own,
// since the program writes its INI files by bare name into the working directory.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

class TempWorkDir
{
public:
    TempWorkDir();
    ~TempWorkDir();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray &value);
    ~ScopedEnv();

private:
    QByteArray m_name;
    QByteArray m_old;
    bool m_had;
};

// The program's debug lines are off unless asked for; a test that reads them turns their
// category on (rules such as "qx.wire.debug=true") for the lifetime of the object.
class ScopedLogRules
{
public:
    explicit ScopedLogRules(const QString &rules);
    ~ScopedLogRules();
};

// The debug lines that would reach the terminal while the object lives, collected in place of
// being printed; other messages go on to Qt Test. rules as for ScopedLogRules: empty means
// none, until the test sets its own (for example the start-up's).
class DebugLines
{
public:
    explicit DebugLines(const QString &rules = QString());
    ~DebugLines();
    const QStringList &lines() const;

private:
    ScopedLogRules m_rules;
    QtMessageHandler m_previous;
};

// The paths that end the process (exit codes -250, -10000, "&Exit") are run in a child:
// the test program starts itself again with one test function and QX_CHILD=<scenario>.
struct ChildResult {
    int exitCode = -1;
    bool crashed = false;
    bool finished = false;
    QByteArray output; // stdout and stderr merged
};
// In the parent: runs this test program's function testFunction with QX_CHILD=scenario.
ChildResult runChild(const QString &testFunction, const QString &scenario, int timeoutMs = 60000);
// In the child: the scenario this run was started for, or an empty string in the parent.
QString childScenario();

// In the parent: many such children run side by side, at most maxRunning at a time, each
// started as soon as a place is free. Each runs from a folder of its own holding a link to
// this program, since the program writes some files beside itself. A child never asked
// for by add() is started when its result is first asked for. The scenario reaches the child
// in the environment variable marker.
class ChildBatch
{
public:
    ChildBatch(int maxRunning, int timeoutMs, const char *marker = "QX_CHILD");
    ~ChildBatch(); // ends the children still running
    void add(const QString &testFunction, const QString &scenario);
    // Waits for the child of that scenario and gives what it did.
    ChildResult result(const QString &testFunction, const QString &scenario);

private:
    struct Child;
    void start(Child &child);
    void step(); // collects the children that ended, starts the next ones
    int m_maxRunning;
    int m_timeoutMs;
    QByteArray m_marker;
    std::vector<std::unique_ptr<Child>> m_children;
};

// The data tags of one test function of this test program, in their order (the program run
// again with -datatags).
QStringList dataTags(const QString &testFunction);

// Lets the event loop run until pred() holds or timeoutMs passes; returns pred().
bool waitUntil(const std::function<bool()> &pred, int timeoutMs);
