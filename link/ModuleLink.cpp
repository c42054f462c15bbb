/*
 * Carries bytes to and from a module over a line that is picked by port name. The line's rxChar
 * signal leads to bytesArrived, which moves the data through RxDeliver into the ring that WaitRing
 * watches. Opening a port empties that ring, and SendBytes can discard what is unread before a new
 * command. Unlike a loop that pumps the host, the waits here rely on the line's own waitForData to
 * let data in. An interrupt stops sending and cuts waits short.
 */
#include "link/ModuleLink.h"

#include "platform/PortNames.h"
#include "platform/SerialPort.h"
#include "platform/TickTimer.h"

namespace qm9 {

QString ByteDump(const uint8_t* bytes, int count, DumpMask mask) {
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(count * 3);
    for (int i = 0; i < count; ++i) {
        // The mask is tested before the byte is formatted, so the value of a masked byte never
        // enters the text that goes to the log.
        if (i >= mask.begin && i < mask.end) {
            out += QLatin1String("** ");
            continue;
        }
        out += QLatin1Char(digits[bytes[i] >> 4]);
        out += QLatin1Char(digits[bytes[i] & 0x0F]);
        out += QLatin1Char(' ');
    }
    return out;
}

ModuleLink::ModuleLink(ControllerHost* host, LogSink* log, const UpdateSettings& settings, QObject* owner,
                       std::unique_ptr<ByteLink> line)
    : QObject(owner), Line(line ? line.release() : new SerialPort), Host(host), Log(log), Settings(settings) {
    // Parenting hands the released pointer to Qt's ownership. The line outlives the destructor
    // body, which closes it, and is deleted with the QObject base.
    Line->setParent(this);
    if (Settings.port.isEmpty()) Settings.port = kDefaultPortName;
    Line->setPortName(Settings.port);
    ConfigurePortFromSettings();
    connect(Line, &ByteLink::rxChar, this, &ModuleLink::bytesArrived);
    connect(Line, &ByteLink::lineError, this, &ModuleLink::lineError);
}

ModuleLink::~ModuleLink() { Line->close(); }

void ModuleLink::ConfigurePortFromSettings() {
    Line->setBaudRate(StandardBaudRate(Settings.moduleSpeed));
    Line->setParity(Settings.parity & 0xFF);
    // Only 1 and 2 are passed on as they are; other values select 0.
    Line->setFlowControl(Settings.flowControl == 1 ? 1 : Settings.flowControl == 2 ? 2 : 0);
}

bool ModuleLink::TryOpenPort(const QString& port, QString* reason) {
    Line->close();
    // With both indices at zero the ring reads as empty, so a reply wait on the new port starts
    // without leftovers from the old one.
    ring_.RxWriteIndex = 0;
    ring_.RxReadIndex = 0;
    Line->setPortName(DevicePathOf(port));
    return Line->open(reason) && Line->isOpen();
}

int ModuleLink::OpenPort(const QString& port) {
    QString reason;
    // TryOpenPort reports failure only through its result and the reason text, which suits trying
    // several ports in turn; the message to the operator is added here.
    if (!TryOpenPort(port, &reason)) {
        QString text = Line->portName() + QStringLiteral("がオープン出来ません!!") + QStringLiteral("\n\n") +
                       QStringLiteral("  ポートを及びパラメータ設定を再確認してください。");
        if (!reason.isEmpty()) text += QStringLiteral("\n(") + reason + QStringLiteral(")");
        if (Host) Host->showMessage(text);
        return 0;
    }
    return 1;
}

void ModuleLink::ClosePort() { Line->close(); }

int ModuleLink::SendBytes(const uint8_t* buffer, int count, Unread unread, DumpMask mask) {
    if (unread == Unread::Discard) RxFlush();
    if (!Line->isOpen() || Interrupted()) return 0;
    const int written = Line->write(buffer, count);
    // Logged after the write, so formatting the dump does not delay the bytes. The line shows the
    // whole buffer, whatever count the write returned.
    if (ShowSent) AddLog(QStringLiteral("TX: ") + ByteDump(buffer, count, mask), Show::InDebug);
    return written;
}

void ModuleLink::RxDeliver(const uint8_t* bytes, int count) {
    if (count > 0) overflowBytes_ += ring_.Deliver(bytes, static_cast<size_t>(count));
}

void ModuleLink::bytesArrived(int count) {
    if (count <= 0) return;
    uint8_t chunk[4096];
    QString dump;
    while (count > 0) {
        const int n = Line->read(chunk, count < static_cast<int>(sizeof chunk) ? count : static_cast<int>(sizeof chunk));
        // Stops when the line has less to give than the signal announced; otherwise the loop would
        // spin with count unchanged.
        if (n <= 0) break;
        count -= n;
        RxDeliver(chunk, n);
        if (ShowReceived && ShowDebug) dump += ByteDump(chunk, n);
    }
    if (ShowReceived && !dump.isEmpty()) AddLog(QStringLiteral("RX: ") + dump, Show::InDebug);
}

void ModuleLink::lineError(const QString& errors) {
    if (ShowDebug) AddLog(errors, Show::InDebug);
}

void ModuleLink::AddLog(const QString& text, Show show) {
    if (show == Show::InDebug && !ShowDebug) return;
    if (!Log) return;
    // Clearing at 1000 lines, before the append, keeps the log bounded over long sessions and
    // still holds the newest line.
    if (Log->lineCount() >= 1000) Log->clear();
    Log->append(text);
}

bool ModuleLink::WaitRing(int count, uint32_t timeoutMs) {
    // The limit can only shorten a wait, and 0 turns it off: with a limit of 200, a request for
    // 1000 ms becomes 200, while one for 50 ms stays 50.
    if (ReplyWaitLimitMs > 0 && ReplyWaitLimitMs < timeoutMs) timeoutMs = ReplyWaitLimitMs;
    for (;;) {
        if (RxAvailable() >= count) return true;
        if (Interrupted()) return false;
        Line->waitForData(10);
        if (RxAvailable() >= count) return true;
        // Watch is not started here, so the time counts from its last start and consecutive waits
        // without a restart share one time budget.
        if (Watch.elapsed() >= timeoutMs) return false;
    }
}

void ModuleLink::Delay(int ms) {
    // The line is read meanwhile, as during any wait: what arrives lands in
    // the ring, where the flush that follows a fixed wait reaches it.
    const uint32_t start = TickCount();
    // Subtracting unsigned ticks before the cast keeps the elapsed time correct across a counter
    // wrap.
    while (static_cast<int>(TickCount() - start) < ms && !Interrupted()) {
        // The clock may have moved since the loop test, so the remainder is checked again and
        // waitForData never gets a zero or negative time.
        const int left = ms - static_cast<int>(TickCount() - start);
        if (left <= 0) break;
        Line->waitForData(left < 10 ? left : 10);
    }
}

}  // namespace qm9
