#pragma once
// The line to one module: the byte link (a serial port unless another is
// given), the receive ring, the waits and their stopwatch, the stop flag,
// and the byte dumps in the log. It knows nothing of what the bytes mean;
// the module's command protocol (reader/) and the boot mode (boot/) are
// clients of it.

#include <atomic>
#include <cstdint>
#include <memory>

#include <QObject>
#include <QString>

#include "link/ReceiveRing.h"
#include "platform/ByteLink.h"
#include "platform/FrontEnd.h"
#include "platform/TickTimer.h"
#include "settings/UpdateSettings.h"

namespace qm9 {

// Byte ranges of a transmission that a dump shows masked ("**").
struct DumpMask {
    int begin = 0;
    int end = 0;  // exclusive; begin == end masks nothing
};

// When a log line of the link or its clients is shown.
enum class Show {
    InDebug,  // only while the debug display is on
    Always,
};

// What a transmission does with bytes still unread in the ring.
enum class Unread {
    Keep,
    Discard,  // the reply to this request starts from an empty ring
};

class ModuleLink : public QObject {
    Q_OBJECT
public:
    static constexpr int kRingSize = ReceiveRing::kSize;

    // `line` is the line to the module (the link owns it); none gives a
    // serial port. `host` and `log` are not owned and may be null.
    ModuleLink(ControllerHost* host, LogSink* log, const UpdateSettings& settings, QObject* owner = nullptr,
               std::unique_ptr<ByteLink> line = nullptr);
    ~ModuleLink() override;

    int OpenPort(const QString& port);
    // Opens `port` without telling the operator when it cannot be opened
    // (a poll for a module); the reason goes to *reason.
    bool TryOpenPort(const QString& port, QString* reason = nullptr);
    void ClosePort();
    // Sets the line's speed (any positive rate) and parity/flow from Settings.
    void ConfigurePortFromSettings();

    int SendBytes(const uint8_t* buffer, int count, Unread unread, DumpMask mask = {});
    int RxAvailable() const { return ring_.RxAvailable(); }
    uint8_t RxReadByte() { return ring_.RxReadByte(); }
    void RxFlush() { ring_.RxFlush(); }
    // Ring byte at offset i from the read position, without consuming it.
    uint8_t RxPeek(int i) const { return ring_.RxPeek(i); }
    // Puts received bytes into the ring, counting what does not fit.
    void RxDeliver(const uint8_t* bytes, int count);
    // Bytes dropped because the ring was full (more than 16383 unread).
    quint64 RxOverflowBytes() const { return overflowBytes_; }

    // Every wait of an exchange restarts and reads this stopwatch; links
    // working side by side (a station's lanes) never restart each other's.
    Stopwatch Watch;

    void AddLog(const QString& text, Show show);

    // The wait loop: test the ring, wait up to 10 ms for data on the line,
    // test the ring, test the stopwatch. The stopwatch must already run
    // (Watch.restart()).
    // Returns true when at least `count` bytes are in the ring, false when
    // `timeoutMs` passed first.
    bool WaitRing(int count, uint32_t timeoutMs);
    // When non-zero, no wait for a reply lasts longer than this (a quick
    // look for a module at a speed it may not speak).
    uint32_t ReplyWaitLimitMs = 0;
    // Waits `ms` milliseconds (the fixed waits of the sequences), reading
    // the line meanwhile; a stop cuts it short.
    void Delay(int ms);

    // Stopping at the next exchange boundary. While *Interrupt is non-zero
    // (and no InterruptGuard holds it off) nothing more is sent, every wait
    // ends at once as a time-out and fixed waits are cut short, so the
    // running sequence fails its current step and runs its closing steps.
    // The flag belongs to whoever stops the work (a signal handler, a
    // station); the link only reads it.
    const std::atomic<int>* Interrupt = nullptr;
    bool Interrupted() const { return Interrupt && interruptHold_ == 0 && Interrupt->load() != 0; }
    // Work that must not be cut in the middle (the EEPROM restore: a half
    // written set of module settings is worse than a late stop) holds the
    // interrupt off for its duration.
    class InterruptGuard {
    public:
        explicit InterruptGuard(ModuleLink& link) : link_(link) { ++link_.interruptHold_; }
        ~InterruptGuard() { --link_.interruptHold_; }
        InterruptGuard(const InterruptGuard&) = delete;
        InterruptGuard& operator=(const InterruptGuard&) = delete;

    private:
        ModuleLink& link_;
    };

    ByteLink* Line = nullptr;
    ControllerHost* Host = nullptr;
    LogSink* Log = nullptr;
    // The settings this line works with (port, speeds, target); a copy.
    UpdateSettings Settings;
    // What the log shows: debug lines, sent bytes, received bytes.
    bool ShowDebug = false;
    bool ShowSent = true;
    bool ShowReceived = true;

private:
    void bytesArrived(int count);
    void lineError(const QString& errors);

    ReceiveRing ring_;
    quint64 overflowBytes_ = 0;
    int interruptHold_ = 0;
};

// The dump format: two upper-case hex digits and a space per byte.
QString ByteDump(const uint8_t* bytes, int count, DumpMask mask = {});

}  // namespace qm9
