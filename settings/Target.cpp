/*
 * Answers lookups in a constant table of microcontrollers and works out erase blocks and user-area
 * addresses. Block numbers start at 0xFFFFFFFF and count down; EraseBlocksFrom and
 * EraseBlockAddress both add up the sizes that EraseBlockSize gives, so the three stay in step.
 * Sums run in 64 bits because one past the top address does not fit in 32.
 */
#include "settings/Target.h"


namespace qm9 {

namespace {
// BootTargetFor falls back on index 1, so the RX630 row must keep its place.
constexpr TargetInfo kTargets[] = {
    {5, "rx231", "RX231", {'8', 'a', '0', '2'}, false, true, 0x46, 0x06, 0x06, EraseMethod::ByAddress, 0x00101FFF},
    {6, "rx630", "RX630", {'7', '5', '0', '5'}, true, false, 0x06, 0x26, 0x26, EraseMethod::ByNumber, 0x00107FFF},
    {7, "rx63t", "RX63T", {'7', 'n', '0', '5'}, true, false, 0x06, 0x26, 0x26, EraseMethod::ByNumber, 0x00107FFF},
};
}  // namespace

const TargetInfo* TargetFor(int cpuType) {
    for (const TargetInfo& t : kTargets)
        if (t.cpuType == cpuType) return &t;
    return nullptr;
}

const TargetInfo& BootTargetFor(int cpuType) {
    const TargetInfo* t = TargetFor(cpuType);
    return t ? *t : kTargets[1];
}

const TargetInfo* TargetNamed(const QString& option) {
    const QString name = option.trimmed().toLower();
    for (const TargetInfo& t : kTargets)
        if (name == QLatin1String(t.option)) return &t;
    return nullptr;
}

std::optional<std::array<uint8_t, 4>> DeviceCodeFor(int cpuType) {
    if (const TargetInfo* t = TargetFor(cpuType)) return t->deviceCode;
    // Codes the settings never store keep the codes they always had.
    switch (cpuType) {
    case 3: return std::array<uint8_t, 4>{'7', '8', '0', '5'};
    case 2:
    case 4: return std::nullopt;
    default: return std::array<uint8_t, 4>{'7', 'n', '0', '5'};
    }
}

uint32_t EraseBlockSize(int cpuType, uint32_t number) {
    if (BootTargetFor(cpuType).erase == EraseMethod::ByAddress) return 2048;
    if (number < 8) return 4 * 1024;
    if (number < 38) return 16 * 1024;
    if (number < 54) return 32 * 1024;
    return 64 * 1024;
}

uint32_t EraseBlocksFrom(int cpuType, uint32_t start) {
    constexpr uint64_t kTop = uint64_t{kUserAreaEnd} + 1;
    uint64_t covered = 0;  // bytes below the top that the blocks so far cover
    // A block that start falls inside is counted whole. For 0xFFFFC000 the loop needs 16 KB: four
    // 4 KB blocks by number, or eight of 2 KB by address.
    uint32_t blocks = 0;
    while (kTop - covered > start) covered += EraseBlockSize(cpuType, blocks++);
    return blocks;
}

QString RomSizeText(uint64_t bytes) {
    constexpr uint64_t kMega = 1024 * 1024;
    // Whole and half megabytes are shown in M: 1572864 gives "1.5M", while 1280 KB stays "1280K".
    if (bytes >= kMega && bytes % (kMega / 2) == 0)
        return QString::number(static_cast<double>(bytes) / kMega) + QLatin1Char('M');
    return QStringLiteral("%1K").arg(bytes / 1024);
}

uint32_t EraseBlockAddress(int cpuType, uint32_t number) {
    uint64_t address = uint64_t{kUserAreaEnd} + 1;
    // The loop includes block `number` itself. By number, block 8 lies below 32 KB + 16 KB, at
    // 0xFFFF4000.
    for (uint32_t i = 0; i <= number; ++i) address -= EraseBlockSize(cpuType, i);
    return static_cast<uint32_t>(address);
}

uint32_t UserAreaStartFor(int romSizeIndex) {
    // Each entry is 4 GB less the size at that index of kRomSizeTexts: index 11 is 256K, and
    // 0x100000000 - 0x40000 is 0xFFFC0000.
    switch (romSizeIndex) {
    case 5: return 0xFFFF8000;
    case 6: return 0xFFFF4000;
    case 7: return 0xFFFF0000;
    case 8: return 0xFFFE8000;
    case 9: return 0xFFFE0000;
    case 11: return 0xFFFC0000;
    case 13: return 0xFFFA0000;
    case 14: return 0xFFF80000;
    case 15: return 0xFFF40000;
    case 16: return 0xFFF00000;
    case 17: return 0xFFE80000;
    case 18: return 0xFFE00000;
    default: return 0xFFFF0000;
    }
}

}  // namespace qm9
