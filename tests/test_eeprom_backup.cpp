// The EEPROM backup of an update with --init, end to end: qm9cli against a
// simulated module served on a real pseudo-terminal (in this process, so
// that its EEPROM can be compared), the file the update keeps when the
// module falls silent after its initialisation, and qm9cli service
// eeprom-restore, which puts the settings back from it, or refuses a file
// that is not whole.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "app/EepromBackup.h"
#include "sim/PtyServer.h"
#include "tests/support/ProgramRuns.h"
#include "tests/support/SimLink.h"
#include "tests/support/TestPaths.h"

using namespace qm9;
using namespace qm9::test;

namespace {

unsigned ModeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// A simulated module on a pseudo-terminal with `faults`.
struct ServedModule {
    explicit ServedModule(const sim::SimFaults& faults = {}) : server(Config(faults), sim::PtyOptions{false, {}}) {}
    static sim::SimConfig Config(const sim::SimFaults& faults) {
        sim::SimConfig config = TestSimConfig();
        config.faults = faults;
        return config;
    }
    bool start() { return server.start(&error); }
    QString port() const { return QString::fromStdString(server.path()); }
    sim::EepromModel::Bank working() {
        return server.withDevice([](sim::SimDevice& d) { return d.eeprom().working(); });
    }
    sim::EepromModel::Bank factory() {
        return server.withDevice([](sim::SimDevice& d) { return d.eeprom().factory(); });
    }
    uint64_t commands() { return server.stats().commands.size(); }
    sim::PtyServer server;
    std::string error;
};

// The bytes of words 1 to `words` of a bank, low byte first.
std::vector<uint8_t> BytesOf(const sim::EepromModel::Bank& bank, int words) {
    std::vector<uint8_t> out;
    for (int w = 1; w <= words; ++w) out.insert(out.end(), {uint8_t(bank[w] & 0xFF), uint8_t(bank[w] >> 8)});
    return out;
}

// The module falls silent right after it has initialised its EEPROM: the
// update ends NG, says where the settings are and how to put them back; the
// command it prints, run after a power cycle, puts back every byte.
TEST(EepromBackup, AModuleSilentAfterItsInitialisationGetsItsSettingsBackFromTheFile) {
    PrivateStateFolder state;
    sim::SimFaults faults;
    faults.powerLossKey = 0x4E71;
    faults.powerLossNth = 1;
    ServedModule module(faults);
    ASSERT_TRUE(module.start()) << module.error;
    const auto before = module.working();
    const auto factoryBefore = module.factory();

    const ProgramRun update = RunProgram(
        "qm9cli", {"update", "--port", module.port(), "--keys", TestKeysFile(), "--reset-wait", "100", "--init"});
    const std::string output = update.out.join('\n').toStdString() + "\n--- stderr:\n" + update.err.toStdString();
    EXPECT_EQ(update.exitCode, 1) << output;
    EXPECT_TRUE(update.out.contains(QStringLiteral("FLASH DATA : NG"))) << output;

    // One file, named for the port and the model, private to the user,
    // holding what the module held before the initialisation.
    const QString folder = EepromBackupFolder();
    const QStringList files = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << output;
    ASSERT_TRUE(module.port().startsWith("/dev/pts/"));
    EXPECT_TRUE(files[0].startsWith("pts_" + QFileInfo(module.port()).fileName() + "-")) << files[0].toStdString();
    EXPECT_TRUE(files[0].contains("J738N5KT")) << files[0].toStdString();
    const QString file = QDir(folder).filePath(files[0]);
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(file), 0600u);
    QString error;
    const std::optional<EepromBackup> backup = LoadEepromBackup(file, error);
    ASSERT_TRUE(backup) << error.toStdString();
    EXPECT_EQ(std::vector<uint8_t>(backup->whole.begin(), backup->whole.end()), BytesOf(before, 69));
    EXPECT_EQ(std::vector<uint8_t>(backup->factory.begin(), backup->factory.end()), BytesOf(factoryBefore, 62));

    // The output says plainly what happened and prints the command.
    EXPECT_TRUE(update.err.contains("lost the module's EEPROM settings; they are kept in " + file)) << output;
    const QString cue = QStringLiteral("power-cycle the module, then restore its EEPROM: ");
    const qsizetype at = update.err.indexOf(cue);
    ASSERT_GE(at, 0) << output;
    const qsizetype end = update.err.indexOf('\n', at);
    QStringList command = QProcess::splitCommand(update.err.mid(at + cue.size(), end - at - cue.size()));
    ASSERT_GE(command.size(), 7) << output;
    EXPECT_EQ(command.mid(1, 4), (QStringList{"service", "eeprom-restore", "--from", file}));

    // After a power cycle the module runs its new firmware.
    module.server.powerCycle();
    const QString program = command.takeFirst();
    const ProgramRun restore = RunCommand(program, command);
    EXPECT_EQ(restore.exitCode, 0) << restore.out.join('\n').toStdString() << restore.err.toStdString();
    EXPECT_EQ(restore.out.last(), QStringLiteral("EEPROM_RESTORE : OK"));
    const auto factory = module.factory();
    EXPECT_NE(factory[26], factoryBefore[26]) << "stamped for the new firmware";
    ExpectSettingsKept(before, module.working(), factory);
}

// A backup file that is missing or not whole is refused before the port is
// opened: exit status 2, nothing sent to the module.
TEST(EepromBackup, AFileThatIsNotWholeIsRefusedAndNothingIsWritten) {
    PrivateStateFolder state;
    EepromBackup b;
    b.port = QStringLiteral("/dev/ttyUSB0");
    b.model = QStringLiteral("J738N5KT");
    b.time = QDateTime::currentDateTimeUtc();
    for (size_t i = 0; i < b.whole.size(); ++i) b.whole[i] = static_cast<uint8_t>(i);
    QString error;
    const QString good = SaveEepromBackup(b, error);
    ASSERT_FALSE(good.isEmpty()) << error.toStdString();
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray text = in.readAll();
    const qsizetype data = text.indexOf("\"eeprom_words_1_69\": \"") + 22;

    const struct {
        const char* name;
        QByteArray content;  // empty: no file at all
        const char* reason;
    } cases[] = {
        {"missing", {}, "no such file"},
        {"one data digit changed", QByteArray(text).replace(data, 1, text.at(data) == '0' ? "1" : "0"), "damaged"},
        {"cut short", text.left(text.size() / 2), "not an EEPROM backup"},
        {"another format version", QByteArray(text).replace("\"format_version\": 2", "\"format_version\": 7"),
         "format version 7"},
    };
    ServedModule module;
    ASSERT_TRUE(module.start()) << module.error;
    const auto before = module.working();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const QString path = state.path() + QStringLiteral("/") + QString::fromLatin1(k.name) + QStringLiteral(".json");
        if (!k.content.isEmpty()) {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(k.content);
        }
        const ProgramRun r = RunProgram("qm9cli", {"service", "eeprom-restore", "--from", path, "--port", module.port()});
        EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(k.reason)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    // A FIFO is refused before it is opened (an open would wait for a writer).
    const QString fifo = state.path() + QStringLiteral("/fifo.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const ProgramRun r = RunProgram("qm9cli", {"service", "eeprom-restore", "--from", fifo, "--port", module.port()});
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(fifo + QStringLiteral(": not a regular file (a FIFO)"))) << r.err.toStdString();

    EXPECT_EQ(module.commands(), 0u);
    EXPECT_EQ(module.working(), before);
    // The file as written is taken: the refusals came from the damage.
    EXPECT_TRUE(LoadEepromBackup(good, error).has_value()) << error.toStdString();
}

// The same file as the first format wrote it: no module identity.
QString FirstFormatCopy(const QString& path) {
    QFile in(path);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    QJsonObject o = QJsonDocument::fromJson(in.readAll()).object();
    o.remove("module_identity");
    o.remove("sha256");
    o.insert("format_version", 1);
    o.insert("sha256", QString::fromLatin1(QCryptographicHash::hash(QJsonDocument(o).toJson(QJsonDocument::Compact),
                                                                    QCryptographicHash::Sha256).toHex()));
    const QString old = path + QStringLiteral(".v1.json");
    QFile out(old);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(o).toJson());
    return old;
}

// A backup goes back into the module it was read from. Another module of
// the model (another serial number in its factory data), a file that names
// no module and a device of another model are refused with status 2 before
// anything is written, naming both modules; --to-another-module transfers
// the settings on purpose, but never into another model.
TEST(EepromBackup, ABackupGoesBackOnlyIntoItsOwnModule) {
    PrivateStateFolder state;
    auto config = [](const char* serial, const char* model = "J738N5KT ") {
        sim::SimConfig c = TestSimConfig();
        c.serial = serial;
        c.modelName = model;
        return c;
    };
    sim::PtyServer a(config("QM9SA001"), sim::PtyOptions{false, {}});
    sim::PtyServer b(config("QM9SB002"), sim::PtyOptions{false, {}});
    sim::PtyServer other(config("QM9SA001", "J738N5KX "), sim::PtyOptions{false, {}});
    std::string error;
    ASSERT_TRUE(a.start(&error) && b.start(&error) && other.start(&error)) << error;
    // A setting of module A's own (word 5 = 0x1234).
    a.withDevice([](sim::SimDevice& d) {
        const uint8_t word[] = {0x34, 0x12};
        d.eeprom().write(0xFF, 5, word, 1);
    });
    auto port = [](const sim::PtyServer& s) { return QString::fromStdString(s.path()); };
    auto working = [](sim::PtyServer& s) { return s.withDevice([](sim::SimDevice& d) { return d.eeprom().working(); }); };
    auto writes = [](sim::PtyServer& s) {
        const auto counts = s.stats().commands;
        const auto it = counts.find(0x4E83);
        return it == counts.end() ? uint64_t{0} : it->second;
    };
    const QString fileA = [&] {
        EepromBackup backup;
        backup.port = port(a);
        backup.model = QStringLiteral("J738N5KT");
        backup.time = QDateTime::currentDateTimeUtc();
        const auto factory = a.withDevice([](sim::SimDevice& d) { return d.eeprom().factory(); });
        const auto f = BytesOf(factory, 62), w = BytesOf(working(a), 69);
        std::copy(f.begin(), f.end(), backup.factory.begin());
        std::copy(w.begin(), w.end(), backup.whole.begin());
        QString saveError;
        return SaveEepromBackup(backup, saveError);
    }();
    ASSERT_FALSE(fileA.isEmpty());
    const QString oldFileA = FirstFormatCopy(fileA);
    const auto aBefore = working(a), bBefore = working(b), otherBefore = working(other);
    auto factoryOf = [](sim::PtyServer& s) { return s.withDevice([](sim::SimDevice& d) { return d.eeprom().factory(); }); };
    const auto bFactory = factoryOf(b);
    auto restore = [](const QString& file, const QString& to, const QStringList& more = {}) {
        return RunProgram("qm9cli", QStringList{"service", "eeprom-restore", "--from", file, "--port", to} + more);
    };

    const struct {
        const char* what;
        QString file;
        sim::PtyServer* into;
        QStringList more;
        QString says;  // part of standard error
    } refused[] = {
        {"another module of the model", fileA, &b, {}, "the backup is of module J738N5KT #"},
        {"a file that names no module", oldFileA, &a, {}, "the backup file names no module"},
        {"another model", fileA, &other, {"--to-another-module"}, "is not a QM9 module (it names its model \"J738N5KX \")"},
    };
    for (const auto& k : refused) {
        SCOPED_TRACE(k.what);
        const ProgramRun r = restore(k.file, port(*k.into), k.more);
        EXPECT_EQ(r.exitCode, 2) << r.out.join('\n').toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(k.says)) << r.err.toStdString();
        EXPECT_EQ(writes(*k.into), 0u);
    }
    // Both identities named, and they differ.
    const ProgramRun toB = restore(fileA, port(b));
    const QRegularExpression labels(QStringLiteral("module (J738N5KT #[0-9A-F]{12}), the module on .* is (J738N5KT #[0-9A-F]{12})"));
    const auto m = labels.match(toB.err);
    ASSERT_TRUE(m.hasMatch()) << toB.err.toStdString();
    EXPECT_NE(m.captured(1), m.captured(2));
    EXPECT_EQ(working(a), aBefore);
    EXPECT_EQ(working(b), bBefore);
    EXPECT_EQ(working(other), otherBefore);

    // Deliberately: module B takes module A's settings; the old file goes
    // into A.
    const ProgramRun transfer = restore(fileA, port(b), {"--to-another-module"});
    EXPECT_EQ(transfer.exitCode, 0) << transfer.err.toStdString();
    EXPECT_EQ(transfer.out.value(transfer.out.size() - 1), QStringLiteral("EEPROM_RESTORE : OK"));
    EXPECT_EQ(working(b)[5], 0x1234) << "A's setting";
    EXPECT_EQ(factoryOf(b), bFactory) << "B's factory data stay its own";
    EXPECT_EQ(restore(oldFileA, port(a), {"--to-another-module"}).exitCode, 0);
    EXPECT_EQ(restore(fileA, port(a)).exitCode, 0) << "its own module takes it without asking";
}

}  // namespace
