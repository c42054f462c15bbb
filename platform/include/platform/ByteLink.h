#pragma once
// The line the connection talks over: bytes out, bytes in, at a bit rate.
// The serial port implements it over the operating system's port; other
// implementations join the connection to something in the same process.
//
// What every implementation keeps:
// - Received bytes are announced by rxChar() inside waitForData() (and, on a
//   thread that runs an event loop, when it runs); until read() takes them
//   they wait in the link, out of reach of the connection's RxFlush().
// - waitForData() first does the work set with setWhileWaiting(): a window
//   that shares its thread with the line keeps its own events going that
//   way. The line knows nothing of what that work is.
// - write() returns once the bytes have left, so a speed change never
//   catches them.
// - A line whose far end disappears reports a line error and is closed.

#include <cstdint>
#include <functional>
#include <utility>

#include <QObject>
#include <QString>

namespace qm9 {

class ByteLink : public QObject {
    Q_OBJECT
public:
    explicit ByteLink(QObject* parent = nullptr) : QObject(parent) {}
    ~ByteLink() override = default;

    // A COMn name or a device path; used at the next open().
    virtual void setPortName(const QString& name) { name_ = name; }
    QString portName() const { return name_; }

    // Bit rate in bps; any positive value (custom rates included). Applies at
    // once to an open link.
    virtual void setBaudRate(int bps) { baud_ = bps; }
    int baudRate() const { return baud_; }
    virtual void setParity(int code) { parity_ = code; }     // 0 none, 1 odd, 2 even, 3 mark, 4 space
    virtual void setFlowControl(int code) { flow_ = code; }  // 0 none, 1 hardware, 2 software
    int parity() const { return parity_; }
    int flowControl() const { return flow_; }

    // Opens the line; on failure `error` receives a readable reason.
    virtual bool open(QString* error = nullptr) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Closes the line and lets go of the port altogether: a serial port
    // keeps the port's lock (see PortLock) across close() until the link
    // opens another device, is released or goes.
    virtual void release() { close(); }

    // Writes all bytes and waits until they have left. Returns the number of
    // bytes written (0 when closed or on error).
    virtual int write(const uint8_t* data, int count) = 0;

    // Bytes received and not yet read, and a read of up to `max` of them.
    virtual int bytesAvailable() const = 0;
    virtual int read(uint8_t* out, int max) = 0;

    // Waits up to `ms` for received data and announces it through rxChar().
    // On a closed line it just sleeps.
    virtual void waitForData(int ms) = 0;

    // Work done on this thread each time the line begins a wait (none by
    // default).
    void setWhileWaiting(std::function<void()> work) { whileWaiting_ = std::move(work); }

signals:
    void rxChar(int count);
    void lineError(const QString& text);

protected:
    void whileWaiting() {
        if (whileWaiting_) whileWaiting_();
    }

private:
    std::function<void()> whileWaiting_;
    QString name_ = QStringLiteral("COM1");
    int baud_ = 9600;
    int parity_ = 0;
    int flow_ = 0;
};

}  // namespace qm9
