#pragma once
// A scripted device: the program under test opens path() and the peer
// answers what it sends by rules. Useful for replies no well-behaved device
// gives (short, malformed, wrong status).
//
// On a real pseudo-terminal (the default) a thread of its own reads and
// answers; in process it is the far end of an in-process link
// (sim::InProcessLink) and answers each write at once.
//
// The peer sees the line speed the program set; a rule can be tied to one
// speed, so bytes sent at any other speed go unanswered, as noise would to a
// real device.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <QString>

#include "sim/InProcessLink.h"

namespace qm9::test {

using Bytes = std::vector<uint8_t>;

class ScriptedPeer : public sim::FarEnd {
public:
    enum class Line { Pty, InProcess };

    // Called with the bytes received and not yet consumed and the current
    // line speed. Returns how many bytes it consumed (0: wait for more) and
    // fills `reply` with what to send back.
    using Responder = std::function<size_t(const Bytes& pending, int speed, Bytes& reply)>;

    explicit ScriptedPeer(Line line = Line::Pty);
    ~ScriptedPeer() override;
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // The terminal's device path (/dev/pts/N); in process a name of its own.
    QString path() const { return path_; }

    // Answer `request` (matched anywhere in what arrived) with `reply`; at
    // `speed` only when speed is not 0. Rules are tried in the order added;
    // each may answer any number of times.
    void answer(const Bytes& request, const Bytes& reply, int speed = 0);
    // Replace the rules with a responder of one's own.
    void respond(Responder responder);
    // Replace the rules with an answer per module request frame
    // (02 00 command n payload 03 sum 0D), given with the line speed.
    void respondToFrames(std::function<Bytes(const Bytes& frame, int speed)> answer);

    // Everything received so far, in order.
    Bytes received() const;
    void clearReceived();

    // In process: bytes from the program at line speed `hostBps`.
    std::vector<sim::Output> receive(const uint8_t* data, size_t n, uint32_t hostBps) override;

private:
    void run();
    // Takes bytes the program sent at `speed`; returns the answer.
    Bytes take(const uint8_t* data, size_t n, int speed);

    int master_ = -1;
    int slave_ = -1;
    QString path_;
    mutable std::mutex mutex_;
    Responder responder_;
    struct Rule {
        Bytes request;
        Bytes reply;
        int speed;
    };
    std::vector<Rule> rules_;
    Bytes received_;
    Bytes pending_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A module reply frame as the program reads it: 02 00 status n payload 03 sum 0D.
Bytes ModuleReply(uint8_t status, const Bytes& payload);
// The reply to a text command: nine characters at offsets 5..13, 17 bytes.
Bytes TextReply(const char (&text)[10], uint8_t status = 0x30);

}  // namespace qm9::test
