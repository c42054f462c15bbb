#pragma once
// The serial component the connection owns by default: the byte link over
// QSerialPort.
//
// - write() returns once the bytes have left the program and, on POSIX, the
//   driver.
// - Failing to set RTS/DTR (pseudo-terminals have no modem lines) does not
//   fail open().
// - open() takes the port's lock (PortLock) first: a port another program
//   holds is refused before anything is sent, naming the holder. The lock
//   stays across close() (the program still has the port) until another
//   device is opened, release() or the object goes.

#include <QObject>
#include <QString>

#include "platform/ByteLink.h"
#include "platform/PortLock.h"

class QSerialPort;

namespace qm9 {

class SerialPort : public ByteLink {
    Q_OBJECT
public:
    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    void setBaudRate(int bps) override;
    void setParity(int code) override;
    void setFlowControl(int code) override;

    bool open(QString* error = nullptr) override;
    void close() override;
    void release() override;
    bool isOpen() const override;
    int write(const uint8_t* data, int count) override;
    int bytesAvailable() const override;
    int read(uint8_t* out, int max) override;
    void waitForData(int ms) override;

    // Total bytes written / read since construction (statistics).
    quint64 bytesWritten() const { return written_; }
    quint64 bytesRead() const { return read_; }

private:
    void onReadyRead();
    void onError(int error);
    void applySettings();

    QSerialPort* port_;
    PortLock lock_;
    quint64 written_ = 0;
    quint64 read_ = 0;
};

// The standard rate of the same number, or 9600 for any other number
// (110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600,
// 115200, 128000, 256000).
int StandardBaudRate(int bps);

}  // namespace qm9
