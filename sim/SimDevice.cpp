/*
 * Plays the module's end of a serial line. receive() passes bytes that arrive at the device's own
 * speed to takeByte(), which queues them in rx_ and runs the processing of the current state.
 * takeFront(), beginCommand() and send() then serve a command in that order, since each leaves
 * values the next one reads: the command's position, its wire time and the faults to apply.
 * Replies wait in out_ until takeOutput(). taken_ numbers accepted bytes across bursts, which ties
 * secret ranges found in raw input to the commands masked in the transcript.
 */
#include "sim/SimDevice.h"

#include <algorithm>
#include <cstdio>

#include "settings/Target.h"

namespace qm9::sim {

// Gives exactly nine bytes: "Ver 1.08" gains one blank, and a longer text loses what follows its
// ninth byte.
std::string NineChars(const std::string& text) {
    std::string s = text.substr(0, 9);
    s.resize(9, ' ');
    return s;
}

const char* StateName(DeviceState s) {
    switch (s) {
    case DeviceState::App: return "app";
    case DeviceState::Loader: return "loader";
    case DeviceState::Boot: return "boot";
    }
    return "?";
}

namespace {

// Hex dump for the transcript; masked bytes show as "**", long packets
// show their head and tail only.
std::string Dump(const uint8_t* p, size_t n, const std::vector<bool>& masked) {
    std::string s;
    char hex[4];
    const auto put = [&](size_t i) {
        if (i < masked.size() && masked[i]) {
            s += "** ";
        } else {
            std::snprintf(hex, sizeof hex, "%02X ", p[i]);
            s += hex;
        }
    };
    constexpr size_t kHead = 24, kTail = 2;
    // 24 + 2 + 8: up to 34 bytes are shown whole, while 35 bytes show the first 24, the last 2 and
    // the count.
    if (n <= kHead + kTail + 8) {
        for (size_t i = 0; i < n; ++i) put(i);
    } else {
        for (size_t i = 0; i < kHead; ++i) put(i);
        s += "... ";
        for (size_t i = n - kTail; i < n; ++i) put(i);
        s += '(';
        s += std::to_string(n);
        s += " bytes) ";
    }
    if (!s.empty()) s.pop_back();
    return s;
}

void FillFlash(const SimConfig& c, std::vector<uint8_t>& flash) {
    switch (c.flashFill) {
    case FlashFill::Blank: break;
    case FlashFill::Random: {
        // Each flash byte is the low eight bits of one draw, so the same seed gives the same
        // content again.
        std::mt19937_64 rng(c.flashSeed);
        for (uint8_t& b : flash) b = static_cast<uint8_t>(rng());
        break;
    }
    case FlashFill::Image:
        // The shorter of the two lengths bounds the copy; flash beyond a short image keeps the
        // content it had before.
        std::copy_n(c.flashImage.begin(), std::min(c.flashImage.size(), flash.size()), flash.begin());
        break;
    }
}

}  // namespace

// The parameter is moved from before the other members are built, so they read config_, which must
// be declared ahead of flash_ and flipRng_. A start in the loader marks the firmware as not
// intact; while that holds, powerCycle() does not come up in the firmware.
SimDevice::SimDevice(SimConfig config)
    : config_(std::move(config)),
      flash_(config_.cpuType, UserAreaStartFor(config_.romSizeIndex)),
      flipRng_(config_.faults.flipSeed) {
    FillFlash(config_, flash_.bytes());
    eeprom_.setSerial(config_.serial);
    firmwareIntact_ = config_.initialState != DeviceState::Loader;
    enterState(config_.initialState);
}

std::string SimDevice::romVersion() const {
    return NineChars(updated_ ? config_.romVersionAfter : config_.romVersionBefore);
}

void SimDevice::receive(const uint8_t* data, size_t n, uint32_t hostBps) {
    // A host speed of 0 turns the speed comparison off. A burst that begins at the wrong speed is
    // noise to its end, because within the loop speed_ can change through takeByte() alone.
    const bool logged = transcript_ && (hostBps == 0 || hostBps == speed_);
    // Has to run before the loop: it numbers the burst from the present taken_, and commands
    // completed inside the loop already look up the ranges.
    if (logged) markSecrets(data, n);
    const uint64_t takenBefore = taken_;
    size_t noise = 0;
    for (size_t i = 0; i < n; ++i) {
        if (hostBps != 0 && hostBps != speed_) {  // the speed may change within a burst
            ++noise;
            ++stats_.noiseBytes;
            ++stats_.noiseSpeeds[hostBps];
            continue;
        }
        ++stats_.speedsSeen[speed_];
        // Counted even while the device is silent, so that the numbers stay in step with the bytes
        // kept in recent_.
        ++taken_;
        if (dead_ || config_.faults.neverAnswer) continue;
        stats_.busySeconds += 10.0 / speed_;
        takeByte(data[i]);
    }
    if (logged) {
        // Keep the tail of what was taken (noise can only end a burst): a
        // code split across bursts is still found.
        constexpr size_t kKeep = 15;  // one byte short of the longest code
        recent_.insert(recent_.end(), data, data + (taken_ - takenBefore));
        if (recent_.size() > kKeep) recent_.erase(recent_.begin(), recent_.end() - kKeep);
    }
    if (noise)
        note("<- noise: " + std::to_string(noise) + " bytes at " + std::to_string(hostBps) + " bps (device at " +
             std::to_string(speed_) + " bps)");
}

void SimDevice::markSecrets(const uint8_t* data, size_t n) {
    const auto& k = config_.keys;
    if (!k.loaded) return;
    // Number of the window's first byte. With taken_ at 100 and 15 recent bytes it is 85, so a
    // 7-byte code at window position 10 with a 1-byte trailer covers 95 up to, but not including,
    // 103.
    const uint64_t base = taken_ - recent_.size();
    std::vector<uint8_t> window(recent_);
    window.insert(window.end(), data, data + n);
    // A code counts with the checksum bytes that follow it in its packet
    // (03 and the sum of a module frame, the SUM of a boot-mode packet). A
    // burst that ends in what may be the head of a code keeps that head
    // masked too: the rest may come with the next burst.
    const auto find = [&](const uint8_t* code, size_t length, size_t trailer) {
        for (size_t at = 0; at + length <= window.size(); ++at)
            if (std::equal(code, code + length, window.begin() + static_cast<std::ptrdiff_t>(at)))
                secrets_.emplace_back(base + at, base + at + length + trailer);
        // Tries the longest head first and stops at the first match, which covers the shorter ones
        // as well.
        for (size_t head = std::min(length - 1, window.size()); head > 0; --head)
            if (std::equal(code, code + head, window.end() - static_cast<std::ptrdiff_t>(head))) {
                secrets_.emplace_back(base + window.size() - head, base + window.size());
                break;
            }
    };
    find(k.ProgramModeCode.data(), k.ProgramModeCode.size(), 2);
    find(k.FirstIdCode.data(), k.FirstIdCode.size(), 1);
    find(k.SecondIdCode.data(), k.SecondIdCode.size(), 1);
    // Ranges that ended more than 4096 accepted bytes ago are dropped, which keeps the list from
    // growing through a long session.
    std::erase_if(secrets_, [&](const auto& r) { return r.second + 4096 < taken_; });
}

bool SimDevice::isSecret(uint64_t index) const {
    return std::any_of(secrets_.begin(), secrets_.end(),
                       [&](const auto& r) { return index >= r.first && index < r.second; });
}

std::vector<uint8_t> SimDevice::takeFront(size_t n) {
    // Number of the oldest queued byte, which has to be worked out before the erase below shrinks
    // rx_. n must not exceed the queue's length.
    commandStart_ = taken_ - rx_.size();
    std::vector<uint8_t> bytes(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(n));
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(n));
    return bytes;
}

std::vector<Output> SimDevice::takeOutput() {
    std::vector<Output> out;
    out.swap(out_);
    return out;
}

void SimDevice::hostOpened() {
    const auto& bytes = config_.faults.unsolicited;
    if (bytes.empty() || config_.faults.neverAnswer) return;
    note("host opened the port; unsolicited bytes follow");
    // Queued directly and not through send(), so the reply faults do not touch these bytes.
    out_.push_back({bytes, speed_, 0.02});
    stats_.bytesSent += bytes.size();
    note("-> [" + std::to_string(speed_) + "] " + Dump(bytes.data(), bytes.size(), {}));
}

void SimDevice::powerCycle() {
    dead_ = false;
    txOn_ = false;
    dropping_ = corrupting_ = false;
    out_.clear();
    ++stats_.powerCycles;
    note("power cycle");
    // A device configured to start in the boot program returns there whatever its flash holds;
    // otherwise intact firmware goes before the loader.
    if (config_.initialState == DeviceState::Boot) enterState(DeviceState::Boot);
    else if (firmwareIntact_) enterState(DeviceState::App);
    else if (loaderPresent_) enterState(DeviceState::Loader);
    else {
        dead_ = true;  // neither firmware nor loader: nothing answers
        note("no firmware and no loader: silent");
    }
}

std::string SimDevice::statsJson() const { return StatsToJson(stats_, StateName(state_)); }

void SimDevice::takeByte(uint8_t b) {
    rx_.push_back(b);
    if (state_ == DeviceState::App) appProcess();
    else bootProcess();
}

void SimDevice::beginCommand(int key, const uint8_t* bytes, size_t n, size_t maskFrom, size_t maskTo) {
    const uint64_t count = ++stats_.commands[key];
    // Counts start at 1, so an Nth of 2 hits the second command with that key, while a muted key
    // loses every reply. Both flags are worked out afresh for each command.
    dropping_ = (key == config_.faults.dropReplyKey && count == static_cast<uint64_t>(config_.faults.dropReplyNth)) ||
                key == config_.faults.muteReplyKey;
    corrupting_ = key == config_.faults.corruptReplyKey && count == static_cast<uint64_t>(config_.faults.corruptReplyNth);
    if (key == config_.faults.powerLossKey && count == static_cast<uint64_t>(config_.faults.powerLossNth)) {
        dead_ = true;
        note("fault: power lost");
    }
    // Held for send(), which adds it to the delay of the first reply and then clears it.
    pendingWire_ = n * 10.0 / speed_;
    if (!transcript_) return;
    std::vector<bool> masked(n);
    for (size_t i = 0; i < n; ++i) masked[i] = (i >= maskFrom && i < maskTo) || isSecret(commandStart_ + i);
    secretCommand_ = n > 0 && masked[0];
    note("<- [" + std::to_string(speed_) + "] " + Dump(bytes, n, masked));
}

void SimDevice::send(std::vector<uint8_t> bytes, double operationSeconds) {
    const double requestWire = pendingWire_;
    pendingWire_ = 0;
    stats_.busySeconds += operationSeconds;
    if (dropping_ || dead_) {
        ++stats_.droppedReplies;
        note("-> (reply dropped by fault)");
        return;
    }
    if (corrupting_ && !bytes.empty()) {
        corrupting_ = false;
        const SimFaults& f = config_.faults;
        // The modulo keeps a configured position inside the reply: byte 9 of a 4-byte reply
        // becomes byte 1. A negative setting draws the position at random.
        const size_t byte = f.corruptByte >= 0 ? static_cast<size_t>(f.corruptByte) % bytes.size() : flipRng_() % bytes.size();
        const unsigned bit = f.corruptBit >= 0 ? static_cast<unsigned>(f.corruptBit) : static_cast<unsigned>(flipRng_() % 8);
        bytes[byte] ^= static_cast<uint8_t>(1u << bit);
        note("fault: one bit of the reply flipped");
    }
    const double p = config_.faults.flipProbability;
    if (p > 0) {
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        for (uint8_t& b : bytes)
            if (chance(flipRng_) < p) b ^= static_cast<uint8_t>(1u << (flipRng_() % 8));
    }
    Output o{std::move(bytes), speed_, requestWire + operationSeconds};
    stats_.busySeconds += o.wireSeconds();
    stats_.bytesSent += o.bytes.size();
    // An error answer echoes its command: to a secret byte it is secret too.
    note("-> [" + std::to_string(speed_) + "] " +
         Dump(o.bytes.data(), o.bytes.size(), std::vector<bool>(secretCommand_ ? o.bytes.size() : 0, true)));
    out_.push_back(std::move(o));
}

void SimDevice::note(const std::string& line) {
    if (transcript_) transcript_(line);
}

void SimDevice::setSpeed(uint32_t bps) {
    if (bps == speed_) return;
    speed_ = bps;
    note("speed: " + std::to_string(bps) + " bps");
}

void SimDevice::enterState(DeviceState s) {
    state_ = s;
    rx_.clear();
    matched_ = false;
    zeros_ = 0;
    zeroAnswered_ = false;
    status_ = kAwaitDevice;
    lastError_ = 0;
    confirmPending_ = false;
    userBootSelected_ = false;
    note(std::string("state: ") + StateName(s));
    // Comes last so that the transcript shows the new state before its speed.
    setSpeed(s == DeviceState::App ? config_.commandBps : 19200);
}

bool SimDevice::idAccepted(const uint8_t* code) const {
    const auto& k = config_.keys;
    const bool first = std::equal(k.FirstIdCode.begin(), k.FirstIdCode.end(), code);
    const bool second = std::equal(k.SecondIdCode.begin(), k.SecondIdCode.end(), code);
    switch (config_.idAccept) {
    // The loader takes the first code and the other states the second. The caller must supply as
    // many bytes as a code has, since the comparison checks no length.
    case IdAccept::Auto: return state_ == DeviceState::Loader ? first : second;
    case IdAccept::First: return first;
    case IdAccept::Second: return second;
    case IdAccept::Both: return first || second;
    case IdAccept::None: return false;
    }
    return false;
}

}  // namespace qm9::sim
