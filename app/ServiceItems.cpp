// The service items and their operations. A boot-mode item logs its
// outcome: success writes "OK: " and the item's text, then the readable
// result lines, all shown only with the debug display on (always for
// qm9cli service); failure writes the "NG: " line, which is always shown.
// The operations do not check the microcontroller's state: sending them in
// a sensible order is the technician's business.

#include "app/ServiceItems.h"

#include <array>

#include "app/Maintenance.h"
#include "boot/BootPackets.h"
#include "boot/ServiceTexts.h"
#include "settings/Target.h"

namespace qm9 {

namespace {

// The address of the lock-bit commands.
constexpr uint32_t kLockBitAddress = 0xFFFEFFFF;

// Turns an operation's outcome into log lines and the handler's result. The text is what tells the
// technician which item ran, so each row whose operation ends here has one; the rows with a null
// text use operations that do not call this function. A failed device-select, for example, logs
// "NG: デバイス選択" and returns Ng. Lines handed over together with a failure are dropped.
HandlerResult Report(const ServiceBench& bench, const ServiceItem& item, bool ok, const QStringList& lines = {}) {
    // The table's texts are Japanese in UTF-8; a Latin-1 conversion, enough for the item names,
    // would garble them.
    const QString text = QString::fromUtf8(item.text);
    if (!ok) {
        ServiceLog(bench, QStringLiteral("NG: ") + text, Show::Always);
        return HandlerResult::Ng;
    }
    // Asked once for the whole report, so the OK line and the result lines below it are shown or
    // hidden together.
    const Show shown = ResultsShown(bench);
    ServiceLog(bench, QStringLiteral("OK: ") + text, shown);
    for (const QString& line : lines) ServiceLog(bench, line, shown);
    return HandlerResult::Ok;
}

// ---- the shared operations ----------------------------------------------------

// The item's one-byte command: an inquiry whose reply the item's formatter
// reads, or a command answered by an acknowledgement.
HandlerResult SendBootCommand(const ServiceBench& bench, const ServiceItem& item) {
    BootClient& boot = bench.session.boot;
    // The formatter column picks the kind of exchange. "erase-select" has none and expects the
    // acknowledgement, so only success or failure is reported; "supported-devices" sends 0x20,
    // expects 0x30 and has its reply turned into lines by SupportedDeviceLines. A new inquiry row
    // therefore needs a formatter, or it would be sent as a plain command.
    if (!item.formatter) return Report(bench, item, boot.SendOneByteCommand(item.command, item.answer));
    std::array<uint8_t, kInquiryReplyMax> reply{};
    int length = 0;
    // The call is given no buffer size, so the array has to hold the longest reply SendInquiry can
    // store. The length comes back through the last argument.
    const bool ok = boot.SendInquiry(item.command, item.answer, reply.data(), length);
    // The formatter runs only on a reply that arrived; after a failure it would be describing
    // whatever the buffer happened to hold.
    return Report(bench, item, ok, ok ? item.formatter(reply.data(), length) : QStringList());
}

// The operation of rows that have a place in the menu but no exchange. It logs nothing. Its
// address also serves as a mark: DoesNothing recognises such rows by it, which it does not do for
// rows whose operation is null.
HandlerResult NothingToDo(const ServiceBench&, const ServiceItem&) { return HandlerResult::NothingToDo; }

// A maintenance operation (the module's own protocol, the EEPROM).
template <HandlerResult (*operation)(const ServiceBench&)>
HandlerResult Maintenance(const ServiceBench& bench, const ServiceItem&) {
    // The row is not passed on, so a maintenance operation sees neither its name nor its text.
    // Because the operation is a template argument, each one gets a wrapper function of its own,
    // with the signature the table needs and an address that ResetsModuleSettings and
    // TakesBackupFile can compare.
    return operation(bench);
}

// ---- the boot-mode items with exchanges of their own ------------------------------

HandlerResult MatchBitRate(const ServiceBench& bench, const ServiceItem& item) {
    // Starts a boot session: the line goes to 19200, the port from the settings is opened, and the
    // boot client then matches its rate with the microcontroller. A port that does not open ends
    // the item as NG without anything being sent.
    ModuleSession& session = bench.session;
    // Set on the line itself and not in the settings, so the module's command speed stays on
    // record and ConfigurePortFromSettings can bring it back after the boot session.
    session.link.Line->setBaudRate(19200);
    bool ok = session.link.OpenPort(session.settings().port);
    if (ok) {
        // Bytes still waiting from earlier traffic could otherwise be read as answers to the
        // matching.
        session.link.RxFlush();
        ok = session.boot.MatchBitRate();
    }
    return Report(bench, item, ok);
}

HandlerResult SelectDevice(const ServiceBench& bench, const ServiceItem& item) {
    // The chosen target's code, as the update sends it; the RX231's for a
    // type without an entry of its own.
    std::array<uint8_t, 4> code{'8', 'a', '0', '2'};
    // The code is four characters without a terminating zero, and SelectDevice receives only a
    // pointer to them, so a replacement must have the same length. The type comes from the
    // settings; the reply to the supported-devices inquiry has no influence on it.
    if (const auto own = DeviceCodeFor(bench.session.settings().cpuType)) code = *own;
    return Report(bench, item, bench.session.boot.SelectDevice(code.data()));
}

HandlerResult SelectClockMode(const ServiceBench& bench, const ServiceItem& item) {
    // Always mode 0, whatever modes the clock-modes inquiry listed.
    return Report(bench, item, bench.session.boot.SelectClockMode(0));
}

HandlerResult SelectNewBitRate(const ServiceBench& bench, const ServiceItem& item) {
    // The boot speed of the settings; the frequency and ratios as the
    // update's session gives them: fixed for a target whose boot program
    // runs on its own oscillator (RX231), the settings' for the others.
    const UpdateSettings& s = bench.session.settings();
    // The target description decides this, not the ratios in the settings: with fixedRatios set,
    // the settings' clock and both ratios are ignored.
    const bool fixed = BootTargetFor(s.cpuType).fixedRatios;
    // Only the first field comes from the settings in both cases. A target with fixed ratios gets
    // frequency 0 and the ratios 2 and 1; for another, with ratios of 4 and 2 in the settings,
    // say, those two go out along with the field made from inputClockMhz.
    const int ok = bench.session.boot.SelectNewBitRate(BitRateField(s.bootSpeed),
                                                        fixed ? 0 : FrequencyField(s.inputClockMhz),
                                                        fixed ? 2 : s.clockRatio1, fixed ? 1 : s.clockRatio2);
    return Report(bench, item, ok);
}

HandlerResult EnterProgramEraseState(const ServiceBench& bench, const ServiceItem& item) {
    uint8_t status = 0;
    // The status byte is needed for the call but is not logged; the item reports only whether the
    // transition succeeded. The separate boot-status item is the one that shows status lines.
    return Report(bench, item, bench.session.boot.EnterProgramEraseState(status));
}

// Serves two rows, "id-check" and "id-check-2", which also share their log text. SendsIdCode
// recognises both by this function's address, so a row given a different operation would no longer
// count as sending the ID code.
HandlerResult CheckIdCode(const ServiceBench& bench, const ServiceItem& item) {
    // The all-0xFF code, which a microcontroller without an ID code accepts.
    std::array<uint8_t, boot::kIdCodeSize> code;
    // The array starts out uninitialised, so this has to fill all kIdCodeSize bytes before the
    // pointer is handed over.
    code.fill(0xFF);
    return Report(bench, item, bench.session.boot.SendIdCode(code.data()));
}

// Runs a list of other rows in the order written, which is also the order the microcontroller
// receives them in: the bit rate is matched first, device and clock mode are chosen before the new
// bit rate, and the transition to programming and erasure comes last. Each name must belong to a
// table row, because FindServiceItem gives null for an unknown one and its result is dereferenced
// at once. Renaming a row means renaming it here too, and "command-check" itself must stay out, as
// it would call itself without end.
HandlerResult CheckCommands(const ServiceBench& bench, const ServiceItem&) {
    // Each item runs to its end whatever the previous ones gave; the run
    // counts as OK only when every one of them did.
    static constexpr const char* kSteps[] = {
        "bitrate",          "supported-devices", "device-select",   "clock-modes",      "clock-mode-select",
        "multiplication-ratios", "operating-frequencies", "new-bitrate", "user-boot-area-info", "user-area-info",
        "data-area-check",  "data-area-info",    "erase-block-info", "programming-size", "program-erase-state",
    };
    bool allOk = true;
    // Going through RunServiceItem lets each step log its own OK or NG line, which is why the row
    // for this check has no text. A result of NothingToDo also differs from Ok, so a step without
    // an exchange would turn the whole run into NG.
    for (const char* step : kSteps)
        if (RunServiceItem(bench, *FindServiceItem(QLatin1String(step))) != HandlerResult::Ok) allOk = false;
    return allOk ? HandlerResult::Ok : HandlerResult::Ng;
}

HandlerResult WriteOneBlock(const ServiceBench& bench, const ServiceItem& item) {
    // The end address: what goes out is the six-byte end of programming.
    std::array<uint8_t, boot::kBlockSize> block;
    // The fill gives the call a full, initialised block to point at; with the end address these
    // bytes are not sent.
    block.fill(0xFF);
    return Report(bench, item, bench.session.boot.ProgramBlock(boot::kEndAddress, block.data()));
}

HandlerResult EraseBlock(const ServiceBench& bench, const ServiceItem& item) {
    // The end of erasure, in the form the target's boot program takes: the
    // end address where blocks are named by address (RX231), block number
    // 0xFF where they are numbered. Either ends the wait for a block.
    BootClient& boot = bench.session.boot;
    // The form follows the type in the settings, without asking the microcontroller. The settings
    // must therefore match the connected device, or it gets the end of erasure in the form meant
    // for the other kind.
    const int ok = BootTargetFor(bench.session.settings().cpuType).erase == EraseMethod::ByAddress
                       ? boot.EraseBlockAtAddress(kUserAreaEnd)
                       : boot.EraseBlockByNumber(boot::kEndBlockNumber);
    // Both ways of erasing return an int, and any value other than zero counts as success.
    return Report(bench, item, ok);
}

HandlerResult ReadMemory(const ServiceBench& bench, const ServiceItem& item) {
    // The first block of the chosen user area: inside the area of every
    // target and ROM size, below the loader. The data read are not shown.
    int length = 0;
    // The start address follows the ROM size index in the settings, and one block of kBlockSize is
    // requested. The length received is not used afterwards: the item tests that reading works and
    // reports only that.
    return Report(bench, item,
                  bench.session.boot.ReadMemory(0x01, UserAreaStartFor(bench.session.settings().romSizeIndex),
                                                 bench.options.writeVia(), length, boot::kBlockSize));
}

HandlerResult ReadLockBit(const ServiceBench& bench, const ServiceItem& item) {
    uint8_t status = 0;
    // This uses the same address as ProgramLockBit, so running this item before and after that one
    // shows the state of the same lock bit.
    const bool ok = bench.session.boot.ReadLockBit(kLockBitAddress, status);
    // On failure the status may still be the initial 0, which LockBitLines would present as a
    // state read from the device.
    return Report(bench, item, ok, ok ? LockBitLines(status) : QStringList());
}

HandlerResult ProgramLockBit(const ServiceBench& bench, const ServiceItem& item) {
    return Report(bench, item, bench.session.boot.ProgramLockBit(kLockBitAddress));
}

// ---- the table --------------------------------------------------------------------

constexpr const char* kInquiries = "問い合わせコマンド";
// Submenu captions are shared constants, so all rows of a submenu carry the same text. Those rows
// stand next to each other in kItems, and a row outside any submenu has nullptr in that column.
constexpr const char* kProgramErase = "プログラム / イレーズホストコマンド";
constexpr const char* kOpenClose = "Open/Close";
// Shortens the table rows. The command and answer columns are read by SendBootCommand alone, so
// rows with another operation hold 0 in both. In its rows, an answer of kAck goes with a null
// formatter, and any other answer code goes with the formatter that reads that reply; the two
// columns have to be changed together.
constexpr uint8_t kAck = boot::kAck;

// clang-format off
constexpr ServiceItem kItems[] = {
    // name                    component               caption                                  menu          submenu        sep    log text                                         command  answer  formatter                   operation
    {"bitrate",                "MnBitRate",            "ビットレート合わせ込み",                kCommandMenu, nullptr,       false, "ビットレート合わせ込み",                        0,    0,    nullptr,                    &MatchBitRate},
    {"supported-devices",      "MnSupportDevice",      "サポートデバイス",                      kCommandMenu, kInquiries,    false, "サポートデバイス問い合わせ ",                   0x20, 0x30, &SupportedDeviceLines,      &SendBootCommand},
    {"device-select",          "MnDeviceSelect",       "デバイス選択",                          kCommandMenu, kInquiries,    false, "デバイス選択",                                  0,    0,    nullptr,                    &SelectDevice},
    {"clock-modes",            "MnClockInfo",          "クロックモード問い合わせ",              kCommandMenu, kInquiries,    false, "クロックモード問い合わせ ",                     boot::kInquireClockModes, boot::kClockModesReply, &ClockModeLines, &SendBootCommand},
    {"clock-mode-select",      "MnSelectClockMode",    "クロックモード選択",                    kCommandMenu, kInquiries,    false, "クロックモード選択",                            0,    0,    nullptr,                    &SelectClockMode},
    {"multiplication-ratios",  "MnTeibaiInfo",         "逓倍比問い合わせ",                      kCommandMenu, kInquiries,    false, "逓倍比問い合わせ",                              0x22, 0x32, &MultiplicationRatioLines,  &SendBootCommand},
    {"operating-frequencies",  "MnGetClockInfo",       "動作周波数問い合わせ",                  kCommandMenu, kInquiries,    false, "動作周波数問い合わせ",                          0x23, 0x33, &OperatingFrequencyLines,   &SendBootCommand},
    {"user-boot-area-info",    "MnBootAreaInfo",       "ブートモード領域情報問い合わせ",        kCommandMenu, kInquiries,    false, "ユーザブート領域情報問い合わせ",                0x24, 0x34, &AreaLines,                 &SendBootCommand},
    {"user-area-info",         "MnUserAreaInfo",       "ユーザ領域情報問い合わせ",              kCommandMenu, kInquiries,    false, "ユーザ領域情報問い合わせ ユーザ領域の個数",     boot::kInquireUserArea, boot::kUserAreaReply, &AreaLines, &SendBootCommand},
    {"erase-block-info",       "MnEraseBlockInfo",     "消去ブロック情報問い合わせ",            kCommandMenu, kInquiries,    false, "消去ブロック情報問い合わせ",                    0x26, 0x36, &AreaLines,                 &SendBootCommand},
    {"programming-size",       "MnWriteSizeinfo",      "書き込みサイズ問い合わせ",              kCommandMenu, kInquiries,    false, "// 書き込みサイズ問い合わせ",                   0x27, 0x37, &ProgrammingSizeLines,      &SendBootCommand},
    {"data-area-check",        "MnDataAreaChk",        "データ領域有無問い合わせ",              kCommandMenu, kInquiries,    false, "データ領域有無問い合わせ",                      0x2A, 0x3A, &DataAreaAvailabilityLines, &SendBootCommand},
    {"data-area-info",         "MnDataAreaInfo",       "データ領域情報問い合わせ",              kCommandMenu, kInquiries,    false, "データ領域情報問い合わせ",                      0x2B, 0x3B, &DataAreaLines,             &SendBootCommand},
    {"new-bitrate",            "MnSelectBitRate",      "新ビットレート選択",                    kCommandMenu, kInquiries,    false, "新ビットレート選択",                            0,    0,    nullptr,                    &SelectNewBitRate},
    {"program-erase-state",    "MnEraseStatusSet",     "書き込み消去ステータス遷移",            kCommandMenu, kInquiries,    false, "書き込み消去ステータス遷移",                    0,    0,    nullptr,                    &EnterProgramEraseState},
    {"boot-status",            "MnBootProgInfo",       "ブートプログラムステータス問い合わせ",  kCommandMenu, kInquiries,    false, "ブートプログラムステータス問い合わせ",          0x4F, 0x5F, &BootStatusLines,           &SendBootCommand},
    {"id-check",               "MnRX210_IDCheck",      "ID コードチェック",                     kCommandMenu, nullptr,       false, "ID コードチェック",                             0,    0,    nullptr,                    &CheckIdCode},
    {"user-boot-area-select",  "MnSelUserBootArea",    "ユーザブート領域書き込み選択",          kCommandMenu, kProgramErase, false, "ユーザブート領域書き込み選択",                  0x42, kAck, nullptr,                    &SendBootCommand},
    {"user-area-select",       "MnSelUSerArea",        "ユーザ領域書き込み選択",                kCommandMenu, kProgramErase, false, "ユーザ領域書き込み選択",                        boot::kSelectUserArea, kAck, nullptr,   &SendBootCommand},
    {"write-256",              "MnWrite256Bytes",      "256バイト書き込み",                     kCommandMenu, kProgramErase, false, "256バイト書き込み",                             0,    0,    nullptr,                    &WriteOneBlock},
    {"erase-select",           "MnSelErase",           "消去選択",                              kCommandMenu, kProgramErase, false, "消去選択",                                      boot::kSelectErasure, kAck, nullptr,    &SendBootCommand},
    {"block-erase",            "MnBlockErase",         "ブロック消去",                          kCommandMenu, kProgramErase, false, "ブロック消去",                                  0,    0,    nullptr,                    &EraseBlock},
    {"memory-read",            "MnMemRead",            "メモリリード",                          kCommandMenu, kProgramErase, false, "メモリリード",                                  0,    0,    nullptr,                    &ReadMemory},
    {"sum-check-user-boot",    "MnUserBootSumCheck",   "ユーザブート領域サムチェック",          kCommandMenu, kProgramErase, false, "ユーザブート領域サムチェック",                  0x4A, 0x5A, &SumCheckLines,             &SendBootCommand},
    {"sum-check-user",         "MnUserAreaSumCheck",   "ユーザ領域サムチェック",                kCommandMenu, kProgramErase, false, "ユーザ領域サムチェック",                        0x4B, 0x5B, &SumCheckLines,             &SendBootCommand},
    {"sum-check-data",         "MnDataSumCheck",       "データ領域チェックサム",                kCommandMenu, kProgramErase, false, "データ領域チェックサム",                        0x61, 0x71, &SumCheckLines,             &SendBootCommand},
    {"blank-check-user-boot",  "MnUserBootBlankCheck", "ユーザブート領域ブランクチェック",      kCommandMenu, kProgramErase, false, "ユーザブート領域ブランクチェック",              0x4C, kAck, nullptr,                    &SendBootCommand},
    {"blank-check-user",       "MnUserAreaBlankCheck", "ユーザ領域ブランクチェック",            kCommandMenu, kProgramErase, false, "ユーザ領域ブランクチェック",                    boot::kBlankCheckUserArea, kAck, nullptr, &SendBootCommand},
    {"read-lock-bit",          "MnReadLockBitStatus",  "リードロックビットステータス",          kCommandMenu, kProgramErase, false, "リードロックビットステータス",                  0,    0,    nullptr,                    &ReadLockBit},
    {"program-lock-bit",       "MnProgLockBit",        "ロックビットプログラム",                kCommandMenu, kProgramErase, false, "ロックビットプログラム",                        0,    0,    nullptr,                    &ProgramLockBit},
    {"enable-lock-bit",        "MnEnLockBit",          "ロックビット有効",                      kCommandMenu, kProgramErase, false, "ロックビット有効",                              0x7A, kAck, nullptr,                    &SendBootCommand},
    {"disable-lock-bit",       "MnDisaLockBit",        "ロックビット無効",                      kCommandMenu, kProgramErase, false, "ロックビット無効",                              0x75, kAck, nullptr,                    &SendBootCommand},
    {"status-read",            "MnReadSts",            "ステータスリード",                      kCommandMenu, nullptr,       true,  nullptr,                                         0,    0,    nullptr,                    &NothingToDo},
    {"version-info",           "MnVer1",               "バージョン情報",                        kCommandMenu, nullptr,       false, nullptr,                                         0,    0,    nullptr,                    &NothingToDo},
    {"erase-all",              "MnErase",              "全イレーズ",                            kCommandMenu, nullptr,       true,  nullptr,                                         0,    0,    nullptr,                    &NothingToDo},
    {"status-clear",           "MnClrSts",             "ステータスクリア",                      kCommandMenu, nullptr,       false, nullptr,                                         0,    0,    nullptr,                    &NothingToDo},
    {"id-check-2",             "MnIDCheck",            "ＩＤチェック",                          kCommandMenu, nullptr,       false, "ID コードチェック",                             0,    0,    nullptr,                    &CheckIdCode},
    {"program-mode",           "MnSetProgMode",        "プログラムモードへ移行",                kCommandMenu, nullptr,       true,  nullptr,                                         0,    0,    nullptr,                    &NothingToDo},
    {"restart",                "MnSetReStart",         "リスタート",                            kCommandMenu, nullptr,       false, nullptr,                                         0,    0,    nullptr,                    &NothingToDo},
    {"crc",                    "MnCRC1",               "CRC計算",                               kCommandMenu, nullptr,       true,  nullptr,                                         0,    0,    nullptr,                    &NothingToDo},
    {"command-check",          "MnCmdCheck",           "コマンドチェック",                      kCommandMenu, nullptr,       false, nullptr,                                         0,    0,    nullptr,                    &CheckCommands},

    {"settings-dialog",        "MnSetConfig",          "環境設定...",                           kConfigMenu,  nullptr,       false, nullptr,                                         0,    0,    nullptr,                    nullptr},
    {"port-dialog",            "MnSetCOMPort",         "COMポートの設定...",                    kConfigMenu,  nullptr,       false, nullptr,                                         0,    0,    nullptr,                    nullptr},
    {"open",                   "Open1",                "Open",                                  kConfigMenu,  kOpenClose,    true,  nullptr,                                         0,    0,    nullptr,                    &Maintenance<&OpenModulePort>},
    {"close",                  "Clsoe1",               "Clsoe",                                 kConfigMenu,  kOpenClose,    false, nullptr,                                         0,    0,    nullptr,                    &Maintenance<&CloseModulePort>},
    {"rom-version",            "Rom1",                 "Romバージョン取得",                     kConfigMenu,  nullptr,       false, nullptr,                                         0,    0,    nullptr,                    &Maintenance<&ReadRomVersion>},
    {"boot-mode",              "Boot1",                "Bootモードへ",                          kConfigMenu,  nullptr,       false, nullptr,                                         0,    0,    nullptr,                    &Maintenance<&EnterBootMode>},
    {"eeprom-init",            "MnInit",               "初期化",                                kConfigMenu,  nullptr,       false, nullptr,                                         0,    0,    nullptr,                    &Maintenance<&InitialiseEeprom>},
    {"factory-data",           "MngetInitData",        "工場出荷時設定取得",                    kConfigMenu,  nullptr,       false, nullptr,                                         0,    0,    nullptr,                    &Maintenance<&ReadFactoryData>},
    {"factory-restore",        "mnSetFactInit",        "工場出荷時設定",                        kConfigMenu,  nullptr,       false, nullptr,                                         0,    0,    nullptr,                    &Maintenance<&RestoreFactorySettings>},
    {"power-ref",              "MnGetPower",           "パワー値の取得",                        kConfigMenu,  nullptr,       true,  nullptr,                                         0,    0,    nullptr,                    &Maintenance<&ReadPowerReference>},
};

// Kept apart from kItems so that code walking ServiceItems() does not come across this row, while
// FindServiceItem still finds it by name. It has no component name and no menu.
constexpr ServiceItem kCommandLineItems[] = {
    {"eeprom-restore",         nullptr,                "EEPROMの復元 (バックアップファイルから)", nullptr,    nullptr,       false, nullptr,                                         0,    0,    nullptr,                    &Maintenance<&RestoreEepromFromBackup>},
};
// clang-format on

}  // namespace

// The span refers to a constant array that lives as long as the program, so pointers to its rows
// stay valid and can be compared. The rows come in table order.
std::span<const ServiceItem> ServiceItems() { return kItems; }

std::span<const ServiceItem> CommandLineServiceItems() { return kCommandLineItems; }

// Looks a row up by its exact name, with upper and lower case distinct. The first match wins, so a
// name must be unique across both tables; a second row with the same name could not be reached
// this way. An unknown name gives null, which the caller has to handle before running the item.
const ServiceItem* FindServiceItem(const QString& name) {
    // Only the spans are copied into this list; the rows stay in the static tables, so the address
    // returned outlives the loop.
    for (const std::span<const ServiceItem> items : {ServiceItems(), CommandLineServiceItems()})
        for (const ServiceItem& item : items)
            if (name == QLatin1String(item.name)) return &item;
    return nullptr;
}

// The common way to run a row, also used by CheckCommands for its steps. "settings-dialog" and
// "port-dialog" have a null operation and give NothingToDo here without a log line, so their
// action has to come from the caller.
HandlerResult RunServiceItem(const ServiceBench& bench, const ServiceItem& item) {
    return item.operation ? item.operation(bench, item) : HandlerResult::NothingToDo;
}

// True for rows such as "crc" that name NothingToDo, but false for the two dialog rows with a null
// operation, although RunServiceItem returns the same result for both kinds. A caller can thus
// tell an item without effect from one it handles itself.
bool DoesNothing(const ServiceItem& item) { return item.operation == &NothingToDo; }

// Like its neighbours, this compares the operation and not the name, so renaming a row or changing
// its caption does not affect the answer.
bool SendsIdCode(const ServiceItem& item) { return item.operation == &CheckIdCode; }

// True for "eeprom-init" alone. "factory-restore" runs a different operation and is not covered,
// so code that must react to both has to test for that one separately.
bool ResetsModuleSettings(const ServiceItem& item) {
    return item.operation == &Maintenance<&InitialiseEeprom>;
}

// True only for "eeprom-restore", the row found in the command-line table. Giving that row another
// operation, or wrapping this one in a new function, would make the test fail without a compile
// error.
bool TakesBackupFile(const ServiceItem& item) {
    return item.operation == &Maintenance<&RestoreEepromFromBackup>;
}

}  // namespace qm9
