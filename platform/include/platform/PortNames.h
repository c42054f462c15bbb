#pragma once
// Port names. The protocol's bookkeeping numbers ports ("COM3" is port 3).
// Windows keeps its COMn names. Elsewhere a port is a device path
// (/dev/ttyUSB0, a pseudo-terminal); each device path that the program meets
// gets a port number of its own for the life of the process, so a number
// always reopens the same device and log lines name the device.

#include <stdexcept>
#include <QString>

namespace qm9 {

// Raised by PortNumberOf when the tail of a COM name is not a decimal number.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The name of port `number`: the device path registered for it, otherwise
// "COM" followed by the decimal number.
QString PortNameOf(int number);

// The number of a port name. A COM name gives the decimal number formed by
// its characters from the fourth on ("COM12" -> 12) and throws
// ConversionError when that tail is not a number ("COM"). A device path
// (anything with a '/') is registered and gives its number (1..255); outside
// Windows so does a bare device name ("ttyUSB0", as /dev/ttyUSB0), and a COM
// name takes its number back from a device path registered under it.
int PortNumberOf(const QString& name);

// The device to open for a port name: on Windows the name itself; elsewhere
// a bare name that is not a COM name becomes /dev/NAME.
QString DevicePathOf(const QString& name);

// Forget every registered device path (tests).
void ResetPortTable();

}  // namespace qm9
