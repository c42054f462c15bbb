/*
 * Turns raw boot replies into the Japanese text lines shown for the service items. Each reply
 * formatter wraps the reply in a ReplyData, which hands out big-endian numbers and characters in
 * order and refuses to read past the data. When a reply ends early, the formatters generally keep
 * the lines already made, so a short answer still shows what it held. AreasOf is the exception in
 * kind: it returns numbers, which both AreaLines and BootClient::ModuleUserArea use. The SUM is
 * not checked here; the receiving side of BootClient does that.
 */
#include "boot/ServiceTexts.h"

#include <algorithm>

namespace qm9 {

namespace {

// The data bytes of an inquiry reply, read front to back. Every read stays
// within the data the reply carries (the size byte, bounded by what was
// received, not counting the SUM).
class ReplyData {
public:
    // Three bytes are the least a reply can have: code, size and SUM. With a null pointer or fewer
    // bytes the size stays 0, so every later read fails without touching the pointer.
    ReplyData(const uint8_t* reply, int length) {
        if (reply && length >= 3) {
            data_ = reply + 2;
            // The smaller of the announced and the received size counts: a size byte of 9 in a
            // reply of 8 bytes leaves 5 data bytes.
            size_ = std::min(static_cast<int>(reply[1]), length - 3);
        }
    }

    // A big-endian number of `bytes` bytes; false (nothing consumed) when
    // the reply ends first.
    bool number(int bytes, uint32_t& value) {
        // Tested before anything is changed, so on failure both the position and the caller's
        // value stay as they were. The value has 32 bits, so `bytes` must not exceed 4.
        if (size_ - pos_ < bytes) return false;
        value = 0;
        // The first byte ends up highest: 0x01 then 0x02 gives 258.
        for (int i = 0; i < bytes; ++i) value = (value << 8) | data_[pos_++];
        return true;
    }

    // Reads a number and appends `label` followed by it in decimal; false
    // (nothing appended) when the reply ends first.
    bool decimalLine(int bytes, const QString& label, QStringList& lines, uint32_t* value = nullptr) {
        uint32_t v = 0;
        if (!number(bytes, v)) return false;
        lines << label + QString::number(v);
        if (value) *value = v;
        return true;
    }

    // Up to `count` bytes as characters of the same codes (fewer when the
    // reply ends first).
    QString characters(int count) {
        QString text;
        for (; count > 0 && pos_ < size_; --count) text += QChar(data_[pos_++]);
        return text;
    }

private:
    // Points into the caller's buffer, which must stay alive and unchanged while this object reads
    // from it.
    const uint8_t* data_ = nullptr;
    int size_ = 0;
    int pos_ = 0;
};

}  // namespace

QString BootStatusText(uint8_t status) {
    switch (status) {
    case 0x11: return QStringLiteral("デバイス選択待ち");
    case 0x12: return QStringLiteral("クロックモード選択待ち");
    case 0x13: return QStringLiteral("ビットレート選択待ち");
    case 0x1F: return QStringLiteral("書き込み消去ホストコマンド待ち状態への遷移待ち（ビットレート選択完了）");
    case 0x31: return QStringLiteral("ユーザ領域の消去中/ユーザブート領域の消去中");
    case 0x3F: return QStringLiteral("書き込み消去ホストコマンド待ち");
    case 0x4F: return QStringLiteral("書き込みデータ受信待ち");
    case 0x5F: return QStringLiteral("消去ブロック指定待ち");
    default: return QStringLiteral("????");
    }
}

QString BootErrorText(uint8_t error) {
    switch (error) {
    case 0x00: return QStringLiteral("エラーなし");
    case 0x11: return QStringLiteral("サムチェックエラー");
    case 0x21: return QStringLiteral("デバイスコード不一致エラー");
    case 0x22: return QStringLiteral("クロックモード不一致エラー");
    case 0x24: return QStringLiteral("ビットレート選択不可エラー");
    case 0x25: return QStringLiteral("入力周波数エラー");
    case 0x26: return QStringLiteral("逓倍比エラー");
    case 0x27: return QStringLiteral("動作周波数エラー");
    case 0x29: return QStringLiteral("ブロック番号エラー");
    case 0x2A: return QStringLiteral("アドレスエラー");
    case 0x2B: return QStringLiteral("データ長エラー");
    case 0x51: return QStringLiteral("消去エラー");
    case 0x52: return QStringLiteral("未消去エラー");
    case 0x53: return QStringLiteral("書き込みエラー");
    case 0x54: return QStringLiteral("選択処理エラー");
    case 0x80: return QStringLiteral("コマンドエラー");
    case 0xFF: return QStringLiteral("ビットレート合わせ込み確認エラー");
    default: return QStringLiteral("????");
    }
}

QString FrequencyText(uint16_t hundredthsMHz) {
    // The value in MHz is held in single precision and rounded to two
    // decimals; the pattern shows no digit before the point for values
    // below 1 MHz.
    const float mhz = static_cast<float>(hundredthsMHz) / 100.0f;
    QString text = QString::number(static_cast<double>(mhz), 'f', 2);
    // 1250 stays "12.50", while 50 turns from "0.50" into ".50" and 0 into ".00".
    if (text.startsWith(QLatin1String("0."))) text.remove(0, 1);
    return text;
}

// The three Hex functions pad with zeros to a fixed width and add no "0x"; callers that want the
// prefix put it in their label. 0x0A gives "0A".
QString Hex2(uint8_t value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(); }

QString Hex4(uint16_t value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper(); }

QString Hex8(uint32_t value) { return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper(); }

QStringList SupportedDeviceLines(const uint8_t* reply, int length) {
    ReplyData data(reply, length);
    QStringList lines;
    if (!data.decimalLine(1, QStringLiteral("デバイス数: "), lines)) return lines;
    // Two entries whatever the count says, as far as the reply holds them.
    for (int entry = 0; entry < 2; ++entry) {
        uint32_t characters = 0;
        if (!data.decimalLine(1, QStringLiteral("文字数: "), lines, &characters)) break;
        lines << QStringLiteral("デバイスコード: ") + data.characters(4);
        // The character count covers the 4-character device code as well, so a count of 12 leaves
        // 8 for the name. A count of 4 or less gives an empty name instead of a negative length.
        lines << QStringLiteral("品名: ") + data.characters(characters > 4 ? static_cast<int>(characters) - 4 : 0);
    }
    return lines;
}

QStringList ClockModeLines(const uint8_t* reply, int length) {
    QStringList lines;
    // This is the first data byte, the same one that setupBootSession passes to SelectClockMode as
    // reply_[2].
    ReplyData(reply, length).decimalLine(1, QStringLiteral("クロックモード: "), lines);  // the first mode only
    return lines;
}

// The data is nested: a clock count, then for each clock a number of ratios followed by that many
// one-byte ratios. The counts come from the reply, but the first failed read ends both loops.
QStringList MultiplicationRatioLines(const uint8_t* reply, int length) {
    ReplyData data(reply, length);
    QStringList lines;
    uint32_t clocks = 0;
    if (!data.decimalLine(1, QStringLiteral("クロック数: "), lines, &clocks)) return lines;
    for (uint32_t clock = 0; clock < clocks; ++clock) {
        uint32_t kinds = 0;
        if (!data.decimalLine(1, QStringLiteral("逓倍比種類: "), lines, &kinds)) return lines;
        for (uint32_t k = 0; k < kinds; ++k)
            if (!data.decimalLine(1, QStringLiteral("逓倍比: "), lines)) return lines;
    }
    return lines;
}

QStringList OperatingFrequencyLines(const uint8_t* reply, int length) {
    ReplyData data(reply, length);
    QStringList lines;
    uint32_t clocks = 0;
    if (!data.decimalLine(1, QStringLiteral("クロック数: "), lines, &clocks)) return lines;
    for (uint32_t clock = 0; clock < clocks; ++clock) {
        uint32_t lowest = 0;
        uint32_t highest = 0;
        // Both limits are read before either is shown, so a reply that ends between them adds no
        // half pair. Each has two bytes, so the narrowing casts below lose nothing.
        if (!data.number(2, lowest) || !data.number(2, highest)) break;
        lines << QStringLiteral("最小周波数: ") + FrequencyText(static_cast<uint16_t>(lowest)) + QStringLiteral("MHz");
        lines << QStringLiteral("最大周波数: ") + FrequencyText(static_cast<uint16_t>(highest)) + QStringLiteral("MHz");
    }
    return lines;
}

// The announced count is kept beside the areas really read, so a caller can tell a cut-off reply.
// A count of 2 followed by 12 bytes gives one area, since the second lacks its last address;
// ModuleUserArea rejects that. Only a reply without even the count gives nullopt.
std::optional<AddressAreas> AreasOf(const uint8_t* reply, int length) {
    ReplyData data(reply, length);
    AddressAreas out;
    if (!data.number(1, out.count)) return std::nullopt;
    for (uint32_t j = 1; j <= out.count; ++j) {
        uint32_t first = 0;
        uint32_t last = 0;
        if (!data.number(4, first) || !data.number(4, last)) break;
        out.areas.emplace_back(first, last);
    }
    return out;
}

QStringList AreaLines(const uint8_t* reply, int length) {
    const std::optional<AddressAreas> areas = AreasOf(reply, length);
    if (!areas) return {};
    // Shows the announced number, which can be larger than the number of areas listed below it.
    QStringList lines{QStringLiteral("領域数: ") + QString::number(areas->count)};
    int j = 0;
    for (const auto& [first, last] : areas->areas) {
        lines << QString::number(++j) + QStringLiteral("--------------------------");
        lines << QStringLiteral("領域先頭アドレス: 0x") + Hex8(first);
        lines << QStringLiteral("領域最終アドレス: 0x") + Hex8(last);
    }
    return lines;
}

QStringList ProgrammingSizeLines(const uint8_t* reply, int length) {
    QStringList lines;
    // Two bytes, high one first: 0x01 0x00 is shown as 256. Without them the list stays empty.
    ReplyData(reply, length).decimalLine(2, QStringLiteral("書き込みサイズ: "), lines);
    return lines;
}

QStringList DataAreaAvailabilityLines(const uint8_t* reply, int length) {
    ReplyData data(reply, length);
    uint32_t flag = 0;
    // A reply without data counts as "no data area", so there is one line in either case.
    const bool present = data.number(1, flag) && flag == 0x21;
    return {present ? QStringLiteral("データ領域あり") : QStringLiteral("データ領域なし")};
}

QStringList DataAreaLines(const uint8_t* reply, int length) {
    ReplyData data(reply, length);
    QStringList lines;
    if (!data.decimalLine(1, QStringLiteral("領域数: "), lines)) return lines;
    // Only the first area is shown.
    uint32_t first = 0;
    uint32_t last = 0;
    // When an address is missing, the count line read above is still returned.
    if (!data.number(4, first) || !data.number(4, last)) return lines;
    lines << QStringLiteral("データ領域先頭アドレス: 0x") + Hex8(first);
    lines << QStringLiteral("データ領域最終アドレス: 0x") + Hex8(last);
    return lines;
}

QStringList BootStatusLines(const uint8_t* reply, int length) {
    ReplyData data(reply, length);
    QStringList lines;
    uint32_t status = 0;
    if (!data.number(1, status)) return lines;
    lines << QStringLiteral("ステータス: ") + BootStatusText(static_cast<uint8_t>(status));
    uint32_t error = 0;
    // Status and error are read separately, so a reply with only the first byte still shows the
    // status.
    if (!data.number(1, error)) return lines;
    lines << QStringLiteral("エラー: ") + BootErrorText(static_cast<uint8_t>(error));
    return lines;
}

QStringList SumCheckLines(const uint8_t* reply, int length) {
    ReplyData data(reply, length);
    uint32_t sum = 0;
    // The sum is a single 4-byte number, so a shorter reply gives no line at all.
    if (!data.number(4, sum)) return {};
    return {QStringLiteral("サムチェック: 0x") + Hex8(sum)};
}

// Takes the status byte from ReadLockBit, not a whole reply. It means something only when that
// call returned 1, because after an error reply the same variable holds the error code. Bit 6
// decides: 0x40 is shown as 64 and unlocked, 0x00 as 0 and locked.
QStringList LockBitLines(uint8_t status) {
    return {QStringLiteral("ステータス: ") + QString::number(status),
            (status & 0x40) ? QStringLiteral("アンロック状態") : QStringLiteral("ロック状態")};
}

}  // namespace qm9
