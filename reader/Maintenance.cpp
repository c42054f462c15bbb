// The module's maintenance commands: transmitter switch, pass-through,
// EEPROM write, read and initialisation.

#include <algorithm>

#include "reader/ModuleClient.h"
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

ModuleResult ModuleClient::SendTxOnOff(uint8_t value) {
    SendReaderRequest(*this, QStringLiteral("TXON_OFF_CMD: "), TxOnOffFrame(value), Show::InDebug);
    return ReceiveStatusReply(9);
}

ModuleResult ModuleClient::SendPassThrough(uint8_t command, const uint8_t* payload, int payloadLength,
                                           uint8_t* reply, int& replyLength) {
    // A reply is at least the three bytes up to its status; the payload must
    // fit the length byte and the whole reply the ring.
    if (payloadLength < 0 || payloadLength > kReaderMaxPayload || replyLength < 3 || replyLength >= ModuleLink::kRingSize)
        return {};
    const ReaderBytes frame = ReaderFrame(command, std::span<const uint8_t>(payload, static_cast<size_t>(payloadLength)));
    SendReaderRequest(*this, QStringLiteral("PassThroughCmd: "), frame, Show::InDebug);
    ModuleResult result = ReceiveStatusReply(replyLength);
    if (!result.ok) return result;
    for (int i = 0; i < replyLength - 3; ++i) reply[i] = link.RxReadByte();
    replyLength -= 3;
    return result;
}

ModuleResult ModuleClient::SendEepromCommand(uint8_t area, uint8_t firstWord, const uint8_t* data, uint8_t count) {
    // 4 + 2 * count must fit the frame's length byte.
    if (count > kEepromMaxWriteWords) {
        link.AddLog(QStringLiteral("NG: EEPROM write of %1 words (at most %2 per command)").arg(count).arg(kEepromMaxWriteWords), Show::Always);
        return {};
    }
    SendReaderRequest(*this, EepromWriteTitle(area), EepromWriteFrame(area, firstWord, data, count), Show::InDebug);
    return ReceiveStatusReply(8);
}

ModuleResult ModuleClient::ReadEeprom(uint8_t area, uint8_t firstWord, uint8_t* destination, uint8_t count) {
    SendReaderRequest(*this, EepromReadTitle(area), EepromReadFrame(area, firstWord, count), Show::InDebug);
    ModuleResult result = ReceiveStatusReply(2 * count + 10);
    if (!result.ok) return result;
    // Reply bytes 3..6: length (ignored), then the echo of command, first
    // word and count; a reply to another request is not read.
    link.RxReadByte();
    const uint8_t command = link.RxReadByte();
    const uint8_t first = link.RxReadByte();
    const uint8_t words = link.RxReadByte();
    if (command != kEepromCommand || first != firstWord || words != count) {
        result.ok = false;
        return result;
    }
    for (int i = 0; i < 2 * words; ++i) destination[i] = link.RxReadByte();
    return result;
}

ModuleResult ModuleClient::SendEepromInit(int variant) {
    SendReaderRequest(*this, QStringLiteral("EEPROM_INIT_CMD: "), EepromInitFrame(variant), Show::InDebug);
    return ReceiveStatusReply(8);
}

}  // namespace qm9
