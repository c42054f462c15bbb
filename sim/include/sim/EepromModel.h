#pragma once
// The module's EEPROM: two banks of 128 16-bit words.
//
// - The working bank holds the module's settings. Area 0xFF is the whole
//   bank (word w is word w); areas 0 to 3 are windows into it that start at
//   words 0, 20, 30 and 38 (area word w is bank word base + w). A transfer
//   that runs past its window's end simply continues into the following
//   words; only the end of the bank limits it.
// - The factory bank (area 0xFE) is read-only over the module protocol. The
//   firmware's EEPROM initialisation stamps parts of it for the running
//   firmware (words 26, 32 and 40 to 62) and then copies the whole factory
//   bank into the working bank.
// - Working words 63 to 69 hold the module's own data, which differ from
//   the factory bank: the initialisation resets them with the rest of the
//   working bank, so whoever initialises the EEPROM must put them back.
//
// Words travel low byte first.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qm9::sim {

class EepromModel {
public:
    static constexpr int kWords = 128;
    using Bank = std::array<uint16_t, kWords>;

    // The firmware version that initialised the EEPROM at the factory.
    static constexpr const char* kFactoryVersion = "Ver 1.00 ";

    // Working words that hold the module's own data.
    static constexpr int kOwnFirst = 63;
    static constexpr int kOwnLast = 69;

    // Contents as the module left the factory (initialised under
    // kFactoryVersion), then the customer's own settings in working words
    // 1 to 24 and the module's own data in words 63 to 69.
    EepromModel();

    // The module's serial number, eight characters (blank-padded) in
    // factory words 28 to 31 and their working copies: data the
    // initialisation leaves alone, unique to the module.
    static constexpr int kSerialFirst = 28;
    void setSerial(const std::string& serial);

    // Reads `count` words from `first` of an area (0..3, 0xFE, 0xFF) as
    // bytes; false when the area is unknown or the range leaves the bank.
    bool read(uint8_t area, int first, int count, std::vector<uint8_t>& out) const;
    // Writes words given as byte pairs (areas 0..3 and 0xFF).
    bool write(uint8_t area, int first, const uint8_t* data, int count);
    // The firmware's EEPROM initialisation; variant 1 is the scan-mode form.
    void initialise(int variant, const std::string& romVersion);

    const Bank& working() const { return working_; }
    const Bank& factory() const { return factory_; }

private:
    bool locate(uint8_t area, int first, int count, bool forWrite, int& base) const;
    void stampFactory(int variant, const std::string& romVersion);

    Bank working_{};
    Bank factory_{};
};

}  // namespace qm9::sim
