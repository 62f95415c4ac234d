#pragma once

#include <QString>

// How the simulator shows itself to the program, in the places where the program looks for
// an instrument.

// A COM port: the symlink <mapDir>/COM<comNumber> pointing at the pty slave. The folder is
// created when missing; an older link of that name is replaced.
bool presentAsComPort(const QString &mapDir, int comNumber, const QString &ptyPath);

// The FT232R USB bridge as Linux shows it, below root:
//   sys/devices/usb1/1-N/product                  the USB product string and "\n"
//   sys/devices/usb1/1-N/1-N:1.0/<ttyName>/       the usb-serial port
//   sys/class/tty/<ttyName>/device  ->  ../../../devices/usb1/1-N/1-N:1.0/<ttyName>
//   dev/<ttyName>                   ->  the pty slave
// with N one more than the number at the end of ttyName (1 for ttyUSB0), so that several
// bridges can sit side by side. The program reads root/sys and root/dev.
bool presentAsFt232r(const QString &root, const QString &ptyPath,
                     const QString &ttyName = QStringLiteral("ttyUSB0"),
                     const QString &product = QStringLiteral("FT232R USB UART"));
