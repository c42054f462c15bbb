// The module's maintenance: the power read-out, the EEPROM initialisation
// that keeps the settings (with its backup file and the restore from it),
// and the operations of the "設定" items that act on the serial link and the
// module.

#include <algorithm>
#include <array>

#include <QDateTime>
#include <QFile>

#include "app/Maintenance.h"
#include "reader/ReaderFrame.h"
#include "app/EepromBackup.h"
#include "app/EepromKeeping.h"

namespace qm9 {

namespace {
constexpr uint8_t kFirstWord = 1;
constexpr uint8_t kImageWords = 62;          // an EEPROM image: 62 words from word 1
constexpr int kImageBytes = 2 * kImageWords;  // 124
// Words 63 to 69 of the whole EEPROM, after the image: the module's own data.
constexpr uint8_t kOwnFirstWord = kFirstWord + kImageWords;
constexpr uint8_t kOwnWords = 7;
constexpr int kPowerMin = 200;
constexpr int kPowerMax = 300;
constexpr int kPowerDefault = 250;
constexpr uint8_t kPowerWord = 0x29;

// Tries of each exchange once the initialisation has been sent: from then
// on the module's settings must get back into it.
constexpr int kAttempts = 3;
template <typename Exchange>
bool Retried(Exchange exchange) {
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        if (exchange()) return true;
    return false;
}

using Image = std::array<uint8_t, 256>;

// The module's replies carry no checksum the program checks. Everything
// that is written back (F, A and the fields taken from T) is therefore read
// twice, and a difference fails the read: a reply corrupted on the line
// would otherwise be written into the module's EEPROM, and T's fields would
// pass the final check of A.
bool ReadAgreed(ModuleSession& c, uint8_t area, uint8_t first, uint8_t* destination, uint8_t words) {
    Image once{}, twice{};
    if (!c.module.ReadEeprom(area, first, once.data(), words).ok) return false;
    if (!c.module.ReadEeprom(area, first, twice.data(), words).ok) return false;
    if (!std::equal(once.begin(), once.begin() + 2 * words, twice.begin())) return false;
    std::copy_n(once.begin(), 2 * words, destination);
    return true;
}

// The whole EEPROM as far as an update keeps it: the image words and the
// module's own words 63 to 69 after them, each read twice and agreed.
bool ReadWholeAgreed(ModuleSession& c, Image& whole) {
    return ReadAgreed(c, kEepromWholeArea, kFirstWord, whole.data(), kImageWords) &&
           ReadAgreed(c, kEepromWholeArea, kOwnFirstWord, whole.data() + kImageBytes, kOwnWords);
}

// What a handler writes after its name.
QString OkNg(int ok) { return ok ? QStringLiteral(" : OK") : QStringLiteral(" : NG"); }
HandlerResult ResultOf(int ok) { return ok ? HandlerResult::Ok : HandlerResult::Ng; }

// A line of the program's own (a backup file, what is missing).
void ServiceNote(const ServiceBench& bench, const QString& text) { Note(bench.session.link, bench.events, text); }

// The refusal of CheckRestoreTarget once the module's factory data are read:
// empty when `backup` may be written into the module.
QString CheckedRestoreTarget(const ServiceBench& bench, const EepromBackup& backup, const uint8_t* factory) {
    ModuleSession& c = bench.session;
    const QString model = c.Model();
    const QString here = IdentityLabel(model, ModuleIdentity(factory));
    const QString from = IdentityLabel(backup.model, backup.identity);
    if (!c.module.LastModelSupported())
        return QStringLiteral("the module on %1 is not a QM9 module (it names its model \"%2\"): the backup of %3 "
                              "is not written into it; nothing was written")
            .arg(c.link.Line->portName(), c.module.ModelReplyText(), from);
    if (bench.toAnotherModule) return QString();
    if (backup.identity.isEmpty())
        return QStringLiteral("the backup file names no module (it was written by an older version of this program): "
                              "it is not known to be of %1 on %2; nothing was written. To write it into this module "
                              "anyway, add --to-another-module")
            .arg(here, c.link.Line->portName());
    if (backup.identity != ModuleIdentity(factory) || (!backup.model.isEmpty() && backup.model != model))
        return QStringLiteral("the backup is of module %1, the module on %2 is %3: nothing was written. To give this "
                              "module the other module's settings deliberately, add --to-another-module")
            .arg(from, c.link.Line->portName(), here);
    return QString();
}
}  // namespace

int SetPowerReference(const ServiceBench& bench) {
    ModuleSession& c = bench.session;
    if (!c.module.SendTxOnOff(1).ok) return 0;
    const uint8_t request[] = {0x84, 0x00};
    uint8_t reply[BootClient::kBufferSize]{};
    int length = 15;
    if (!c.module.SendPassThrough(kReaderReadCommand, request, 2, reply, length).ok) return 0;
    // The reply buffer starts at reply byte 3: the power is reply bytes 6-7,
    // the reference power bytes 8-9, low byte first.
    const int power = reply[3] | (reply[4] << 8);
    int reference = reply[5] | (reply[6] << 8);
    const Show shown = ResultsShown(bench);
    ServiceLog(bench, QStringLiteral("POWER       : ") + QString::number(power), shown);
    ServiceLog(bench, QStringLiteral("REF POWER   : ") + QString::number(reference), shown);
    if (reference < kPowerMin || reference > kPowerMax) reference = kPowerDefault;
    const uint8_t data[] = {static_cast<uint8_t>(reference & 0xFF), static_cast<uint8_t>(reference >> 8)};
    return c.module.SendEepromCommand(kEepromWholeArea, kPowerWord, data, 1).ok ? 1 : 0;
}

KeptSettings InitialiseKeepingSettings(ModuleSession& c, AppView& events, int variant) {
    KeptSettings kept;
    // F: factory data, A: whole EEPROM. Step 9 sends bytes 60 to 137 of A:
    // bytes 124 to 137 are words 63 to 69 of the whole EEPROM, the module's
    // own data, read here before the initialisation resets them, so that
    // the write puts them back.
    // Until they are back in the module, the settings live in a file as
    // well: a module that falls silent after its initialisation would
    // otherwise take them with it. Without that file nothing is changed.
    EepromBackup backup;
    QString error;
    const QString file = SaveEepromBeforeInitialisation(c, variant, backup, error);
    if (file.isEmpty()) {
        // A module that did not answer the reads has nothing to say here.
        if (!error.isEmpty())
            Note(c.link, events,
                 QStringLiteral("EEPROMの設定をファイルに保存できないため、EEPROMの初期化を行いません: ") + error);
        return kept;
    }
    Image a;
    a.fill(0xFF);
    std::copy(backup.whole.begin(), backup.whole.end(), a.begin());

    // A lost answer does not tell whether the module initialised itself;
    // initialising again changes nothing that is not written back anyway.
    if (!Retried([&] { return c.module.SendEepromInit(variant).ok; })) {
        // Refused or unanswered: a module that still holds what was read
        // did not initialise itself, and nothing needs to be put back.
        Image now;
        now.fill(0xFF);
        if (ReadWholeAgreed(c, now) && std::equal(now.begin(), now.begin() + EepromBackup::kWholeBytes, a.begin()))
            return kept;
    }
    if (WriteBackEeprom(c, backup)) {
        // The module holds the settings again, verified: the file has served.
        QFile::remove(file);
        kept.ok = true;
        return kept;
    }
    kept.unrestoredBackup = file;
    Note(c.link, events,
         QStringLiteral("EEPROMの初期化でR/Wの設定が失われました。初期化前の設定は %1 に保存されています。").arg(file));
    return kept;
}

QString SaveEepromBeforeInitialisation(ModuleSession& c, int variant, EepromBackup& backup, QString& error) {
    error.clear();
    // F: factory data, A: whole EEPROM with the module's own words 63 to 69,
    // which the initialisation resets.
    Image f, a;
    f.fill(0xFF);
    a.fill(0xFF);
    if (!ReadAgreed(c, kEepromFactoryArea, kFirstWord, f.data(), kImageWords) || !ReadWholeAgreed(c, a))
        return QString();
    backup.port = c.link.Line->portName();
    backup.model = c.Model();
    backup.identity = ModuleIdentity(f.data());
    backup.version = c.Version();
    backup.time = QDateTime::currentDateTimeUtc();
    backup.initVariant = variant;
    std::copy_n(f.begin(), backup.factory.size(), backup.factory.begin());
    std::copy_n(a.begin(), backup.whole.size(), backup.whole.begin());
    const QString file = SaveEepromBackup(backup, error);
    if (file.isEmpty() && error.isEmpty()) error = QStringLiteral("the backup file could not be written");
    return file;
}

bool WriteBackEeprom(ModuleSession& c, const EepromBackup& backup, bool intoAnotherModule) {
    Image f, a, t;
    f.fill(0xFF);
    a.fill(0xFF);
    t.fill(0xFF);
    std::copy(backup.factory.begin(), backup.factory.end(), f.begin());
    std::copy(backup.whole.begin(), backup.whole.end(), a.begin());
    // The factory data as the initialisation left them.
    if (!Retried([&] { return ReadAgreed(c, kEepromFactoryArea, kFirstWord, t.data(), kImageWords); })) return false;
    // The values the initialisation set that both images take over. Another
    // module keeps its own factory data whole: only the settings move.
    for (int i = 0; i < kImageBytes; ++i)
        if (SetByInitialisation(i) || intoAnotherModule) f[i] = t[i];
    for (int i = 0; i < kImageBytes; ++i)
        if (SetByInitialisation(i)) a[i] = t[i];
    struct Write {
        uint8_t area;
        const uint8_t* data;
        uint8_t words;
    };
    const Write writes[] = {
        {kEepromWholeArea, f.data(), 62},
        {0, a.data(), 20},
        {1, a.data() + 40, 10},
        {2, a.data() + 60, 39},
        {3, a.data() + 76, 24},
    };
    for (const Write& w : writes)
        if (!Retried([&] { return c.module.SendEepromCommand(w.area, kFirstWord, w.data, w.words).ok; })) return false;
    // The read-back of every word written: the factory data, and the whole
    // EEPROM up to the module's own words 63 to 69 (the end of the write to
    // area 2). A lost or damaged answer is read again; contents that differ
    // keep differing.
    const bool factoryHeld = Retried([&] {
        return c.module.ReadEeprom(kEepromFactoryArea, kFirstWord, t.data(), kImageWords).ok &&
               std::equal(t.begin(), t.begin() + kImageBytes, f.begin());
    });
    const bool wholeHeld = factoryHeld && Retried([&] {
        return c.module.ReadEeprom(kEepromWholeArea, kFirstWord, t.data(), kImageWords).ok &&
               c.module.ReadEeprom(kEepromWholeArea, kOwnFirstWord, t.data() + kImageBytes, kOwnWords).ok &&
               std::equal(t.begin(), t.begin() + EepromBackup::kWholeBytes, a.begin());
    });
    return wholeHeld;
}

bool ReadFactoryDataAgreed(ModuleSession& c, uint8_t* factory) {
    return Retried([&] { return ReadAgreed(c, kEepromFactoryArea, kFirstWord, factory, kImageWords); });
}

int RestoreFactoryData(const ServiceBench& bench) {
    const KeptSettings kept =
        InitialiseKeepingSettings(bench.session, bench.events, bench.options.initialiseScanMode ? 1 : 0);
    if (bench.unrestoredBackup) *bench.unrestoredBackup = kept.unrestoredBackup;
    return kept.ok ? 1 : 0;
}

RestoreTarget CheckRestoreTarget(const ServiceBench& bench, const EepromBackup& backup, QString& why) {
    ModuleSession& c = bench.session;
    // Who the module in the socket is: its model and its factory data.
    Image factory;
    factory.fill(0xFF);
    if (!(c.module.ReadModelName(false).ok || c.module.ReadModelName(false).ok) ||
        !ReadFactoryDataAgreed(c, factory.data()))
        return RestoreTarget::Unanswered;
    why = CheckedRestoreTarget(bench, backup, factory.data());
    return why.isEmpty() ? RestoreTarget::Writable : RestoreTarget::Refused;
}

HandlerResult RestoreEepromFromBackup(const ServiceBench& bench) {
    int ok = 0;
    QString refusal;
    if (bench.restoreSource) {
        // A backup goes back into the module it came from (or, asked for
        // by name, into another of the same model), never into whatever
        // module is in the socket by now; a module that does not say who
        // it is gets nothing.
        if (CheckRestoreTarget(bench, *bench.restoreSource, refusal) == RestoreTarget::Writable) {
            ModuleLink::InterruptGuard whole(bench.session.link);
            ok = WriteBackEeprom(bench.session, *bench.restoreSource, bench.toAnotherModule) ? 1 : 0;
        }
    } else {
        ServiceNote(bench, QStringLiteral("復元するEEPROMのバックアップファイルがありません"));
    }
    ServiceLog(bench, QStringLiteral("EEPROM_RESTORE") + OkNg(ok), Show::Always);
    if (!refusal.isEmpty()) {
        bench.events.showMessage(refusal);
        return HandlerResult::Refused;
    }
    return ResultOf(ok);
}

HandlerResult OpenModulePort(const ServiceBench& bench) {
    ModuleSession& c = bench.session;
    c.link.Line->setBaudRate(19200);
    const int ok = c.link.OpenPort(c.settings().port);
    c.link.RxFlush();
    ServiceLog(bench, QStringLiteral("Open ") + c.link.Line->portName() + OkNg(ok), Show::Always);
    return ResultOf(ok);
}

HandlerResult CloseModulePort(const ServiceBench& bench) {
    bench.session.link.ClosePort();
    ServiceLog(bench, QStringLiteral("Clse COM Port"), Show::Always);
    return HandlerResult::Ok;
}

HandlerResult ReadRomVersion(const ServiceBench& bench) {
    const int ok = bench.session.module.ReadRomVersion(false).ok ? 1 : 0;
    if (ok) ServiceLog(bench, QStringLiteral("ROM Verision : ") + bench.session.module.Version(), Show::Always);
    return ResultOf(ok);
}

HandlerResult EnterBootMode(const ServiceBench& bench) {
    bench.session.module.EnterProgramMode();
    ServiceLog(bench, QStringLiteral("SetProgMode : ") + OkNg(1), Show::Always);
    // The command reports success whatever the module answered; only a
    // command that could not be sent for want of the keys counts as failed.
    return ResultOf(bench.session.module.Keys.loaded ? 1 : 0);
}

HandlerResult InitialiseEeprom(const ServiceBench& bench) {
    // The initialisation resets the module's settings for good: they go to
    // a backup file first, and without that file nothing is sent.
    EepromBackup backup;
    QString error;
    const QString file = SaveEepromBeforeInitialisation(bench.session, 0, backup, error);
    if (file.isEmpty()) {
        ServiceNote(bench, error.isEmpty()
                        ? QStringLiteral("EEPROMの設定を読み出せないため、EEPROMの初期化を行いません "
                                         "(the module's EEPROM settings could not be read: nothing was initialised)")
                        : QStringLiteral("EEPROMの設定をファイルに保存できないため、EEPROMの初期化を行いません: ") + error);
        ServiceLog(bench, QStringLiteral("TxInitEEPROM") + OkNg(0), Show::Always);
        return HandlerResult::Ng;
    }
    ServiceNote(bench, QStringLiteral("初期化前のEEPROMの設定を %1 に保存しました。元に戻すには (the settings before the "
                               "initialisation are in this file; to put them back): %2")
                    .arg(file, EepromRestoreCommand(QStringLiteral("qm9cli"), file, bench.session.PortName())));
    const int ok = bench.session.module.SendEepromInit(0).ok ? 1 : 0;
    ServiceLog(bench, QStringLiteral("TxInitEEPROM") + OkNg(ok), Show::Always);
    return ResultOf(ok);
}

HandlerResult ReadFactoryData(const ServiceBench& bench) {
    uint8_t data[256];
    std::fill(std::begin(data), std::end(data), uint8_t{0xFF});
    const int ok = bench.session.module.ReadEeprom(kEepromFactoryArea, kFirstWord, data, kImageWords).ok ? 1 : 0;
    ServiceLog(bench, QStringLiteral("EEPROM_FACTALLDATA") + OkNg(ok), Show::Always);
    if (ok) ServiceLog(bench, ByteDump(data, kImageBytes), Show::Always);
    return ResultOf(ok);
}

HandlerResult RestoreFactorySettings(const ServiceBench& bench) {
    const int ok = RestoreFactoryData(bench);
    ServiceLog(bench, OkNg(ok), Show::Always);
    return ResultOf(ok);
}

HandlerResult ReadPowerReference(const ServiceBench& bench) {
    const int ok = SetPowerReference(bench);
    ServiceLog(bench, QStringLiteral("Set PowerRef") + OkNg(ok), Show::Always);
    return ResultOf(ok);
}

}  // namespace qm9
