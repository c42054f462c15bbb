/*
 * Plays the device at the far end of a line. On a pseudo-terminal the thread in run() reads and
 * writes the master side; in process, receive() does the same on the caller's thread. Both pass
 * the bytes to take(), which records them, matches them against the responder or the rules and
 * returns the reply. One mutex guards the rules, the responder and both buffers. A responder runs
 * with it held, so it must not call answer(), respond(), received() or clearReceived() on its own
 * peer.
 */
#include "tests/support/ScriptedPeer.h"

#include "tests/support/SimLink.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace qm9::test {

namespace {
// On Linux the B constants are codes, not rates, so they are translated for comparison with a
// rule's speed. A speed not listed comes back as its raw speed_t value.
int SpeedOf(speed_t s) {
    switch (s) {
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return static_cast<int>(s);
    }
}
}  // namespace

ScriptedPeer::ScriptedPeer(Line line) {
    if (line == Line::InProcess) {
        path_ = QStringLiteral("/in-process/scripted-peer");
        return;
    }
    char name[128] = {};
    // On failure path() stays empty and no thread starts. The slave stays open here for the peer's
    // lifetime, so the master sees no hang-up when the program closes its own end.
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    // Raw mode keeps the terminal from changing the bytes: otherwise it could echo them, hold them
    // until a newline or turn the 0D that ends a frame into 0A.
    struct termios t {};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
    path_ = QString::fromLocal8Bit(name);
    thread_ = std::thread([this] { run(); });
}

ScriptedPeer::~ScriptedPeer() {
    // The thread sees the flag after at most one 10 ms poll when idle. It must be joined before
    // the descriptors it uses are closed.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

void ScriptedPeer::answer(const Bytes& request, const Bytes& reply, int speed) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.push_back({request, reply, speed});
}

void ScriptedPeer::respond(Responder responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.clear();
    // take() prefers a responder to the rules, so rules added later are not consulted while one is
    // set.
    responder_ = std::move(responder);
}

void ScriptedPeer::respondToFrames(std::function<Bytes(const Bytes& frame, int speed)> answer) {
    respond([answer = std::move(answer)](const Bytes& pending, int speed, Bytes& reply) -> size_t {
        if (pending[0] != 0x02) return 1;  // resynchronise on a start byte
        if (pending.size() < 4) return 0;
        // Seven bytes surround the payload: 02 00 command n before it, 03 sum 0D after it. With n
        // = 2 the frame is 9 bytes long; until all have arrived, 0 leaves them pending.
        const size_t length = pending[3] + 7u;
        if (pending.size() < length) return 0;
        reply = answer(Bytes(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length)), speed);
        return length;
    });
}

Bytes ScriptedPeer::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void ScriptedPeer::clearReceived() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
}

void ScriptedPeer::run() {
    uint8_t chunk[4096];
    while (!stop_) {
        struct pollfd p {master_, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
        const ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n <= 0) continue;
        // The slave's line settings, as the program set them.
        struct termios t {};
        ::tcgetattr(master_, &t);
        const int speed = SpeedOf(::cfgetospeed(&t));

        const Bytes reply = take(chunk, static_cast<size_t>(n), speed);
        size_t done = 0;
        // A write may accept just part of the reply, so the rest is sent in further rounds.
        while (done < reply.size()) {
            const ssize_t w = ::write(master_, reply.data() + done, reply.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += static_cast<size_t>(w);
        }
    }
}

std::vector<sim::Output> ScriptedPeer::receive(const uint8_t* data, size_t n, uint32_t hostBps) {
    Bytes reply = take(data, n, static_cast<int>(hostBps));
    if (reply.empty()) return {};
    return {sim::Output{std::move(reply), hostBps, 0}};
}

Bytes ScriptedPeer::take(const uint8_t* chunk, size_t n, int speed) {
    Bytes reply;
    std::lock_guard<std::mutex> lock(mutex_);
    received_.insert(received_.end(), chunk, chunk + n);
    pending_.insert(pending_.end(), chunk, chunk + n);
    // Goes round until nothing more is consumed, so several requests arriving in one chunk are
    // answered together, in one reply.
    for (bool again = true; again && !pending_.empty();) {
        again = false;
        Bytes out;
        size_t used = 0;
        if (responder_) {
            used = responder_(pending_, speed, out);
        } else {
            for (const Rule& r : rules_) {
                const auto at = std::search(pending_.begin(), pending_.end(), r.request.begin(), r.request.end());
                if (at == pending_.end()) continue;
                // Bytes before the match are consumed with it: for request 05 06 in pending 00 05
                // 06, used is 1 + 2 = 3.
                used = static_cast<size_t>(at - pending_.begin()) + r.request.size();
                // At the wrong speed the request is consumed without a reply, and the break keeps
                // later rules for the same request from being tried.
                if (r.speed == 0 || r.speed == speed) out = r.reply;
                break;
            }
        }
        if (used > 0) {
            // min() guards against a responder that reports more bytes than are pending.
            pending_.erase(pending_.begin(),
                           pending_.begin() + static_cast<std::ptrdiff_t>(std::min(used, pending_.size())));
            reply.insert(reply.end(), out.begin(), out.end());
            again = true;
        }
    }
    // Unmatched bytes stay, as a request may be split over several reads, but no more than the
    // last 4096. received_ is not trimmed.
    if (pending_.size() > 4096) pending_.erase(pending_.begin(), pending_.end() - 4096);
    return reply;
}

Bytes ModuleReply(uint8_t status, const Bytes& payload) {
    // A reply is framed like a request, with the status where a request has
    // its command.
    return ModuleFrame(status, payload);
}

Bytes TextReply(const char (&text)[10], uint8_t status) {
    // 02 00 status 0A 00 text(9) 03 sum 0D: the text stands at offsets 5..13.
    Bytes payload;
    // The payload is 00 plus nine characters, so n is 10 and the frame 10 + 7 = 17 bytes. The
    // array's tenth element, the terminating NUL of a literal, is left out.
    payload.reserve(10);
    payload.push_back(0x00);
    payload.insert(payload.end(), text, text + 9);
    return ModuleReply(status, payload);
}

}  // namespace qm9::test
