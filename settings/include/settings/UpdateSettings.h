#pragma once
// The settings record and the main window's option fields. Both live only in
// memory; every run starts from the defaults below. The record moves between
// the main window and the connection as a whole value copy.

#include <cstdint>
#include <QString>

namespace qm9 {

struct UpdateSettings {
    QString Port = QStringLiteral("COM1");  // the port's name ("COM3", /dev/ttyUSB0)
    int32_t BaudRate = 19200;  // module command speed
    int32_t ParityBits = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int32_t FlowCont = 0;      // 1 hardware, 2 software, other none
    int32_t BpsMode = 4;       // index into "9600bps" .. "115.2kbps"
    uint8_t teibai1 = 4;       // multiplication ratio 1
    uint8_t teibai2 = 2;       // multiplication ratio 2
    float freq = 1356 / 100.0f;  // input clock, MHz
    int32_t BPSspeed = 115200;   // boot-mode programming speed
    int32_t fCPUType = 5;        // 5 RX231, 6 RX630, 7 RX63T
    int32_t fROMSize = 11;       // index into the ROM-size list ("256K")


    bool operator==(const UpdateSettings&) const = default;
};

// How an update reaches the flash: through the module's resident loader
// (program mode), or straight to the microcontroller's boot program.
enum class WriteVia { BootProgram, Loader };

struct UpdateOptions {
    int32_t ResWaitTime = 1000;  // ms after program-mode and restart commands
    int32_t fCpuProg = 1;        // 1 through the module's loader, 0 direct
    int32_t fDispDebugInfo = 0;
    int32_t fDispTxInfo = 0;
    int32_t fDispRecInfo = 0;
    int32_t fInit = 0;
    int32_t fInitScanMode = 0;
    // A direct update may leave the module without its resident loader
    // (an image with nothing in the loader's 16 KB): the operator said so.
    bool withoutLoader = false;
    // The version the module must report after the update; empty: any.
    QString expectVersion;

    WriteVia writeVia() const { return fCpuProg ? WriteVia::Loader : WriteVia::BootProgram; }

    bool operator==(const UpdateOptions&) const = default;
};

// ROM-size list of the settings dialog, index -> text and bytes.
inline constexpr const char* kRomSizeTexts[] = {
    "4K", "8K", "12K", "16K", "24K", "32K", "48K", "64K", "96K", "128K",
    "192K", "256K", "320K", "384K", "512K", "768K", "1M", "1.5M", "2M"};
inline constexpr int kRomSizeCount = 19;

}  // namespace qm9
