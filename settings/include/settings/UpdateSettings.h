#pragma once
// The settings record and the main window's option fields. Both live only in
// memory; every run starts from the defaults below. The record moves between
// the main window and the connection as a whole value copy.

#include <cstdint>
#include <QString>

namespace qm9 {

struct UpdateSettings {
    QString port = QStringLiteral("COM1");  // the port's name ("COM3", /dev/ttyUSB0)
    int32_t moduleSpeed = 19200;            // the module's command speed (bps)
    int32_t parity = 0;                     // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int32_t flowControl = 0;                // 1 hardware, 2 software, other none
    int32_t writeSpeedIndex = 4;            // the port dialog's speed box: "9600bps" .. "115.2kbps"
    uint8_t clockRatio1 = 4;                // multiplication ratio 1 (逓倍比１)
    uint8_t clockRatio2 = 2;                // multiplication ratio 2 (逓倍比２)
    float inputClockMhz = 1356 / 100.0f;    // the microcontroller's input clock
    int32_t bootSpeed = 115200;             // the boot mode's programming speed (bps)
    int32_t cpuType = 5;                    // 5 RX231, 6 RX630, 7 RX63T
    int32_t romSizeIndex = 11;              // index into the ROM-size list ("256K")

    bool operator==(const UpdateSettings&) const = default;
};

// How an update reaches the flash: through the module's resident loader
// (program mode), or straight to the microcontroller's boot program.
enum class WriteVia { BootProgram, Loader };

struct UpdateOptions {
    int32_t restartWaitMs = 1000;  // after the program-mode and restart commands
    int32_t throughLoader = 1;     // 1 through the module's loader, 0 straight to the boot program
    // What the log shows: debug lines, sent bytes, received bytes.
    int32_t showDebug = 0;
    int32_t showSent = 0;
    int32_t showReceived = 0;
    // After the update: the EEPROM initialisation that keeps the module's
    // settings (--init), and its scan-mode variant.
    int32_t initialiseEeprom = 0;
    int32_t initialiseScanMode = 0;
    // A direct update may leave the module without its resident loader
    // (an image with nothing in the loader's 16 KB): the operator said so.
    bool withoutLoader = false;
    // The version the module must report after the update; empty: any.
    QString expectVersion;

    WriteVia writeVia() const { return throughLoader ? WriteVia::Loader : WriteVia::BootProgram; }

    bool operator==(const UpdateOptions&) const = default;
};

// ROM-size list of the settings dialog, index -> text and bytes.
inline constexpr const char* kRomSizeTexts[] = {
    "4K", "8K", "12K", "16K", "24K", "32K", "48K", "64K", "96K", "128K",
    "192K", "256K", "320K", "384K", "512K", "768K", "1M", "1.5M", "2M"};
inline constexpr int kRomSizeCount = 19;

}  // namespace qm9
