#pragma once
// The serial component the controller owns: a thin layer over QSerialPort
// with the behaviour the protocol code relies on.
//
// - Received bytes are announced by rxChar() only while the program pumps
//   events (or inside waitForData()).
// - write() is synchronous: it returns once the bytes have left the program
//   (and, on POSIX, the driver), so a speed change never catches them.
// - Failing to set RTS/DTR (pseudo-terminals have no modem lines) does not
//   fail open().
// - A port whose device disappears reports a line error and is closed.

#include <cstdint>
#include <QObject>
#include <QString>

class QSerialPort;

namespace qm9 {

class SerialPort : public QObject {
    Q_OBJECT
public:
    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    void setPortName(const QString& name);  // a COMn name or a device path
    QString portName() const { return name_; }

    // Bit rate in bps; any positive value (custom rates included). Applies at
    // once to an open port.
    void setBaudRate(int bps);
    int baudRate() const { return baud_; }
    void setParity(int code);        // 0 none, 1 odd, 2 even, 3 mark, 4 space
    void setFlowControl(int code);   // 0 none, 1 hardware, 2 software

    // Opens the port; on failure `error` receives a readable reason.
    bool open(QString* error = nullptr);
    void close();
    bool isOpen() const;

    // Writes all bytes and waits until they have left. Returns the number of
    // bytes written (0 when closed or on error).
    int write(const uint8_t* data, int count);

    // Bytes waiting in the driver and a read of up to `max` of them.
    int bytesAvailable() const;
    int read(uint8_t* out, int max);

    // Waits up to `ms` for received data and delivers it through rxChar().
    // On a closed port it just sleeps.
    void waitForData(int ms);

    // Total bytes written / read since construction (statistics).
    quint64 bytesWritten() const { return written_; }
    quint64 bytesRead() const { return read_; }

signals:
    void rxChar(int count);
    void lineError(const QString& text);

private:
    void onReadyRead();
    void onError(int error);
    void applySettings();

    QSerialPort* port_;
    QString name_ = "COM1";
    int baud_ = 9600;
    int parity_ = 0;
    int flow_ = 0;
    quint64 written_ = 0;
    quint64 read_ = 0;
};

// The standard rate of the same number, or 9600 for any other number
// (110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600,
// 115200, 128000, 256000).
int StandardBaudRate(int bps);

}  // namespace qm9
