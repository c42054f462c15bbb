/*
 * Joins a ByteLink to a simulated far end in the same process. A write hands its bytes to the far
 * end at once; schedule gives each answer a due time in queue_, collect moves those that are due
 * to received_, and read takes them from there. The rxChar signal comes from notifier_ when the
 * event loop runs, or from waitForData when the caller blocks. All times are milliseconds from
 * now().
 */
#include "sim/InProcessLink.h"

#include <algorithm>
#include <cmath>

#include "platform/TickTimer.h"

namespace qm9::sim {

namespace {
// The simulated module as a far end.
class DeviceEnd : public FarEnd {
public:
    explicit DeviceEnd(SimDevice& device) : device_(device) {}
    std::vector<Output> opened() override {
        device_.hostOpened();
        return device_.takeOutput();
    }
    std::vector<Output> receive(const uint8_t* data, size_t n, uint32_t hostBps) override {
        device_.receive(data, n, hostBps);
        return device_.takeOutput();
    }
    bool paced() const override { return device_.config().pacing; }
    void powerCycle() override { device_.powerCycle(); }

private:
    SimDevice& device_;
};
}  // namespace

// far_ refers to the object ownEnd_ holds, so ownEnd_ must be initialised first. The device itself
// is only referenced and must outlive the link.
InProcessLink::InProcessLink(SimDevice& device, QObject* parent)
    : ByteLink(parent), ownEnd_(std::make_unique<DeviceEnd>(device)), far_(*ownEnd_) {
    armNotifier();
}

InProcessLink::InProcessLink(FarEnd& farEnd, QObject* parent) : ByteLink(parent), far_(farEnd) { armNotifier(); }

InProcessLink::~InProcessLink() = default;

void InProcessLink::armNotifier() {
    lastTick_ = TickCount();
    notifier_.setSingleShot(true);
    connect(&notifier_, &QTimer::timeout, this, [this] {
        collect();
        announce();
        // The timer is single-shot, so it is set again for the next answer. Rounding up keeps it
        // from firing early: 0.4 ms left becomes 1.
        if (!queue_.empty()) {
            const double wait = queue_.front().due - now();
            notifier_.start(wait > 0 ? static_cast<int>(std::ceil(wait)) : 0);
        }
    });
}

double InProcessLink::now() const {
    const uint32_t tick = TickCount();
    // The unsigned difference survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    elapsed_ += static_cast<uint32_t>(tick - lastTick_);
    lastTick_ = tick;
    return static_cast<double>(elapsed_);
}

bool InProcessLink::open(QString*) {
    close();
    // Must come before schedule, which drops everything while the link is closed.
    open_ = true;
    schedule(far_.opened(), true);
    return true;
}

void InProcessLink::close() {
    open_ = false;
    queue_.clear();
    received_.clear();
    announced_ = 0;
    notifier_.stop();
}

int InProcessLink::write(const uint8_t* data, int count) {
    if (!open_ || count <= 0) return 0;
    // The far end has handled the bytes before write returns. Without pacing its answer is due at
    // once, since the delay is honoured only for what opening sends.
    schedule(far_.receive(data, static_cast<size_t>(count), static_cast<uint32_t>(baudRate())), false);
    return count;
}

void InProcessLink::schedule(std::vector<Output> outputs, bool honourDelay) {
    if (!open_) return;
    const double arrived = now();
    const bool pacing = far_.paced();
    for (Output& o : outputs) {
        double due = arrived;
        if (pacing) {
            // The answer starts after the request's wire time and the
            // operation, once the line is free, and is delivered whole.
            const double start = std::max(arrived + o.delaySeconds * 1000.0, lineFree_);
            // With arrival at 100, a delay of 20 ms and 10 ms on the wire, the first answer is due
            // at 130. A second one without delay starts at 130, not 100.
            due = start + o.wireSeconds() * 1000.0;
            lineFree_ = due;
        } else if (honourDelay) {
            due = arrived + o.delaySeconds * 1000.0;
        }
        // Due times never fall along the queue; collect depends on this, as it stops at the first
        // answer that is not due.
        if (!queue_.empty()) due = std::max(due, queue_.back().due);
        queue_.push_back({std::move(o.bytes), due});
    }
    // A running timer already aims at the front, and new answers join at the back, so it needs no
    // restart.
    if (!queue_.empty() && !notifier_.isActive()) {
        const double wait = queue_.front().due - arrived;
        notifier_.start(wait > 0 ? static_cast<int>(std::ceil(wait)) : 0);
    }
}

void InProcessLink::collect() const {
    if (queue_.empty()) return;
    const double t = now();
    while (!queue_.empty() && queue_.front().due <= t) {
        received_.insert(received_.end(), queue_.front().bytes.begin(), queue_.front().bytes.end());
        queue_.pop_front();
    }
}

void InProcessLink::announce() {
    // rxChar carries all the bytes waiting, not just the new ones. read lowers announced_ by what
    // it took: 5 announced, 3 read and 4 arriving makes 6 against 2, and 6 is sent.
    if (static_cast<int>(received_.size()) > announced_) {
        announced_ = static_cast<int>(received_.size());
        emit rxChar(announced_);
    }
}

int InProcessLink::bytesAvailable() const {
    if (!open_) return 0;
    collect();
    return static_cast<int>(received_.size());
}

int InProcessLink::read(uint8_t* out, int max) {
    if (!open_ || max <= 0) return 0;
    collect();
    const int n = std::min(max, static_cast<int>(received_.size()));
    std::copy_n(received_.begin(), n, out);
    received_.erase(received_.begin(), received_.begin() + n);
    announced_ = std::max(0, announced_ - n);
    return n;
}

void InProcessLink::waitForData(int ms) {
    whileWaiting();
    if (!open_) {
        // Sleeping the full time keeps a caller that polls a closed link from spinning.
        SleepMs(ms);
        return;
    }
    if (bytesAvailable() == 0) {
        // Until the next answer is due, at most `ms`.
        int wait = ms;
        if (!queue_.empty()) {
            const double left = queue_.front().due - now();
            wait = std::min(ms, left > 0 ? static_cast<int>(std::ceil(left)) : 0);
        }
        SleepMs(wait);
        if (bytesAvailable() == 0) return;
    }
    // Noted here so that the timer does not announce the same bytes again.
    announced_ = static_cast<int>(received_.size());
    emit rxChar(announced_);
}

// Answers not yet due are lost, but bytes already in received_ can still be read.
void InProcessLink::powerCycle() {
    far_.powerCycle();
    queue_.clear();
    notifier_.stop();
}

// Time moves only through sleeps: SleepMs(500) adds 500 to now_, which is what brings queued
// answers due in waitForData.
VirtualClock::VirtualClock() {
    SetTickSource([this] { return now_.load(); });
    SetSleepHook([this](int ms) { now_ += static_cast<uint32_t>(ms); });
}

VirtualClock::~VirtualClock() {
    // Both callbacks hold a pointer to this object, so they must be gone before it is.
    SetSleepHook(nullptr);
    SetTickSource(nullptr);
}

}  // namespace qm9::sim
