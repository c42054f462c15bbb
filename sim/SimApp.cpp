// The module firmware's framed command protocol.
//
// Request: 02 00 cmd n payload(n) 03 sum 0D, sum = bytes 0..4+n mod 256.
// Reply:   02 cmd status n payload(n) 03 sum 0D, the same rule; status 0x30
// accepted, 0x31 unknown command, 0x32 bad parameter, 0x33 refused.
// A frame that breaks the framing or the checksum gets no answer.

#include <algorithm>

#include "sim/SimDevice.h"

namespace qm9::sim {

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kCr = 0x0D;
constexpr uint8_t kSet = 0x4E, kRead = 0x4F;
constexpr uint8_t kOk = 0x30, kUnknown = 0x31, kBadParameter = 0x32, kRefused = 0x33;

uint8_t FrameSum(const uint8_t* p, size_t n) {
    unsigned s = 0;
    for (size_t i = 0; i < n; ++i) s += p[i];
    return static_cast<uint8_t>(s);
}

}  // namespace

void SimDevice::appProcess() {
    while (!rx_.empty()) {
        // Resynchronise on a start byte; a frame opens 02 00 4E or 02 00 4F.
        const bool badStart = rx_[0] != kStx || (rx_.size() > 1 && rx_[1] != 0x00) ||
                              (rx_.size() > 2 && rx_[2] != kSet && rx_[2] != kRead);
        if (badStart) {
            if (rx_[0] == kStx) ++stats_.badFrames;
            else ++stats_.ignoredBytes;
            rx_.erase(rx_.begin());
            continue;
        }
        if (rx_.size() < 4) return;
        const size_t n = rx_[3];
        const size_t total = n + 7;
        if (rx_.size() < total) return;
        const bool ok = rx_[4 + n] == kEtx && rx_[6 + n] == kCr && FrameSum(rx_.data(), 5 + n) == rx_[5 + n];
        if (!ok) {
            ++stats_.badFrames;
            note("<- bad frame dropped");
            rx_.erase(rx_.begin());
            continue;
        }
        appCommand(takeFront(total));
        if (state_ != DeviceState::App) return;  // the loader has the line now
    }
}

void SimDevice::appReply(uint8_t command, uint8_t status, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> r{kStx, command, status, static_cast<uint8_t>(payload.size())};
    r.insert(r.end(), payload.begin(), payload.end());
    r.push_back(kEtx);
    r.push_back(FrameSum(r.data(), r.size()));
    r.push_back(kCr);
    if (status != kOk) ++stats_.errorReplies;
    send(std::move(r));
}

void SimDevice::appCommand(const std::vector<uint8_t>& frame) {
    const uint8_t cmd = frame[2];
    const size_t n = frame[3];
    const uint8_t* payload = frame.data() + 4;
    const uint8_t sub = n ? payload[0] : 0;
    const bool modeSet = cmd == kSet && n == 7;
    const bool programMode = cmd == kSet && sub == 0x9B;
    // The program-mode code and the checksum that would betray it stay out of the transcript.
    beginCommand(modeSet ? kSet << 8 : (cmd << 8) | sub, frame.data(), frame.size(), programMode ? 5 : 0,
                 programMode ? frame.size() - 1 : 0);

    const auto text = [&](const std::string& nine) {
        std::vector<uint8_t> p(nine.size() + 1);
        p[0] = sub;
        std::copy(nine.begin(), nine.end(), p.begin() + 1);
        return p;
    };

    if (modeSet) {
        appReply(cmd, kOk, {});
    } else if (cmd == kRead && sub == 0x90) {
        appReply(cmd, n == 2 ? kOk : kBadParameter, text(romVersion()));
    } else if (cmd == kRead && sub == 0x93) {
        appReply(cmd, n == 1 ? kOk : kBadParameter, text(NineChars(config_.modelName)));
    } else if (programMode) {
        const auto& code = config_.keys.ProgramModeCode;
        const bool accepted = n == 10 && std::equal(code.begin(), code.end(), payload + 1);
        appReply(cmd, accepted ? kOk : kRefused, {sub});
        if (accepted) {
            ++stats_.programModeEntries;
            if (loaderPresent_) {
                enterState(DeviceState::Loader);
            } else {
                // The firmware jumps into an erased loader area: nothing runs.
                dead_ = true;
                note("program mode without a loader: the module falls silent");
            }
        }
    } else if (cmd == kSet && sub == 0x9E) {
        if (n == 2) txOn_ = payload[1] != 0;
        appReply(cmd, n == 2 ? kOk : kBadParameter, {sub, n == 2 ? payload[1] : uint8_t{0}});
    } else if (cmd == kRead && sub == 0x84) {
        // Pass-through power read: 84 00, power and reference power (low
        // byte first), two reserved bytes. No carrier, no power.
        const uint16_t power = txOn_ ? config_.power : 0;
        const uint16_t ref = config_.refPower;
        appReply(cmd, n == 2 ? kOk : kBadParameter,
                 {sub, n == 2 ? payload[1] : uint8_t{0}, static_cast<uint8_t>(power & 0xFF),
                  static_cast<uint8_t>(power >> 8), static_cast<uint8_t>(ref & 0xFF), static_cast<uint8_t>(ref >> 8),
                  0x00, 0x00});
    } else if (cmd == kSet && sub == 0x83) {
        // EEPROM write: 83 area first count data(2 x count)
        const bool ok = n >= 4 && n == 4 + 2 * size_t(payload[3]) &&
                        eeprom_.write(payload[1], payload[2], payload + 4, payload[3]);
        appReply(cmd, ok ? kOk : kBadParameter, {sub});
    } else if (cmd == kRead && sub == 0x83) {
        // EEPROM read: 83 area first count -> 83 first count data(2 x count)
        std::vector<uint8_t> data;
        if (n == 4 && eeprom_.read(payload[1], payload[2], payload[3], data)) {
            std::vector<uint8_t> p;
            p.reserve(3 + data.size());
            p.push_back(sub);
            p.push_back(payload[2]);
            p.push_back(payload[3]);
            p.insert(p.end(), data.begin(), data.end());
            appReply(cmd, kOk, p);
        } else {
            appReply(cmd, kBadParameter, {sub});
        }
    } else if (cmd == kSet && sub == 0x71) {
        // EEPROM initialisation: 71, or 71 variant (the scan-mode form)
        const bool ok = n == 1 || n == 2;
        if (ok) eeprom_.initialise(n == 2 ? payload[1] : 0, romVersion());
        appReply(cmd, ok ? kOk : kBadParameter, {sub});
    } else {
        appReply(cmd, kUnknown, {sub});
    }
}

}  // namespace qm9::sim
