#pragma once
// The sockets of a station's fixture for tests and benchmarks of the
// station window: each slot's adapter joined in process to a socket that a
// simulated module is put into and taken out of, and a pseudo-terminal per
// slot that gives the slot a device of its own.

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <stdlib.h>
#include <unistd.h>

#include <QString>

#include "sim/InProcessLink.h"
#include "sim/SimDevice.h"
#include "tests/support/SimLink.h"

namespace qm9::test {

// A socket of the fixture behind one slot's adapter: empty, or holding a
// module (a fresh one each time one is put in). The adapter can be
// unplugged; a socket can hold its module's answers while the test looks
// at the window (the module is then busy in the middle of its write).
class Socket : public sim::FarEnd {
public:
    void putIn(sim::SimConfig config = test::TestSimConfig()) {
        const std::lock_guard<std::mutex> lock(mutex_);
        module_ = std::make_unique<sim::SimDevice>(std::move(config));
    }
    void takeOut() {
        const std::lock_guard<std::mutex> lock(mutex_);
        module_.reset();
    }
    // Holds the module once it has `blocks` programmed, until release().
    void holdAt(uint64_t blocks) {
        const std::lock_guard<std::mutex> lock(mutex_);
        holdAt_ = blocks;
    }
    bool holding() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return holding_;
    }
    void release() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            holdAt_ = 0;
        }
        released_.notify_all();
    }
    std::atomic<bool> plugged{true};

    std::vector<sim::Output> opened() override {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!module_) return {};
        module_->hostOpened();
        return module_->takeOutput();
    }
    std::vector<sim::Output> receive(const uint8_t* data, size_t n, uint32_t hostBps) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (module_ && holdAt_ > 0 && module_->stats().blocksProgrammed >= holdAt_) {
            holding_ = true;
            released_.wait(lock, [this] { return holdAt_ == 0; });
            holding_ = false;
        }
        if (!module_) return {};
        module_->receive(data, n, hostBps);
        return module_->takeOutput();
    }
    bool paced() const override {
        const std::lock_guard<std::mutex> lock(mutex_);
        return module_ && module_->config().pacing;
    }
    void powerCycle() override {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (module_) module_->powerCycle();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::unique_ptr<sim::SimDevice> module_;
    uint64_t holdAt_ = 0;
    bool holding_ = false;
};

// The line to a socket: it does not open while the adapter is unplugged.
class SocketLink : public sim::InProcessLink {
public:
    explicit SocketLink(Socket& socket) : InProcessLink(socket), socket_(socket) {}
    bool open(QString* error) override {
        if (socket_.plugged) return InProcessLink::open(error);
        if (error) *error = QStringLiteral("no such device");
        return false;
    }

private:
    Socket& socket_;
};

// A pseudo-terminal per slot gives each slot a device of its own (the
// update checks that its port opens); the module answers through the
// socket.
class Terminal {
public:
    Terminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            path_ = QString::fromLocal8Bit(::ptsname(master_));
    }
    ~Terminal() {
        if (master_ >= 0) ::close(master_);
    }
    QString path() const { return path_; }

private:
    int master_ = -1;
    QString path_;
};

}  // namespace qm9::test
