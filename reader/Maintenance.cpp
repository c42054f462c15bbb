// The module's maintenance commands: transmitter switch, pass-through,
// EEPROM write, read and initialisation.

#include <algorithm>

#include "link/Controller.h"
#include "reader/ReaderExchange.h"

namespace qm9 {

namespace {
QString EepromWriteTitle(uint8_t area) {
    switch (area) {
    case 0: return QStringLiteral("EEPROM_RDWR_CMD TX: ");
    case 1: return QStringLiteral("EEPROM_RDWR_CMD2 TX: ");
    case 2: return QStringLiteral("EEPROM_RDWR_CMD3 TX: ");
    case 3: return QStringLiteral("EEPROM_RDWR_CMD4 TX: ");
    case kEepromWholeArea: return QStringLiteral("EEPROM_ALLDATA TX: ");
    default: return QString();
    }
}

QString EepromReadTitle(uint8_t area) {
    switch (area) {
    case kEepromFactoryArea: return QStringLiteral("Read Factory Init Data RX: ");
    case kEepromWholeArea: return QStringLiteral("Read All EEPROM RX: ");
    default: return QString();
    }
}
}  // namespace

int TFlashWrRXCont::SendTxOnOff(uint8_t value) {
    SendReaderRequest(*this, QStringLiteral("TXON_OFF_CMD: "), TxOnOffFrame(value), 0);
    return ReceiveStatusReply(9);
}

int TFlashWrRXCont::SendPassThrough(uint8_t command, const uint8_t* payload, int payloadLength, uint8_t* reply,
                                    int& replyLength) {
    // A reply is at least the three bytes up to its status; the payload must
    // fit the length byte and the whole reply the ring.
    if (payloadLength < 0 || payloadLength > kReaderMaxPayload || replyLength < 3 || replyLength >= kRingSize)
        return 0;
    const ReaderBytes frame = ReaderFrame(command, std::span<const uint8_t>(payload, static_cast<size_t>(payloadLength)));
    SendReaderRequest(*this, QStringLiteral("PassThroughCmd: "), frame, 0);
    if (!WaitRing(replyLength, kReaderTimeoutMs)) return 0;
    if (SkipRingBytes(*this, 3) != kReaderStatusOk) return 0;
    for (int i = 0; i < replyLength - 3; ++i) reply[i] = RxReadByte();
    replyLength -= 3;
    return 1;
}

int TFlashWrRXCont::SendEepromCommand(uint8_t area, uint8_t firstWord, const uint8_t* data, uint8_t count) {
    // 4 + 2 * count must fit the frame's length byte.
    if (count > kEepromMaxWriteWords) {
        AddLog(QStringLiteral("NG: EEPROM write of %1 words (at most %2 per command)").arg(count).arg(kEepromMaxWriteWords), 1);
        return 0;
    }
    SendReaderRequest(*this, EepromWriteTitle(area), EepromWriteFrame(area, firstWord, data, count), 0);
    return ReceiveStatusReply(8);
}

int TFlashWrRXCont::ReadEeprom(uint8_t area, uint8_t firstWord, uint8_t* destination, uint8_t count) {
    SendReaderRequest(*this, EepromReadTitle(area), EepromReadFrame(area, firstWord, count), 0);
    if (!ReceiveStatusReply(2 * count + 10)) return 0;
    // Reply bytes 3..6: length (ignored), then the echo of command, first
    // word and count.
    RxReadByte();
    const uint8_t command = RxReadByte();
    const uint8_t first = RxReadByte();
    const uint8_t words = RxReadByte();
    if (command != kEepromCommand || first != firstWord || words != count) return 0;
    for (int i = 0; i < 2 * words; ++i) destination[i] = RxReadByte();
    return 1;
}

int TFlashWrRXCont::SendEepromInit(int variant) {
    SendReaderRequest(*this, QStringLiteral("EEPROM_INIT_CMD: "), EepromInitFrame(variant), 0);
    return ReceiveStatusReply(8);
}

}  // namespace qm9
