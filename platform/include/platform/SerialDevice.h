#pragma once
// Is a port name something a module can sit behind? Checked before anything
// is opened or written, so that a typing mistake never sends boot-mode bytes
// into a file, a folder or the operator's own terminal.

#include <QString>

namespace qm9 {

enum class SerialDeviceCheck {
    Ok,         // a serial device (or a COM name on Windows)
    Missing,    // nothing by that name: the opening reports it
    NotSerial,  // exists but is no serial port; `reason` says what it is
};

// `device` is a device path (/dev/ttyUSB0) or, on Windows, a COM name.
SerialDeviceCheck CheckSerialDevice(const QString& device, QString* reason = nullptr);

}  // namespace qm9
