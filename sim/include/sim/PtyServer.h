#pragma once
// Serves a simulated module on a pseudo-terminal.
//
// start() creates the terminal in raw mode, keeps a slave descriptor of its
// own open (so the terminal outlives a host that closes and reopens the
// port) and optionally publishes the slave as a symbolic link; a thread then
// reads what the host writes, tells the device the speed the host's port is
// at, and writes the device's answers back. Nothing is written while no
// host has the port open (bytes written then would wait for the next
// opener); what is left unread when a host closes is discarded, as a real
// port would. With pacing on, each answer is delivered no earlier than the
// modelled wire and operation time allows. With an adapter latency, the
// line ends in a USB serial adapter that hands bytes to the host a buffer
// at a time: whole buffers as they fill, a part-filled one only when its
// latency timer expires after the last byte.
//
// The terminal is a socket of a fixture whose USB serial adapter stays
// plugged in: the module in it can be taken out and a fresh one put in
// while the terminal is served. An empty socket reads what the host writes
// and answers nothing.
//
// Linux only: host presence is watched with inotify on the slave device.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "sim/SimDevice.h"

namespace qm9::sim {

struct PtyOptions {
    bool publishLink = true;
    std::string linkPath;  // empty: <DefaultLinkFolder()>/qm9sim-<pid>[-<n>]
    // The adapter's latency timer (0: bytes reach the host as they come)
    // and its receive buffer (an FT232R's 64-byte USB packet less its two
    // status bytes).
    double adapterLatencySeconds = 0;
    size_t adapterBufferBytes = 62;
    // False: the socket starts empty.
    bool moduleInserted = true;
};

class PtyServer {
public:
    explicit PtyServer(SimConfig config, PtyOptions options = {});
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Creates the terminal and the link and starts serving.
    bool start(std::string* error = nullptr);
    // Stops serving, joins the thread, removes the link, closes the terminal.
    void stop();

    // The path a host opens: the link when one is published, else the slave.
    std::string path() const { return link_.empty() ? slave_ : link_; }
    std::string slavePath() const { return slave_; }
    bool hostConnected() const { return openers_.load() > 0; }

    // Runs `f` with the device while the server holds it still.
    template <typename F>
    auto withDevice(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(device_);
    }
    SimStats stats();
    std::string statsJson();
    // Switches the module off and on (SimDevice::powerCycle); answers still
    // on their way to the host are lost. Safe from any thread.
    void powerCycle();

    // Puts a fresh module into an empty socket: its own flash and EEPROM
    // and the firmware it had at start-up, as the configuration gives them.
    // False when the socket already held one (it stays as it is).
    // `commandBps`: the new module's command speed (0: the configured one).
    bool insertModule(uint32_t commandBps = 0);
    // The contacts of the module in the socket drop out for `ms`: it hears
    // nothing and answers nothing (answers on their way are lost), then it
    // powers up again with its flash and EEPROM. False when the socket was
    // empty.
    bool dropContacts(int ms);
    // Takes the module out; its answers still on their way are lost. The
    // module's flash and statistics stay readable (withDevice, stats) until
    // another is put in. False when the socket was empty.
    bool removeModule();
    bool modulePresent();

    // Transcript lines, each prefixed with the seconds since start(); the
    // sink is called on the server's thread.
    void setTranscript(std::function<void(const std::string&)> sink);

    // $XDG_RUNTIME_DIR/qm9sim, or /tmp/qm9sim-<uid> when that is unset.
    static std::string DefaultLinkFolder();

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        std::vector<uint8_t> bytes;
        Clock::time_point due;
    };

    void run();
    void onHostEvents();
    void onHostBytes();
    // Queues answers; their delays count from `arrived`, when the request
    // was read. Answers of a device since power-cycled, taken out or
    // replaced (`epoch` behind) are dropped.
    void schedule(std::vector<Output> outputs, bool honourDelay, Clock::time_point arrived, uint64_t epoch);
    // Queues one answer whose first byte goes on the line at `start`
    // and whose last is off it at `end`, through the adapter if any.
    void enqueue(std::vector<uint8_t> bytes, Clock::time_point start, Clock::time_point end);
    // Forgets queued answers when the device was power-cycled since.
    void dropAnswersOfEarlierPower();
    bool publishLink(std::string* error);
    void log(const std::string& line);

    SimDevice device_;  // the module in the socket, or the last one taken out
    PtyOptions options_;
    const bool pacing_;
    const uint32_t configuredBps_;  // the command speed of a module put in
    std::mutex mutex_;
    bool present_;  // a module is in the socket (under mutex_)
    bool dropped_ = false;  // its contacts are open until contactsBack_ (under mutex_)
    std::chrono::steady_clock::time_point contactsBack_;
    // Whether a module is there and in contact now (under mutex_); contacts
    // whose time is up close again here.
    bool inContact();
    std::function<void(const std::string&)> sink_;
    Clock::time_point started_ = Clock::now();

    int master_ = -1;
    int ownSlave_ = -1;
    int inotify_ = -1;
    int wake_ = -1;  // eventfd that ends the thread
    std::string slave_;
    std::string link_;
    std::thread thread_;
    std::atomic<int> openers_{0};
    std::atomic<uint64_t> powerEpoch_{0};  // power cycles, insertions and removals so far

    // server thread only
    std::deque<Pending> queue_;
    uint64_t queueEpoch_ = 0;  // the power cycles the queued answers belong to
    Clock::time_point lineFree_ = Clock::now();
};

}  // namespace qm9::sim
