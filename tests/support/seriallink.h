#pragma once
// The simulator and a serial transport opened on it as COM7 through the COM map, for the
// transport's own tests; the wire log starts empty.

#include "simfixture.h"
#include "sportqx7710.h"

#include <QtTest>

Q_DECLARE_METATYPE(SimFault::Kind)

struct SerialLink {
    SimFixture sim;
    SPortQx7710 port;
    bool open = false;

    SerialLink()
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
