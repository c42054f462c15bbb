// Readable texts of the boot program's answers and the service-menu item
// table: status and error texts, frequency format, every inquiry's result
// lines (read only within the reply as received), and the menus' order.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include <QRegularExpression>

#include "app/AppCore.h"
#include "app/ServiceItems.h"
#include "boot/BootPackets.h"
#include "boot/ServiceTexts.h"

using namespace qm9;

namespace {

using Bytes = std::vector<uint8_t>;

// A whole inquiry reply: code, size, data, SUM.
Bytes Reply(uint8_t code, const Bytes& data) {
    // Sized once and filled by index (GCC 12 misreads an insert into a
    // two-byte vector as an overflow).
    Bytes r(data.size() + 3);
    // The size byte keeps just the low eight bits of the length, so data may hold up to 255 bytes;
    // 200 bytes give 0xC8. Empty data still makes a three-byte reply of code, zero and SUM.
    r[0] = code;
    r[1] = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), r.begin() + 2);
    // The SUM covers every byte before it, so it is worked out last, after the code, size and data
    // stand in place.
    r.back() = BootSum(r.data(), static_cast<int>(r.size()) - 1);
    return r;
}

// Passes the number of bytes really held, not the reply's own size byte, so a test can hand a
// decoder a reply that is shorter than it claims to be. Every decoder with this signature fits,
// which keeps the expectations below to one line each.
QStringList Lines(QStringList (*decode)(const uint8_t*, int), const Bytes& reply) {
    return decode(reply.data(), static_cast<int>(reply.size()));
}

// The two maps hold the known codes, and the loop tries all 256 byte values against both decoders.
// A text added for a new code therefore fails here until the map has it too, and so does a text
// that was dropped.
TEST(BootStatusTexts, EveryCodeHasItsTextOrFourQuestionMarks) {
    const std::map<int, QString> statuses = {
        {0x11, "デバイス選択待ち"},
        {0x12, "クロックモード選択待ち"},
        {0x13, "ビットレート選択待ち"},
        {0x1F, "書き込み消去ホストコマンド待ち状態への遷移待ち（ビットレート選択完了）"},
        {0x31, "ユーザ領域の消去中/ユーザブート領域の消去中"},
        {0x3F, "書き込み消去ホストコマンド待ち"},
        {0x4F, "書き込みデータ受信待ち"},
        {0x5F, "消去ブロック指定待ち"},
    };
    const std::map<int, QString> errors = {
        {0x00, "エラーなし"},           {0x11, "サムチェックエラー"},         {0x21, "デバイスコード不一致エラー"},
        {0x22, "クロックモード不一致エラー"}, {0x24, "ビットレート選択不可エラー"}, {0x25, "入力周波数エラー"},
        {0x26, "逓倍比エラー"},         {0x27, "動作周波数エラー"},           {0x29, "ブロック番号エラー"},
        {0x2A, "アドレスエラー"},       {0x2B, "データ長エラー"},             {0x51, "消去エラー"},
        {0x52, "未消去エラー"},         {0x53, "書き込みエラー"},             {0x54, "選択処理エラー"},
        {0x80, "コマンドエラー"},       {0xFF, "ビットレート合わせ込み確認エラー"},
    };
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int code = 0; code < 256; ++code) {
        const auto s = statuses.find(code);
        EXPECT_EQ(BootStatusText(static_cast<uint8_t>(code)), s != statuses.end() ? s->second : "????") << code;
        const auto e = errors.find(code);
        EXPECT_EQ(BootErrorText(static_cast<uint8_t>(code)), e != errors.end() ? e->second : "????") << code;
    }
}

TEST(FrequencyText, HundredthsOfMegahertzWithoutALeadingZero) {
    EXPECT_EQ(FrequencyText(3200), "32.00");
    EXPECT_EQ(FrequencyText(50), ".50");
    EXPECT_EQ(FrequencyText(0), ".00");
    EXPECT_EQ(FrequencyText(1356), "13.56");
    EXPECT_EQ(FrequencyText(65535), "655.35");
    // Held in single precision, every field still shows its own two decimals.
    for (int v = 0; v <= 0xFFFF; ++v) {
        // Builds the expected text with integers alone, so no rounding can enter it. 1356 gives
        // "13" and "56"; 3205 gives "32" and "05", where the padding keeps the zero; 50 has no
        // whole part and becomes ".50".
        const QString whole = v >= 100 ? QString::number(v / 100) : QString();
        ASSERT_EQ(FrequencyText(static_cast<uint16_t>(v)), whole + "." + QString::number(v % 100).rightJustified(2, '0'))
            << v;
    }
}

// After the count byte, each area takes eight bytes: a four-byte start and a four-byte end, high
// byte first. Two areas make 1 + 2 * 8 = 17 data bytes and seven lines, one for the count and
// three for each area.
TEST(InquiryLines, UserAreaWithTwoAreas) {
    const Bytes reply = Reply(0x35, {0x02, 0xFF, 0xFC, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,  //
                                     0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x7F, 0xFF});
    EXPECT_EQ(Lines(AreaLines, reply), QStringList({"領域数: 2", "1--------------------------",
                                                    "領域先頭アドレス: 0xFFFC0000", "領域最終アドレス: 0xFFFFFFFF",
                                                    "2--------------------------", "領域先頭アドレス: 0x00100000",
                                                    "領域最終アドレス: 0x00107FFF"}));
}

TEST(InquiryLines, CountsAndSizesAbove127AreUnsigned) {
    // Size byte 0xC8: 200 data bytes. 24 areas fill 193 of them.
    Bytes data{24};
    // Writes each area's start and end high byte first, by shifting 24, 16, 8 and 0 bits. The
    // areas are 0x1000 bytes each, so the last one, a = 23, runs from 0xFFF17000 to 0xFFF17FFF.
    for (uint32_t a = 0; a < 24; ++a)
        for (uint32_t v : {0xFFF00000u + a * 0x1000u, 0xFFF00FFFu + a * 0x1000u})
            for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<uint8_t>(v >> shift));
    // Seven zero bytes follow the last area. The count ends the list, so they must not show up as
    // a further area.
    data.resize(200, 0x00);
    const Bytes reply = Reply(0x36, data);
    ASSERT_EQ(reply[1], 0xC8);
    const QStringList lines = Lines(AreaLines, reply);
    ASSERT_EQ(lines.size(), 1 + 24 * 3);
    EXPECT_EQ(lines[0], "領域数: 24");
    EXPECT_EQ(lines[70], "24--------------------------");
    EXPECT_EQ(lines[72], "領域最終アドレス: 0xFFF17FFF");

    // A count byte 0xC8 is 200 areas, of which the reply carries one.
    EXPECT_EQ(Lines(AreaLines, Reply(0x34, {0xC8, 0, 0, 0, 1, 0, 0, 0, 2})),
              QStringList({"領域数: 200", "1--------------------------", "領域先頭アドレス: 0x00000001",
                           "領域最終アドレス: 0x00000002"}));

    // A ratio byte 0xFE is 254.
    EXPECT_EQ(Lines(MultiplicationRatioLines, Reply(0x32, {0x02, 0x02, 0x04, 0xFE, 0x01, 0xC8})),
              QStringList({"クロック数: 2", "逓倍比種類: 2", "逓倍比: 4", "逓倍比: 254", "逓倍比種類: 1",
                           "逓倍比: 200"}));
}

TEST(InquiryLines, OperatingFrequencies) {
    // Each clock has two two-byte fields, minimum then maximum, high byte first, in hundredths of
    // a megahertz: 0x0032 is 50 and reads .50, 0x0C80 is 3200 and reads 32.00, 0x03E8 is 1000 and
    // reads 10.00.
    EXPECT_EQ(Lines(OperatingFrequencyLines, Reply(0x33, {0x02, 0x00, 0x32, 0x0C, 0x80, 0x03, 0xE8, 0xFF, 0xFF})),
              QStringList({"クロック数: 2", "最小周波数: .50MHz", "最大周波数: 32.00MHz", "最小周波数: 10.00MHz",
                           "最大周波数: 655.35MHz"}));
}

// An entry's length byte counts the four-character device code and the name together, so 8 leaves
// four characters of name and 4 leaves none. The count line repeats what the device reported, even
// when fewer entries are listed.
TEST(InquiryLines, SupportedDevicesShowTwoEntriesAsFarAsTheReplyHoldsThem) {
    const Bytes two = Reply(0x30, {0x05,                                         // count says 5
                                   0x08, '8', 'a', '0', '2', 'R', 'X', '2', '3',  // c = 8
                                   0x04, '7', '5', '0', '5',                      // c = 4: no name
                                   0x06, 'x', 'x', 'x', 'x', 'y', 'y'});         // third: not shown
    EXPECT_EQ(Lines(SupportedDeviceLines, two),
              QStringList({"デバイス数: 5", "文字数: 8", "デバイスコード: 8a02", "品名: RX23", "文字数: 4",
                           "デバイスコード: 7505", "品名: "}));

    // One entry only: nothing is read beyond the reply.
    EXPECT_EQ(Lines(SupportedDeviceLines, Reply(0x30, {0x01, 0x06, '8', 'a', '0', '2', 'R', 'X'})),
              QStringList({"デバイス数: 1", "文字数: 6", "デバイスコード: 8a02", "品名: RX"}));

    // A name longer than the reply: the characters that arrived.
    EXPECT_EQ(Lines(SupportedDeviceLines, Reply(0x30, {0x01, 0xFF, '8', 'a', '0', '2', 'R'})),
              QStringList({"デバイス数: 1", "文字数: 255", "デバイスコード: 8a02", "品名: R"}));

    // With no data, the byte where the count would stand is the SUM. It must not be taken for a
    // count, so not even the first line appears.
    EXPECT_EQ(Lines(SupportedDeviceLines, Reply(0x30, {})), QStringList());
}

TEST(InquiryLines, ReadOnlyWhatWasReceived) {
    // The size byte promises 16 data bytes; only 4 bytes arrived.
    const Bytes partial{0x35, 0x10, 0x02, 0xFF};
    // Two data bytes arrived: the count and one byte of the first address. The count can be shown,
    // but an area needs eight bytes, so no area line follows.
    EXPECT_EQ(Lines(AreaLines, partial), QStringList({"領域数: 2"}));
    EXPECT_EQ(AreaLines(nullptr, 0), QStringList());
    // A lone status byte gives the status line without an error line.
    EXPECT_EQ(Lines(BootStatusLines, Reply(0x5F, {0x3F})), QStringList({"ステータス: 書き込み消去ホストコマンド待ち"}));
    // Three of the four sum bytes give no line at all; a part of the value would read like a whole
    // one.
    EXPECT_EQ(Lines(SumCheckLines, Reply(0x5B, {0x00, 0x3F, 0xC0})), QStringList());
    EXPECT_EQ(Lines(DataAreaLines, Reply(0x3B, {0x01, 0x00, 0x10})), QStringList({"領域数: 1"}));
}

TEST(InquiryLines, SingleValueReplies) {
    // The first data byte is the one shown; the second byte here must leave no trace in the
    // result.
    EXPECT_EQ(Lines(ClockModeLines, Reply(0x31, {0x00, 0x01})), QStringList({"クロックモード: 0"}));
    EXPECT_EQ(Lines(ProgrammingSizeLines, Reply(0x37, {0x01, 0x00})), QStringList({"書き込みサイズ: 256"}));
    // 0x21 and 0x20 differ in bit 0 alone, and that bit turns the answer from present to absent. A
    // reply without data reads as absent.
    EXPECT_EQ(Lines(DataAreaAvailabilityLines, Reply(0x3A, {0x21})), QStringList({"データ領域あり"}));
    EXPECT_EQ(Lines(DataAreaAvailabilityLines, Reply(0x3A, {0x20})), QStringList({"データ領域なし"}));
    EXPECT_EQ(Lines(DataAreaAvailabilityLines, Reply(0x3A, {})), QStringList({"データ領域なし"}));
    // The count says two, but after the first area a single byte is left, so one area is listed.
    // These lines carry no numbered separator, unlike those of AreaLines.
    EXPECT_EQ(Lines(DataAreaLines, Reply(0x3B, {0x02, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x7F, 0xFF, 0xAA})),
              QStringList({"領域数: 2", "データ領域先頭アドレス: 0x00100000", "データ領域最終アドレス: 0x00107FFF"}));
}

TEST(InquiryLines, BootStatusAndSumCheck) {
    // The SUM is written out by hand here, so this case does not lean on BootSum: 0x5F + 0x02 +
    // 0x3F + 0x00 = 0xA0, and 0x60 brings it to 0x100, whose low byte is zero.
    const Bytes status{0x5F, 0x02, 0x3F, 0x00, 0x60};
    EXPECT_EQ(Lines(BootStatusLines, status),
              QStringList({"ステータス: 書き込み消去ホストコマンド待ち", "エラー: エラーなし"}));
    EXPECT_EQ(Lines(BootStatusLines, Reply(0x5F, {0x20, 0x99})), QStringList({"ステータス: ????", "エラー: ????"}));

    // Worked out by hand as well: the six bytes before the SUM add up to 0x15E, and 0xA2 makes
    // 0x200. The four data bytes are one value, high byte first.
    const Bytes sum{0x5B, 0x04, 0x00, 0x3F, 0xC0, 0x00, 0xA2};
    EXPECT_EQ(Lines(SumCheckLines, sum), QStringList({"サムチェック: 0x003FC000"}));
}

// 0xBF has every bit set except bit 6 and still reads as locked, so the other seven bits have no
// say. The first line shows the raw byte in decimal.
TEST(LockBitLines, BitSixMeansUnlocked) {
    EXPECT_EQ(LockBitLines(0x40), QStringList({"ステータス: 64", "アンロック状態"}));
    EXPECT_EQ(LockBitLines(0x00), QStringList({"ステータス: 0", "ロック状態"}));
    EXPECT_EQ(LockBitLines(0xBF), QStringList({"ステータス: 191", "ロック状態"}));
}

// Sorts the rows into two lists by menu text. Whatever is not in the command menu lands in the
// other list, so a row with a mistyped menu name fails the second comparison instead of vanishing.
TEST(ServiceItemTable, BothMenusInMenuOrder) {
    QStringList command;
    QStringList config;
    for (const ServiceItem& item : ServiceItems())
        (QString::fromUtf8(item.menu) == "コマンド" ? command : config) << QString::fromUtf8(item.caption);
    EXPECT_EQ(command,
              QStringList({"ビットレート合わせ込み", "サポートデバイス", "デバイス選択", "クロックモード問い合わせ",
                           "クロックモード選択", "逓倍比問い合わせ", "動作周波数問い合わせ",
                           "ブートモード領域情報問い合わせ", "ユーザ領域情報問い合わせ", "消去ブロック情報問い合わせ",
                           "書き込みサイズ問い合わせ", "データ領域有無問い合わせ", "データ領域情報問い合わせ",
                           "新ビットレート選択", "書き込み消去ステータス遷移", "ブートプログラムステータス問い合わせ",
                           "ID コードチェック", "ユーザブート領域書き込み選択", "ユーザ領域書き込み選択",
                           "256バイト書き込み", "消去選択", "ブロック消去", "メモリリード",
                           "ユーザブート領域サムチェック", "ユーザ領域サムチェック", "データ領域チェックサム",
                           "ユーザブート領域ブランクチェック", "ユーザ領域ブランクチェック",
                           "リードロックビットステータス", "ロックビットプログラム", "ロックビット有効",
                           "ロックビット無効", "ステータスリード", "バージョン情報", "全イレーズ", "ステータスクリア",
                           "ＩＤチェック", "プログラムモードへ移行", "リスタート", "CRC計算", "コマンドチェック"}));
    EXPECT_EQ(config, QStringList({"環境設定...", "COMポートの設定...", "Open", "Clsoe", "Romバージョン取得",
                                   "Bootモードへ", "初期化", "工場出荷時設定取得", "工場出荷時設定",
                                   "パワー値の取得"}));
}

// One set collects the names of both tables, so a command-line item may not reuse a menu item's
// name either; FindServiceItem would otherwise have two candidates.
TEST(ServiceItemTable, NamesAreUniqueAndFindable) {
    std::set<QString> names;
    for (const ServiceItem& item : ServiceItems()) {
        const QString name = QString::fromLatin1(item.name);
        EXPECT_TRUE(names.insert(name).second) << item.name;
        // Allows lower-case letters and digits in groups joined by single hyphens, so a leading,
        // trailing or doubled hyphen fails.
        EXPECT_TRUE(QRegularExpression("^[a-z0-9]+(-[a-z0-9]+)*$").match(name).hasMatch()) << item.name;
        // Compares addresses, not contents: the lookup must hand back the table's own row. The
        // loop variable has to stay a reference, since a copy would have another address.
        EXPECT_EQ(FindServiceItem(name), &item);
        // Only the desktop program's two dialogs have no operation.
        EXPECT_EQ(item.operation == nullptr, name == "settings-dialog" || name == "port-dialog") << item.name;
    }
    // Items of the command line only: in no menu, with no menu component.
    for (const ServiceItem& item : CommandLineServiceItems()) {
        EXPECT_TRUE(names.insert(QString::fromLatin1(item.name)).second) << item.name;
        EXPECT_EQ(FindServiceItem(QString::fromLatin1(item.name)), &item);
        EXPECT_EQ(item.component, nullptr);
        EXPECT_EQ(item.menu, nullptr);
        EXPECT_NE(item.operation, nullptr);
    }
    EXPECT_EQ(FindServiceItem("no-such-item"), nullptr);
    // A row that sends a one-byte command names what answers it: an
    // inquiry's reply code is its command's plus 0x10 and has a formatter,
    // any other command is acknowledged. Every boot-mode row logs a text.
    for (const ServiceItem& item : ServiceItems()) {
        // A command of 0x25, for example, must name 0x35 as its answer if the row has a formatter.
        // Rows whose command is zero and that have no formatter are passed over by both branches.
        if (item.formatter) {
            EXPECT_EQ(item.answer, item.command + 0x10) << item.name;
        } else if (item.command) {
            EXPECT_EQ(item.answer, boot::kAck) << item.name;
        }
        if (item.command) {
            EXPECT_NE(item.text, nullptr) << item.name;
        }
    }
    // Both ID-check items run the same operation.
    EXPECT_TRUE(FindServiceItem("id-check")->operation == FindServiceItem("id-check-2")->operation);
}

}  // namespace
