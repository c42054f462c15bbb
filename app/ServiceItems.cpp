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
    {"bitrate",                 "MnBitRate",            "ビットレート合わせ込み",                kCommandMenu, nullptr,       false, &A::MnBitRateClick},
    {"supported-devices",       "MnSupportDevice",      "サポートデバイス",                      kCommandMenu, kInquiries,    false, &A::MnSupportDeviceClick},
    {"device-select",           "MnDeviceSelect",       "デバイス選択",                          kCommandMenu, kInquiries,    false, &A::MnDeviceSelectClick},
    {"clock-modes",             "MnClockInfo",          "クロックモード問い合わせ",              kCommandMenu, kInquiries,    false, &A::MnClockInfoClick},
    {"clock-mode-select",       "MnSelectClockMode",    "クロックモード選択",                    kCommandMenu, kInquiries,    false, &A::MnSelectClockModeClick},
    {"multiplication-ratios",   "MnTeibaiInfo",         "逓倍比問い合わせ",                      kCommandMenu, kInquiries,    false, &A::MnTeibaiInfoClick},
    {"operating-frequencies",   "MnGetClockInfo",       "動作周波数問い合わせ",                  kCommandMenu, kInquiries,    false, &A::MnGetClockInfoClick},
    {"user-boot-area-info",     "MnBootAreaInfo",       "ブートモード領域情報問い合わせ",        kCommandMenu, kInquiries,    false, &A::MnBootAreaInfoClick},
    {"user-area-info",          "MnUserAreaInfo",       "ユーザ領域情報問い合わせ",              kCommandMenu, kInquiries,    false, &A::MnUserAreaInfoClick},
    {"erase-block-info",        "MnEraseBlockInfo",     "消去ブロック情報問い合わせ",            kCommandMenu, kInquiries,    false, &A::MnEraseBlockInfoClick},
    {"programming-size",        "MnWriteSizeinfo",      "書き込みサイズ問い合わせ",              kCommandMenu, kInquiries,    false, &A::MnWriteSizeinfoClick},
    {"data-area-check",         "MnDataAreaChk",        "データ領域有無問い合わせ",              kCommandMenu, kInquiries,    false, &A::MnDataAreaChkClick},
    {"data-area-info",          "MnDataAreaInfo",       "データ領域情報問い合わせ",              kCommandMenu, kInquiries,    false, &A::MnDataAreaInfoClick},
    {"new-bitrate",             "MnSelectBitRate",      "新ビットレート選択",                    kCommandMenu, kInquiries,    false, &A::MnSelectBitRateClick},
    {"program-erase-state",     "MnEraseStatusSet",     "書き込み消去ステータス遷移",            kCommandMenu, kInquiries,    false, &A::MnEraseStatusSetClick},
    {"boot-status",             "MnBootProgInfo",       "ブートプログラムステータス問い合わせ",  kCommandMenu, kInquiries,    false, &A::MnBootProgInfoClick},
    {"id-check",                "MnRX210_IDCheck",      "ID コードチェック",                     kCommandMenu, nullptr,       false, &A::MnRX210_IDCheckClick},
    {"user-boot-area-select",   "MnSelUserBootArea",    "ユーザブート領域書き込み選択",          kCommandMenu, kProgramErase, false, &A::MnSelUserBootAreaClick},
    {"user-area-select",        "MnSelUSerArea",        "ユーザ領域書き込み選択",                kCommandMenu, kProgramErase, false, &A::MnSelUSerAreaClick},
    {"write-256",               "MnWrite256Bytes",      "256バイト書き込み",                     kCommandMenu, kProgramErase, false, &A::MnWrite256BytesClick},
    {"erase-select",            "MnSelErase",           "消去選択",                              kCommandMenu, kProgramErase, false, &A::MnSelEraseClick},
    {"block-erase",             "MnBlockErase",         "ブロック消去",                          kCommandMenu, kProgramErase, false, &A::MnBlockEraseClick},
    {"memory-read",             "MnMemRead",            "メモリリード",                          kCommandMenu, kProgramErase, false, &A::MnMemReadClick},
    {"sum-check-user-boot",     "MnUserBootSumCheck",   "ユーザブート領域サムチェック",          kCommandMenu, kProgramErase, false, &A::MnUserBootSumCheckClick},
    {"sum-check-user",          "MnUserAreaSumCheck",   "ユーザ領域サムチェック",                kCommandMenu, kProgramErase, false, &A::MnUserAreaSumCheckClick},
    {"sum-check-data",          "MnDataSumCheck",       "データ領域チェックサム",                kCommandMenu, kProgramErase, false, &A::MnDataSumCheckClick},
    {"blank-check-user-boot",   "MnUserBootBlankCheck", "ユーザブート領域ブランクチェック",      kCommandMenu, kProgramErase, false, &A::MnUserBootBlankCheckClick},
    {"blank-check-user",        "MnUserAreaBlankCheck", "ユーザ領域ブランクチェック",            kCommandMenu, kProgramErase, false, &A::MnUserAreaBlankCheckClick},
    {"read-lock-bit",           "MnReadLockBitStatus",  "リードロックビットステータス",          kCommandMenu, kProgramErase, false, &A::MnReadLockBitStatusClick},
    {"program-lock-bit",        "MnProgLockBit",        "ロックビットプログラム",                kCommandMenu, kProgramErase, false, &A::MnProgLockBitClick},
    {"enable-lock-bit",         "MnEnLockBit",          "ロックビット有効",                      kCommandMenu, kProgramErase, false, &A::MnEnLockBitClick},
    {"disable-lock-bit",        "MnDisaLockBit",        "ロックビット無効",                      kCommandMenu, kProgramErase, false, &A::MnDisaLockBitClick},
    {"status-read",             "MnReadSts",            "ステータスリード",                      kCommandMenu, nullptr,       true,  &A::MnReadStsClick},
    {"version-info",            "MnVer1",               "バージョン情報",                        kCommandMenu, nullptr,       false, &A::MnVer1Click},
    {"erase-all",               "MnErase",              "全イレーズ",                            kCommandMenu, nullptr,       true,  &A::MnEraseClick},
    {"status-clear",            "MnClrSts",             "ステータスクリア",                      kCommandMenu, nullptr,       false, &A::MnClrStsClick},
    {"id-check-2",              "MnIDCheck",            "ＩＤチェック",                          kCommandMenu, nullptr,       false, &A::MnRX210_IDCheckClick},
    {"program-mode",            "MnSetProgMode",        "プログラムモードへ移行",                kCommandMenu, nullptr,       true,  &A::MnSetProgModeClick},
    {"restart",                 "MnSetReStart",         "リスタート",                            kCommandMenu, nullptr,       false, &A::MnSetReStartClick},
    {"crc",                     "MnCRC1",               "CRC計算",                               kCommandMenu, nullptr,       true,  &A::MnCRC1Click},
    {"command-check",           "MnCmdCheck",           "コマンドチェック",                      kCommandMenu, nullptr,       false, &A::MnCmdCheckClick},

    {"settings-dialog",         "MnSetConfig",          "環境設定...",                           kConfigMenu,  nullptr,       false, nullptr},
    {"port-dialog",             "MnSetCOMPort",         "COMポートの設定...",                    kConfigMenu,  nullptr,       false, nullptr},
    {"open",                    "Open1",                "Open",                                  kConfigMenu,  kOpenClose,    true,  &A::Open1Click},
    {"close",                   "Clsoe1",               "Clsoe",                                 kConfigMenu,  kOpenClose,    false, &A::Clsoe1Click},
    {"rom-version",             "Rom1",                 "Romバージョン取得",                     kConfigMenu,  nullptr,       false, &A::Rom1Click},
    {"boot-mode",               "Boot1",                "Bootモードへ",                          kConfigMenu,  nullptr,       false, &A::Boot1Click},
    {"eeprom-init",             "MnInit",               "初期化",                                kConfigMenu,  nullptr,       false, &A::MnInitClick},
    {"factory-data",            "MngetInitData",        "工場出荷時設定取得",                    kConfigMenu,  nullptr,       false, &A::MngetInitDataClick},
    {"factory-restore",         "mnSetFactInit",        "工場出荷時設定",                        kConfigMenu,  nullptr,       false, &A::mnSetFactInitClick},
    {"power-ref",               "MnGetPower",           "パワー値の取得",                        kConfigMenu,  nullptr,       true,  &A::MnGetPowerClick},
};

constexpr ServiceItem kCommandLineItems[] = {
    {"eeprom-restore",          nullptr,                "EEPROMの復元 (バックアップファイルから)", nullptr,   nullptr,       false, &A::EepromRestoreClick},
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
