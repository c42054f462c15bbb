/*
 * Simulates an EEPROM of 16-bit words kept in two banks. Reads can reach either bank, writes go to
 * working_ alone, and initialise copies factory_ over working_. Both read and write turn an area
 * and an offset into a word index through locate, which also refuses bad ranges.
 */
#include "sim/EepromModel.h"

#include "image/Crc16.h"

namespace qm9::sim {

namespace {
constexpr int kAreaBase[4] = {0, 20, 30, 38};
}

EepromModel::EepromModel() {
    for (int w = 0; w < kWords; ++w) factory_[w] = static_cast<uint16_t>(0x5100 + w * 0x0103);
    stampFactory(0, kFactoryVersion);
    working_ = factory_;
    // These words now differ from their factory values (word 1 is 0x2011 here, 0x5203 there), so
    // an initialise shows up in a read.
    for (int w = 1; w <= 24; ++w) working_[w] = static_cast<uint16_t>(0x2000 + w * 0x0011);
    for (int w = kOwnFirst; w <= kOwnLast; ++w) working_[w] = static_cast<uint16_t>(0x4000 + (w - kOwnFirst) * 0x0111);
}

// Cuts or pads the text to eight characters and packs two to a word, low byte first: "AB" becomes
// 0x4241. Both banks get it, or the next initialise would bring back the old factory words.
void EepromModel::setSerial(const std::string& serial) {
    std::string eight = serial.substr(0, 8);
    eight.resize(8, ' ');
    for (int i = 0; i < 4; ++i) {
        const auto word = static_cast<uint16_t>(static_cast<uint8_t>(eight[2 * i]) |
                                                (static_cast<uint8_t>(eight[2 * i + 1]) << 8));
        factory_[kSerialFirst + i] = word;
        working_[kSerialFirst + i] = word;
    }
}

void EepromModel::stampFactory(int variant, const std::string& romVersion) {
    const uint16_t stamp =
        Crc16X25(reinterpret_cast<const uint8_t*>(romVersion.data()), static_cast<uint32_t>(romVersion.size()));
    factory_[26] = stamp;
    factory_[32] = static_cast<uint16_t>(variant);
    // These words follow the version's CRC, wrapping at 16 bits: word 41 is the stamp plus 0x0101.
    for (int w = 40; w <= 62; ++w) factory_[w] = static_cast<uint16_t>(stamp + 0x0101 * (w - 40));
}

void EepromModel::initialise(int variant, const std::string& romVersion) {
    stampFactory(variant, romVersion);
    working_ = factory_;
}

// Area 1 with first 2 is word 22. Only the end of the bank limits the count, so a range may run on
// into the next area's words.
bool EepromModel::locate(uint8_t area, int first, int count, bool forWrite, int& base) const {
    if (area <= 3) base = kAreaBase[area];
    else if (area == 0xFF || (area == 0xFE && !forWrite)) base = 0;
    else return false;
    return first >= 0 && count >= 0 && base + first + count <= kWords;
}

bool EepromModel::read(uint8_t area, int first, int count, std::vector<uint8_t>& out) const {
    int base = 0;
    if (!locate(area, first, count, false, base)) return false;
    const Bank& bank = area == 0xFE ? factory_ : working_;
    out.clear();
    for (int i = 0; i < count; ++i) {
        const uint16_t v = bank[base + first + i];
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return true;
}

// The count is in words, so data must hold twice as many bytes. The range is checked before the
// first store: a refused write changes nothing.
bool EepromModel::write(uint8_t area, int first, const uint8_t* data, int count) {
    int base = 0;
    if (!locate(area, first, count, true, base)) return false;
    for (int i = 0; i < count; ++i)
        working_[base + first + i] = static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return true;
}

}  // namespace qm9::sim
