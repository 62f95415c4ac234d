#pragma once
// The simulator and a serial transport opened on it as COM7 through the COM map, for the
// transport's own tests; the wire log starts empty. The replies reach the transport through
// the given line (by default the bare pseudo-terminal, which hands each reply over whole).

#include "simfixture.h"
#include "sportqx7710.h"

#include <QtTest>

#include <initializer_list>

Q_DECLARE_METATYPE(SimFault::Kind)
Q_DECLARE_METATYPE(SimLineSettings)

struct SerialLink {
    SimFixture sim;
    SPortQx7710 port;
    bool open = false;

    explicit SerialLink(const SimLineSettings &line = {}) : sim(line)
    {
        sim.server().withInstrument([](SimInstrument &instrument) {
            instrument.identity = "IDN=QX7710-FW - 1.07 2024-03-12";
            instrument.serialNumber = "QX77100042";
            instrument.aclStepMs = 50;
        });
        port.setPortSettings(sim.comPortName() + ",115200,8,N,1");
        open = sim.isValid() && port.openDevice();
        sim.server().clearLog();
    }
    void fault(const QString &command, SimFault::Kind kind, int ms = 0, int bytes = 0,
               int count = -1)
    {
        if (kind != SimFault::None)
            sim.server().setFault(command, SimFault{kind, ms, bytes, count});
    }
    QStringList commands() { return sim.server().commands(); }
};

// The columns of a fault row: kind, gap or delay, bytes, how many times.
inline void addFaultColumns()
{
    QTest::addColumn<SimFault::Kind>("kind");
    QTest::addColumn<int>("faultMs");
    QTest::addColumn<int>("faultBytes");
    QTest::addColumn<int>("faultCount");
}

inline QList<SimLineSettings> linesOf(std::initializer_list<const char *> texts)
{
    QList<SimLineSettings> lines;
    for (const char *text : texts) {
        SimLineSettings line;
        SimLineSettings::parse(QString::fromLatin1(text), &line);
        lines << line;
    }
    return lines;
}

// The lines a serial transport is tried on: the bare pseudo-terminal, an FT232R at its
// low-latency and its default latency timer, and a 16550 UART.
inline QList<SimLineSettings> serialLines()
{
    return linesOf({"pty", "ft232r:1", "ft232r:16", "16550"});
}

// FT232R latency timers a user may have set well above the default, up to the longest.
inline QList<SimLineSettings> longLatencyLines()
{
    return linesOf({"ft232r:64", "ft232r:100", "ft232r:255"});
}

// A row of a table that every line runs: the line is its first column, and its name tells
// the line.
inline QTestData &lineRow(const SimLineSettings &line, const char *name)
{
    return QTest::newRow(
               qPrintable(QStringLiteral("%1 on %2").arg(QLatin1String(name), line.describe())))
           << line;
}
