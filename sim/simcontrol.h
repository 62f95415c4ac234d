#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The simulator's control channel: a FIFO that takes lines of text from whoever writes to it
// (scripts/run-demo forwards what its user types), so that what the simulated instrument sees
// at its input can change while the utility runs.
class SimControlChannel
{
public:
    SimControlChannel() = default;
    ~SimControlChannel(); // closes it, and removes the FIFO if open() made it
    SimControlChannel(const SimControlChannel &) = delete;
    SimControlChannel &operator=(const SimControlChannel &) = delete;

    // Makes the FIFO at path, or takes the one already there; false (with *error) for
    // anything else at path or a FIFO that cannot be opened.
    bool open(const QString &path, QString *error);
    int fd() const { return m_read; } // to wait on; -1 when not open

    // The complete lines received so far, without their line ends. A line longer than
    // maxLineLength comes in pieces of that length.
    QList<QByteArray> readLines();
    static constexpr int maxLineLength = 200;

private:
    QString m_path;
    bool m_made = false;
    int m_read = -1;
    int m_keepOpen = -1; // a writer of our own, so that writers may come and go
    QByteArray m_pending;
};
