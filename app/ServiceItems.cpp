#include "app/ServiceItems.h"

#include "app/AppCore.h"

namespace qm9 {

namespace {

constexpr const char* kInquiries = "問い合わせコマンド";
constexpr const char* kProgramErase = "プログラム / イレーズホストコマンド";
constexpr const char* kOpenClose = "Open/Close";

using A = AppCore;

// clang-format off
constexpr ServiceItem kItems[] = {
    // name                     component               caption                                  menu          submenu        sep    handler
    {"bitrate",                 "MnBitRate",            "ビットレート合わせ込み",                kCommandMenu, nullptr,       false, &A::MatchBitRate},
    {"supported-devices",       "MnSupportDevice",      "サポートデバイス",                      kCommandMenu, kInquiries,    false, &A::AskSupportedDevices},
    {"device-select",           "MnDeviceSelect",       "デバイス選択",                          kCommandMenu, kInquiries,    false, &A::SelectDevice},
    {"clock-modes",             "MnClockInfo",          "クロックモード問い合わせ",              kCommandMenu, kInquiries,    false, &A::AskClockModes},
    {"clock-mode-select",       "MnSelectClockMode",    "クロックモード選択",                    kCommandMenu, kInquiries,    false, &A::SelectClockMode},
    {"multiplication-ratios",   "MnTeibaiInfo",         "逓倍比問い合わせ",                      kCommandMenu, kInquiries,    false, &A::AskMultiplicationRatios},
    {"operating-frequencies",   "MnGetClockInfo",       "動作周波数問い合わせ",                  kCommandMenu, kInquiries,    false, &A::AskOperatingFrequencies},
    {"user-boot-area-info",     "MnBootAreaInfo",       "ブートモード領域情報問い合わせ",        kCommandMenu, kInquiries,    false, &A::AskUserBootArea},
    {"user-area-info",          "MnUserAreaInfo",       "ユーザ領域情報問い合わせ",              kCommandMenu, kInquiries,    false, &A::AskUserArea},
    {"erase-block-info",        "MnEraseBlockInfo",     "消去ブロック情報問い合わせ",            kCommandMenu, kInquiries,    false, &A::AskEraseBlocks},
    {"programming-size",        "MnWriteSizeinfo",      "書き込みサイズ問い合わせ",              kCommandMenu, kInquiries,    false, &A::AskProgrammingSize},
    {"data-area-check",         "MnDataAreaChk",        "データ領域有無問い合わせ",              kCommandMenu, kInquiries,    false, &A::AskDataAreaAvailability},
    {"data-area-info",          "MnDataAreaInfo",       "データ領域情報問い合わせ",              kCommandMenu, kInquiries,    false, &A::AskDataArea},
    {"new-bitrate",             "MnSelectBitRate",      "新ビットレート選択",                    kCommandMenu, kInquiries,    false, &A::SelectNewBitRate},
    {"program-erase-state",     "MnEraseStatusSet",     "書き込み消去ステータス遷移",            kCommandMenu, kInquiries,    false, &A::EnterProgramEraseState},
    {"boot-status",             "MnBootProgInfo",       "ブートプログラムステータス問い合わせ",  kCommandMenu, kInquiries,    false, &A::AskBootProgramStatus},
    {"id-check",                "MnRX210_IDCheck",      "ID コードチェック",                     kCommandMenu, nullptr,       false, &A::CheckIdCode},
    {"user-boot-area-select",   "MnSelUserBootArea",    "ユーザブート領域書き込み選択",          kCommandMenu, kProgramErase, false, &A::SelectUserBootAreaProgramming},
    {"user-area-select",        "MnSelUSerArea",        "ユーザ領域書き込み選択",                kCommandMenu, kProgramErase, false, &A::SelectUserAreaProgramming},
    {"write-256",               "MnWrite256Bytes",      "256バイト書き込み",                     kCommandMenu, kProgramErase, false, &A::WriteOneBlock},
    {"erase-select",            "MnSelErase",           "消去選択",                              kCommandMenu, kProgramErase, false, &A::SelectErasure},
    {"block-erase",             "MnBlockErase",         "ブロック消去",                          kCommandMenu, kProgramErase, false, &A::EraseBlock},
    {"memory-read",             "MnMemRead",            "メモリリード",                          kCommandMenu, kProgramErase, false, &A::ReadMemory},
    {"sum-check-user-boot",     "MnUserBootSumCheck",   "ユーザブート領域サムチェック",          kCommandMenu, kProgramErase, false, &A::SumCheckUserBootArea},
    {"sum-check-user",          "MnUserAreaSumCheck",   "ユーザ領域サムチェック",                kCommandMenu, kProgramErase, false, &A::SumCheckUserArea},
    {"sum-check-data",          "MnDataSumCheck",       "データ領域チェックサム",                kCommandMenu, kProgramErase, false, &A::SumCheckDataArea},
    {"blank-check-user-boot",   "MnUserBootBlankCheck", "ユーザブート領域ブランクチェック",      kCommandMenu, kProgramErase, false, &A::BlankCheckUserBootArea},
    {"blank-check-user",        "MnUserAreaBlankCheck", "ユーザ領域ブランクチェック",            kCommandMenu, kProgramErase, false, &A::BlankCheckUserArea},
    {"read-lock-bit",           "MnReadLockBitStatus",  "リードロックビットステータス",          kCommandMenu, kProgramErase, false, &A::ReadLockBit},
    {"program-lock-bit",        "MnProgLockBit",        "ロックビットプログラム",                kCommandMenu, kProgramErase, false, &A::ProgramLockBit},
    {"enable-lock-bit",         "MnEnLockBit",          "ロックビット有効",                      kCommandMenu, kProgramErase, false, &A::EnableLockBit},
    {"disable-lock-bit",        "MnDisaLockBit",        "ロックビット無効",                      kCommandMenu, kProgramErase, false, &A::DisableLockBit},
    {"status-read",             "MnReadSts",            "ステータスリード",                      kCommandMenu, nullptr,       true,  &A::ReadStatus},
    {"version-info",            "MnVer1",               "バージョン情報",                        kCommandMenu, nullptr,       false, &A::ShowVersionInfo},
    {"erase-all",               "MnErase",              "全イレーズ",                            kCommandMenu, nullptr,       true,  &A::EraseAll},
    {"status-clear",            "MnClrSts",             "ステータスクリア",                      kCommandMenu, nullptr,       false, &A::ClearStatus},
    {"id-check-2",              "MnIDCheck",            "ＩＤチェック",                          kCommandMenu, nullptr,       false, &A::CheckIdCode},
    {"program-mode",            "MnSetProgMode",        "プログラムモードへ移行",                kCommandMenu, nullptr,       true,  &A::EnterProgramMode},
    {"restart",                 "MnSetReStart",         "リスタート",                            kCommandMenu, nullptr,       false, &A::Restart},
    {"crc",                     "MnCRC1",               "CRC計算",                               kCommandMenu, nullptr,       true,  &A::CalculateCrc},
    {"command-check",           "MnCmdCheck",           "コマンドチェック",                      kCommandMenu, nullptr,       false, &A::CheckCommands},

    {"settings-dialog",         "MnSetConfig",          "環境設定...",                           kConfigMenu,  nullptr,       false, nullptr},
    {"port-dialog",             "MnSetCOMPort",         "COMポートの設定...",                    kConfigMenu,  nullptr,       false, nullptr},
    {"open",                    "Open1",                "Open",                                  kConfigMenu,  kOpenClose,    true,  &A::OpenModulePort},
    {"close",                   "Clsoe1",               "Clsoe",                                 kConfigMenu,  kOpenClose,    false, &A::CloseModulePort},
    {"rom-version",             "Rom1",                 "Romバージョン取得",                     kConfigMenu,  nullptr,       false, &A::ReadRomVersion},
    {"boot-mode",               "Boot1",                "Bootモードへ",                          kConfigMenu,  nullptr,       false, &A::EnterBootMode},
    {"eeprom-init",             "MnInit",               "初期化",                                kConfigMenu,  nullptr,       false, &A::InitialiseEeprom},
    {"factory-data",            "MngetInitData",        "工場出荷時設定取得",                    kConfigMenu,  nullptr,       false, &A::ReadFactoryData},
    {"factory-restore",         "mnSetFactInit",        "工場出荷時設定",                        kConfigMenu,  nullptr,       false, &A::RestoreFactorySettings},
    {"power-ref",               "MnGetPower",           "パワー値の取得",                        kConfigMenu,  nullptr,       true,  &A::ReadPowerReference},
};

constexpr ServiceItem kCommandLineItems[] = {
    {"eeprom-restore",          nullptr,                "EEPROMの復元 (バックアップファイルから)", nullptr,   nullptr,       false, &A::RestoreEepromFromBackup},
};
// clang-format on

}  // namespace

std::span<const ServiceItem> ServiceItems() { return kItems; }

std::span<const ServiceItem> CommandLineServiceItems() { return kCommandLineItems; }

const ServiceItem* FindServiceItem(const QString& name) {
    for (const std::span<const ServiceItem> items : {ServiceItems(), CommandLineServiceItems()})
        for (const ServiceItem& item : items)
            if (name == QLatin1String(item.name)) return &item;
    return nullptr;
}

}  // namespace qm9
