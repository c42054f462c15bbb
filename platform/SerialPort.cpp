#include "platform/SerialPort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QSignalBlocker>

#include "platform/PortNames.h"
#include "platform/TickTimer.h"

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif
#ifndef Q_OS_WIN
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qm9 {

namespace {
// USB serial adapters (FTDI above all) hold short replies until a latency
// timer expires, 16 ms by default: with a one-byte acknowledgement per
// block that is seconds on every update. Ask the driver for low latency;
// a driver or a pseudo-terminal that refuses is left as it is.
void requestLowLatency(qintptr handle) {
#ifdef Q_OS_LINUX
    struct serial_struct serial {};
    const int fd = static_cast<int>(handle);
    if (fd < 0 || ::ioctl(fd, TIOCGSERIAL, &serial) != 0) return;
    if (serial.flags & ASYNC_LOW_LATENCY) return;
    serial.flags |= ASYNC_LOW_LATENCY;
    (void)::ioctl(fd, TIOCSSERIAL, &serial);
#else
    (void)handle;
#endif
}

#ifndef Q_OS_WIN
// The programs that hold `device` open, as "name (pid N)", as far as /proc
// lets us see them (other users' processes only as root).
QString holdersOf(const QString& device) {
    struct stat target {};
    if (::stat(QFile::encodeName(device).constData(), &target) != 0 || !S_ISCHR(target.st_mode)) return QString();
    QStringList holders;
    const QDir proc(QStringLiteral("/proc"));
    const QString self = QString::number(::getpid());
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid == self || pid.toLongLong() <= 0) continue;
        const QDir fds(proc.filePath(pid + QStringLiteral("/fd")));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
            struct stat st {};
            if (::stat(QFile::encodeName(fd.absoluteFilePath()).constData(), &st) == 0 && S_ISCHR(st.st_mode) &&
                st.st_rdev == target.st_rdev) {
                QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
                const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                                                    : QStringLiteral("?");
                holders << QStringLiteral("%1 (pid %2)").arg(name, pid);
                break;
            }
        }
    }
    return holders.join(QStringLiteral(", "));
}
#endif

// Why a port did not open, told apart the way the operator fixes it.
QString openFailureText(const QString& device, QSerialPort::SerialPortError e, const QString& fallback) {
    switch (e) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("デバイスがありません");
    case QSerialPort::PermissionError: {
#ifndef Q_OS_WIN
        // QSerialPort takes its lock file before it looks at the device: a
        // device that is not there, tried by two programs at once, comes
        // back as refused to the second. It is still not there.
        if (!QFileInfo::exists(device)) return QStringLiteral("デバイスがありません");
        // Readable and writable for us: then another program holds it.
        if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0) {
            const QString holders = holdersOf(device);
            return holders.isEmpty() ? QStringLiteral("使用中です（ほかのプログラムが開いています）")
                                     : QStringLiteral("使用中です（%1 が開いています）").arg(holders);
        }
        return QStringLiteral("権限がありません（ユーザーを dialout グループに加え、ログインし直してください）");
#else
        (void)device;
        return QStringLiteral("アクセスが拒否されました（ほかのプログラムが使用中です）");
#endif
    }
    default:
        return fallback;
    }
}

QString errorName(QSerialPort::SerialPortError e) {
    switch (e) {
    case QSerialPort::DeviceNotFoundError: return QStringLiteral("DeviceNotFound");
    case QSerialPort::PermissionError: return QStringLiteral("Permission");
    case QSerialPort::OpenError: return QStringLiteral("Open");
    case QSerialPort::WriteError: return QStringLiteral("Write");
    case QSerialPort::ReadError: return QStringLiteral("Read");
    case QSerialPort::ResourceError: return QStringLiteral("Resource");
    case QSerialPort::UnsupportedOperationError: return QStringLiteral("UnsupportedOperation");
    case QSerialPort::TimeoutError: return QStringLiteral("Timeout");
    case QSerialPort::NotOpenError: return QStringLiteral("NotOpen");
    default: return QStringLiteral("Unknown");
    }
}
}  // namespace

int StandardBaudRate(int bps) {
    static const int rates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400,
                                19200, 38400, 56000, 57600, 115200, 128000, 256000};
    for (int r : rates)
        if (r == bps) return r;
    return 9600;
}

SerialPort::SerialPort(QObject* parent) : ByteLink(parent), port_(new QSerialPort(this)) {
    connect(port_, &QSerialPort::readyRead, this, &SerialPort::onReadyRead);
    connect(port_, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { onError(static_cast<int>(e)); });
}

SerialPort::~SerialPort() { close(); }

void SerialPort::setBaudRate(int bps) {
    ByteLink::setBaudRate(bps);
    if (port_->isOpen()) port_->setBaudRate(bps);
}

void SerialPort::setParity(int code) {
    ByteLink::setParity(code);
    applySettings();
}

void SerialPort::setFlowControl(int code) {
    ByteLink::setFlowControl(code);
    applySettings();
}

void SerialPort::applySettings() {
    if (!port_->isOpen()) return;
    static const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                   QSerialPort::EvenParity, QSerialPort::MarkParity,
                                                   QSerialPort::SpaceParity};
    const int p = parity();
    port_->setParity(p >= 0 && p <= 4 ? parities[p] : QSerialPort::NoParity);
    port_->setFlowControl(flowControl() == 1   ? QSerialPort::HardwareControl
                          : flowControl() == 2 ? QSerialPort::SoftwareControl
                                               : QSerialPort::NoFlowControl);
}

bool SerialPort::open(QString* error) {
    close();
    // One port, one owner: refused before a byte is sent.
    if (QString holder; !lock_.acquire(DevicePathOf(portName()), &holder)) {
        if (error) *error = QStringLiteral("使用中です（%1 が使っています）").arg(holder);
        return false;
    }
    port_->setPortName(DevicePathOf(portName()));
    port_->setBaudRate(baudRate());
    port_->setDataBits(QSerialPort::Data8);
    port_->setStopBits(QSerialPort::OneStop);
    bool opened;
    {
        // The error handler would clear the reason before we read it.
        const QSignalBlocker quiet(port_);
        opened = port_->open(QIODevice::ReadWrite);
    }
    if (!opened) {
        if (error) {
            *error = openFailureText(DevicePathOf(portName()), port_->error(), port_->errorString());
        }
        port_->clearError();
        return false;
    }
    applySettings();
    requestLowLatency(port_->handle());
    // Pseudo-terminals have no modem lines; a refusal here is harmless.
    port_->setRequestToSend(true);
    port_->setDataTerminalReady(true);
    port_->clearError();
    // Bytes queued before the open are not a reply to anything we send.
    port_->clear();
    return true;
}

void SerialPort::close() {
    if (port_->isOpen()) port_->close();
    port_->clearError();
}

void SerialPort::release() {
    close();
    lock_.release();
}

bool SerialPort::isOpen() const { return port_->isOpen(); }

int SerialPort::write(const uint8_t* data, int count) {
    if (!port_->isOpen() || count <= 0) return 0;
    // Allow for the wire time at the current speed plus a margin.
    const int budget = 1000 + static_cast<int>(static_cast<qint64>(count) * 10 * 1000 / (baudRate() > 0 ? baudRate() : 9600));
    const uint32_t start = TickCount();
#ifndef Q_OS_WIN
    // Straight to the descriptor, the whole packet in one write() where the
    // driver takes it: QSerialPort's write buffer would add a notifier round
    // trip through the event loop and a poll to every packet.
    const int fd = static_cast<int>(port_->handle());
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, data + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // The driver's buffer is full: wait until it takes more.
            const int left = budget - static_cast<int>(TickCount() - start);
            pollfd ready{fd, POLLOUT, 0};
            const int r = left > 0 ? ::poll(&ready, 1, left) : 0;
            if (r > 0 || (r < 0 && errno == EINTR)) continue;
            break;
        }
        // The device is gone (adapter unplugged, peer closed).
        onError(static_cast<int>(QSerialPort::WriteError));
        break;
    }
    if (port_->isOpen()) {
        while (::tcdrain(fd) < 0 && errno == EINTR) {
        }
    }
    written_ += static_cast<quint64>(done);
    return done;
#else
    const qint64 n = port_->write(reinterpret_cast<const char*>(data), count);
    if (n < 0) return 0;
    while (port_->isOpen() && port_->bytesToWrite() > 0) {
        if (!port_->waitForBytesWritten(budget)) break;
        if (static_cast<int>(TickCount() - start) > budget) break;
    }
    written_ += static_cast<quint64>(n);
    return static_cast<int>(n);
#endif
}

int SerialPort::bytesAvailable() const {
    return port_->isOpen() ? static_cast<int>(port_->bytesAvailable()) : 0;
}

int SerialPort::read(uint8_t* out, int max) {
    if (!port_->isOpen() || max <= 0) return 0;
    const qint64 n = port_->read(reinterpret_cast<char*>(out), max);
    if (n <= 0) return 0;
    read_ += static_cast<quint64>(n);
    return static_cast<int>(n);
}

void SerialPort::waitForData(int ms) {
    whileWaiting();
    if (!port_->isOpen()) {
        SleepMs(ms);
        return;
    }
    if (port_->bytesAvailable() > 0) {
        onReadyRead();
        return;
    }
    port_->waitForReadyRead(ms);
}

void SerialPort::onReadyRead() {
    const int n = bytesAvailable();
    if (n > 0) emit rxChar(n);
}

void SerialPort::onError(int code) {
    const auto e = static_cast<QSerialPort::SerialPortError>(code);
    switch (e) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:               // every idle wait raises it
    case QSerialPort::UnsupportedOperationError:  // modem lines on a pty
    case QSerialPort::NotOpenError:
        return;
    default:
        break;
    }
    emit lineError(QStringLiteral("ComError: ") + errorName(e));
    if (e == QSerialPort::ReadError || e == QSerialPort::ResourceError || e == QSerialPort::WriteError) {
        // The device is gone (adapter unplugged, peer closed); the port stays
        // "open" in Qt's eyes, so close it here.
        if (port_->isOpen()) port_->close();
    }
    port_->clearError();
}

}  // namespace qm9
