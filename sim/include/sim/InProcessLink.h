#pragma once
// A byte link that joins a connection in the same process straight to what
// answers at the far end (the simulated module, or a scripted peer of the
// tests): no pseudo-terminal, no thread.
//
// Timing follows the pseudo-terminal server: the far end learns the speed
// the host's line is at with every write; its answers are delivered as the
// host's port would receive them, immediately, or with pacing no earlier
// than their modelled operation and wire time; what a host opening the port
// provokes arrives after its modelled delay. Answers are announced through
// rxChar() when the program pumps events or waits for data. Closing the
// link loses what was not read and what is still on its way.
//
// The link keeps time with TickCount() and waits with SleepMs(), so under a
// virtual clock (VirtualClock below) whole updates run without sleeping.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include <QTimer>

#include "platform/ByteLink.h"
#include "sim/SimDevice.h"

namespace qm9::sim {

// What answers at the far end of an in-process link.
class FarEnd {
public:
    virtual ~FarEnd() = default;
    // A host opened the port; returns what that provokes.
    virtual std::vector<Output> opened() { return {}; }
    // Bytes from the host, sent while its line ran at `hostBps`; returns the
    // answers.
    virtual std::vector<Output> receive(const uint8_t* data, size_t n, uint32_t hostBps) = 0;
    // True when answers are due no earlier than their modelled times.
    virtual bool paced() const { return false; }
    // Switched off and on; answers not yet delivered are lost.
    virtual void powerCycle() {}
};

class InProcessLink : public ByteLink {
    Q_OBJECT
public:
    // Joined to `device`, which must outlive the link.
    explicit InProcessLink(SimDevice& device, QObject* parent = nullptr);
    // Joined to `farEnd`, which must outlive the link.
    explicit InProcessLink(FarEnd& farEnd, QObject* parent = nullptr);
    ~InProcessLink() override;

    bool open(QString* error = nullptr) override;
    void close() override;
    bool isOpen() const override { return open_; }
    int write(const uint8_t* data, int count) override;
    int bytesAvailable() const override;
    int read(uint8_t* out, int max) override;
    void waitForData(int ms) override;

    // Switches the far end off and on; answers still on their way are lost.
    void powerCycle();

private:
    struct Pending {
        std::vector<uint8_t> bytes;
        double due = 0;  // milliseconds on now()'s scale
    };

    double now() const;
    void schedule(std::vector<Output> outputs, bool honourDelay);
    // Moves the answers now due into what the port has received.
    void collect() const;
    // Announces what arrived since the last announcement.
    void announce();
    void armNotifier();

    std::unique_ptr<FarEnd> ownEnd_;
    FarEnd& far_;
    bool open_ = false;
    mutable std::deque<Pending> queue_;
    mutable std::vector<uint8_t> received_;  // arrived, not yet read
    int announced_ = 0;                       // of received_, already announced
    double lineFree_ = 0;
    mutable uint32_t lastTick_ = 0;
    mutable uint64_t elapsed_ = 0;            // milliseconds since construction
    QTimer notifier_;
};

// A virtual millisecond clock for the calling process: while it exists every
// TickCount() reads it and every SleepMs() advances it instead of sleeping.
// One at a time; connections in several threads (a station's lanes) share
// it, each sleep advancing the one clock.
class VirtualClock {
public:
    VirtualClock();
    ~VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    uint32_t now() const { return now_; }
    void advance(uint32_t ms) { now_ += ms; }

private:
    std::atomic<uint32_t> now_{1000};
};

}  // namespace qm9::sim
