/*
 * Moves bytes between the module and the code that runs the exchanges. When the link signals
 * rxChar, CommX1RxChar reads it in chunks and RxDeliver puts them in the ring, so waiting code
 * looks at the ring and not at the port. An exchange starts the stopwatch, sends through SendBytes
 * and then calls WaitRing for the reply. A raised interrupt makes SendBytes refuse and ends
 * WaitRing and Delay early. Log text passes through AddLog, which drops unforced lines while
 * fDispDebugInfo is 0.
 */
#include "link/Controller.h"

#include "platform/PortNames.h"
#include "platform/SerialPort.h"
#include "settings/Target.h"
#include "platform/TickTimer.h"

namespace qm9 {

thread_local TFlashWrRXCont* FlashWrRXCont = nullptr;

QString ByteDump(const uint8_t* bytes, int count, DumpMask mask) {
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(count * 3);
    for (int i = 0; i < count; ++i) {
        // A masked byte still takes three characters, so later bytes keep their columns: 3F A2 07
        // with mask {1, 2} gives "3F ** 07 ".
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

QString TFlashWrRXCont::TextOf(const char* field, int max) {
    int n = 0;
    while (n < max && field[n] != 0) ++n;
    return QString::fromLatin1(field, n);
}

TFlashWrRXCont::TFlashWrRXCont(ControllerHost* host, LogSink* logMemo, const UpdateSettings& settings,
                               QObject* owner, std::unique_ptr<ByteLink> link)
    : QObject(owner), CommX1(link ? link.release() : new SerialPort), Host(host) {
    // As a QObject child the link is deleted by the base class destructor, after our own
    // destructor body has run, so close() there still finds it alive.
    CommX1->setParent(this);
    // 1-2: the serial component in its design-time settings; texts.
    CommX1->setPortName(QStringLiteral("COM1"));
    CommX1->setBaudRate(9600);
    LastErrorText.clear();
    LogMemo = logMemo;
    // 3: a whole copy of the settings.
    Settings = settings;
    // 4: the target description.
    SetTargetDevice(Settings.fCPUType, Settings.fROMSize);
    // 5: flags.
    ReaderReady = 0;
    RewriteMode = 0;
    fDispDebugInfo = 0;
    fDispTxInfo = 1;
    fDispRecInfo = 1;
    // 7-11: the port.
    if (Settings.Port == 0) Settings.Port = 1;
    CommX1->setPortName(PortNameOf(Settings.Port));
    CommX1->setBaudRate(StandardBaudRate(Settings.BaudRate));
    CommX1->setParity(Settings.ParityBits & 0xFF);
    // Flow control values other than 1 and 2 fall back to 0.
    CommX1->setFlowControl(Settings.FlowCont == 1 ? 1 : Settings.FlowCont == 2 ? 2 : 0);

    connect(CommX1, &ByteLink::rxChar, this, &TFlashWrRXCont::CommX1RxChar);
    connect(CommX1, &ByteLink::lineError, this, &TFlashWrRXCont::CommX1Error);
    FlashWrRXCont = this;
}

// The target description from the target table.
void TFlashWrRXCont::SetTargetDevice(int cpuType, int romSizeIndex) {
    Settings.fCPUType = cpuType;
    Settings.fROMSize = romSizeIndex;
    CrcEndAddress = kCrcEndAddress;
    // A type without a known code keeps the previous DeviceCode, and types outside 2 to 7 keep the
    // previous user area limits.
    if (auto code = DeviceCodeFor(cpuType)) DeviceCode = *code;
    if (cpuType >= 2 && cpuType <= 7) {
        UserAreaStart = UserAreaStartFor(romSizeIndex);
        UserAreaEnd = kUserAreaEnd;
    }
}

TFlashWrRXCont::~TFlashWrRXCont() {
    CommX1->close();
    // A controller created later on this thread may have taken the pointer over, so it is cleared
    // only while it still names this one.
    if (FlashWrRXCont == this) FlashWrRXCont = nullptr;
}

void TFlashWrRXCont::ConfigurePortFromSettings() {
    CommX1->setBaudRate(StandardBaudRate(Settings.BaudRate));
    CommX1->setParity(Settings.ParityBits & 0xFF);
    CommX1->setFlowControl(Settings.FlowCont == 1 ? 1 : Settings.FlowCont == 2 ? 2 : 0);
}

int TFlashWrRXCont::OpenPort(uint8_t portNumber) {
    CommX1->close();
    // Emptied after the close, so unread bytes from the previous port cannot pass for a reply from
    // the new one.
    Ring.RxWriteIndex = 0;
    Ring.RxReadIndex = 0;
    CommX1->setPortName(PortNameOf(portNumber));
    QString reason;
    if (!CommX1->open(&reason)) {
        QString text = CommX1->portName() + QStringLiteral("がオープン出来ません!!") + QStringLiteral("\n\n") +
                       QStringLiteral("  ポートを及びパラメータ設定を再確認してください。");
        if (!reason.isEmpty()) text += QStringLiteral("\n(") + reason + QStringLiteral(")");
        if (Host) Host->showMessage(text);
        return 0;
    }
    return CommX1->isOpen() ? 1 : 0;
}

void TFlashWrRXCont::ClosePort() { CommX1->close(); }

int TFlashWrRXCont::SendBytes(const uint8_t* buffer, int count, int flushFirst, DumpMask mask) {
    // The flush comes before the open and interrupt tests, so unread bytes are dropped even when
    // nothing is then sent.
    if (flushFirst) RxFlush();
    if (!CommX1->isOpen() || Interrupted()) return 0;
    const int written = CommX1->write(buffer, count);
    if (fDispTxInfo) AddLog(QStringLiteral("TX: ") + ByteDump(buffer, count, mask), 0);
    return written;
}

void TFlashWrRXCont::RxDeliver(const uint8_t* bytes, int count) {
    // Without the test a negative count would turn into a huge size_t.
    if (count > 0) RxOverflowBytes += Ring.Deliver(bytes, static_cast<size_t>(count));
}

void TFlashWrRXCont::CommX1RxChar(int count) {
    if (count <= 0) return;
    uint8_t chunk[4096];
    QString dump;
    while (count > 0) {
        const int n = CommX1->read(chunk, count < static_cast<int>(sizeof chunk) ? count : static_cast<int>(sizeof chunk));
        // A read that yields nothing ends the loop, since count would otherwise never reach zero.
        // A count of 5000 normally takes two reads, 4096 and then 904 bytes.
        if (n <= 0) break;
        count -= n;
        RxDeliver(chunk, n);
        if (fDispRecInfo && fDispDebugInfo) dump += ByteDump(chunk, n);
    }
    if (fDispRecInfo && !dump.isEmpty()) AddLog(QStringLiteral("RX: ") + dump, 0);
}

void TFlashWrRXCont::CommX1Error(const QString& errors) {
    if (fDispDebugInfo) AddLog(errors, 0);
}

void TFlashWrRXCont::AddLog(const QString& text, int force) {
    if (force == 0 && fDispDebugInfo == 0) return;
    if (!LogMemo) return;
    if (LogMemo->lineCount() >= 1000) LogMemo->clear();
    LogMemo->append(text);
}

void TFlashWrRXCont::Pump() {
    if (Host) Host->pump();
}

bool TFlashWrRXCont::WaitRing(int count, uint32_t timeoutMs) {
    for (;;) {
        Pump();
        if (RxAvailable() >= count) return true;
        if (Interrupted()) return false;
        CommX1->waitForData(10);
        if (RxAvailable() >= count) return true;
        Pump();
        if (RxAvailable() >= count) return true;
        // The time is tested last, so bytes that arrive during the final wait still count as
        // success, and even a zero timeout gets one full pass.
        if (TickTimer(1, timeoutMs)) return false;
    }
}

void TFlashWrRXCont::Delay(int ms) {
    const uint32_t start = TickCount();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
    // 32 ms.
    while (static_cast<int>(TickCount() - start) < ms && !Interrupted()) {
        Pump();
        // Measured again because Pump may have used up the rest of the time. Slices of at most 10
        // ms keep the host pumped and an interrupt noticed soon.
        const int left = ms - static_cast<int>(TickCount() - start);
        if (left <= 0) break;
        SleepMs(left < 10 ? left : 10);
    }
    Pump();
}

}  // namespace qm9
