#pragma once
// A transport wrapper for window tests: every call passes through to the real transport
// (so the simulator still sees it), unless the test has scripted the answer of that command.
// A scripted answer is given at once, without touching the wire, which keeps the paths that
// need many failed exchanges fast: a silent instrument costs the serial transport about four
// seconds per query.
//
// Commands are named as on the wire: "#?BAT*", "#?IDN*" for getIdentity, "#?S/N*" for
// getSerialNumber, "<WAKEUP>" for the wake-up burst.

#include "commands.h"
#include "iqx7710devices.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class ScriptedDevice : public IQx7710Devices
{
public:
    struct Answer {
        bool ok = true;
        QString reply;    // delivered to the caller's string (queries, identity, serial number)
        int error = -103; // the code a failure leaves, as the serial transport's time-out would
    };
    static Answer replies(const QString &reply) { return {true, reply, 0}; }
    static Answer fails(int error = -103) { return {false, QString(), error}; }

    explicit ScriptedDevice(IQx7710Devices *inner) : m_inner(inner) { syncState(); }

    // Answers for the next `times` uses of the command (-1: every use from now on), played
    // after the answers already queued for it.
    void script(const QString &command, const Answer &answer, int times = 1)
    {
        auto &queue = m_script[command];
        if (times < 0) {
            queue.standing = answer;
            queue.hasStanding = true;
            return;
        }
        for (int i = 0; i < times; ++i)
            queue.answers.append(answer);
    }
    void clearScript() { m_script.clear(); }

    // Every command the window gave, scripted or passed through, in order.
    QStringList calls;

    bool openDevice() override { return pass(m_inner->openDevice()); }
    bool closeDevice() override
    {
        calls << QStringLiteral("<CLOSE>");
        return pass(m_inner->closeDevice());
    }
    bool getIdentity(QString &identity) override
    {
        return play(qryIdn, identity, [&] { return m_inner->getIdentity(identity); });
    }
    bool getSerialNumber(QString &serialNumber) override
    {
        return play(qrySn, serialNumber, [&] { return m_inner->getSerialNumber(serialNumber); });
    }
    bool setCalFrequency(double frequency) override
    {
        return pass(m_inner->setCalFrequency(frequency));
    }
    bool setCalLevel(float level) override { return pass(m_inner->setCalLevel(level)); }
    bool setPortSettings(QString settings) override
    {
        return pass(m_inner->setPortSettings(settings));
    }
    bool setRfOutput(bool on) override { return pass(m_inner->setRfOutput(on)); }
    bool sendCommand(QString command) override
    {
        QString unused;
        return play(command, unused, [&] { return m_inner->sendCommand(command); });
    }
    bool sendCommand(QString command, quint16 waitMs) override
    {
        QString unused;
        waits << waitMs;
        return play(command, unused, [&] { return m_inner->sendCommand(command, waitMs); });
    }
    bool query(QString command, QString &reply, int expectedLength) override
    {
        const QString name = command == wakeUpCommand() ? QStringLiteral("<WAKEUP>") : command;
        lengths << expectedLength;
        return play(name, reply, [&] { return m_inner->query(command, reply, expectedLength); });
    }
    int getLastError() override { return m_inner->getLastError(); }
    QString getErrorString() override { return m_inner->getErrorString(); }
    void flushRX() override
    {
        calls << QStringLiteral("<FLUSH>");
        m_inner->flushRX();
    }
    bool readResponse(char *buffer, int retryDelayMs, int bufferSize) override
    {
        return pass(m_inner->readResponse(buffer, retryDelayMs, bufferSize));
    }

    // The expected reply lengths of the queries and the waits of sendCommand, in order.
    QList<int> lengths;
    QList<int> waits;

private:
    struct Queue {
        QList<Answer> answers;
        Answer standing;
        bool hasStanding = false;
    };

    void syncState()
    {
        connected = m_inner->connected;
        lastError = m_inner->lastError;
    }
    bool pass(bool result)
    {
        syncState();
        return result;
    }
    template <class F> bool play(const QString &command, QString &text, F passThrough)
    {
        calls << command;
        auto it = m_script.find(command);
        if (it == m_script.end() || (it->answers.isEmpty() && !it->hasStanding))
            return pass(passThrough());
        const Answer answer = it->answers.isEmpty() ? it->standing : it->answers.takeFirst();
        text = answer.reply;
        if (!answer.ok)
            m_inner->lastError = answer.error;
        return pass(answer.ok);
    }

    IQx7710Devices *m_inner;
    QMap<QString, Queue> m_script;
};
