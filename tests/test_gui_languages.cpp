// Both windows speak one language, Japanese or English: every text that
// lupdate finds in the windows' sources has a finished translation in both
// languages, every lookup the windows make while they are used finds one,
// and what they show holds no text of the other language.

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QTranslator>
#include <QXmlStreamReader>

#include "gui/AboutDialog.h"
#include "gui/UpdateSettingsDialog.h"
#include "gui/UpdateProgressDialog.h"
#include "gui/Language.h"
#include "gui/LogText.h"
#include "gui/UpdateWindow.h"
#include "gui/PortDialogs.h"
#include "tests/support/gui/StationFixture.h"

using namespace qm9;
using namespace qm9::gui;
using namespace qm9::test;

namespace {

// (context, source) -> whether its translation is finished and not empty.
std::map<std::pair<QString, QString>, bool> ReadTs(const QString& path) {
    std::map<std::pair<QString, QString>, bool> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return messages;
    QXmlStreamReader xml(&file);
    QString context, source;
    bool finished = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("message")) {
                source.clear();
                finished = true;
            } else if (xml.name() == QLatin1String("name")) {
                context = xml.readElementText();
            } else if (xml.name() == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (xml.name() == QLatin1String("translation")) {
                if (xml.attributes().hasAttribute(QLatin1String("type"))) finished = false;
                // Its text, or its plural forms' texts, none empty.
                QString text;
                int forms = 0;
                while (!(xml.isEndElement() && xml.name() == QLatin1String("translation")) && !xml.atEnd()) {
                    xml.readNext();
                    if (xml.isCharacters() && !xml.isWhitespace()) text += xml.text();
                    if (xml.isStartElement() && xml.name() == QLatin1String("numerusform")) {
                        ++forms;
                        if (xml.readElementText().isEmpty()) finished = false;
                    }
                }
                if (forms == 0 && text.isEmpty()) finished = false;
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            messages[{context, source}] = finished;
        }
    }
    return messages;
}

// The program's translation, noting every lookup of the windows' own texts
// that it cannot answer.
class Probe : public QTranslator {
public:
    explicit Probe(const QString& language) { loaded = real_.load(QStringLiteral(":/i18n/qm9update_") + language); }
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
        const QString text = real_.translate(context, source, disambiguation, n);
        const QString where = QString::fromUtf8(context);
        // Log lines the panels do not know stay as the core wrote them.
        if (text.isEmpty() && where.startsWith(QLatin1String("qm9::")) && where != QLatin1String("qm9::gui::Log"))
            misses.insert(where + QStringLiteral(" | ") + QString::fromUtf8(source));
        return text;
    }
    bool isEmpty() const override { return false; }

    bool loaded = false;
    mutable QSet<QString> misses;

private:
    QTranslator real_;
};

// What the core words itself and the windows quote as it stands: the
// image's identity line, a verdict's cause and recovery commands (the
// technician's details, as the records and qm9cli have them), and the
// hidden service menus, captioned from the core's table of service items.
bool QuotesTheCore(const QWidget* w) {
    static const QStringList quoted{QStringLiteral("ImageIdentity"), QStringLiteral("SlotCause"),
                                    QStringLiteral("SlotAdvice"), QStringLiteral("MnCmd"), QStringLiteral("MnConfig")};
    for (; w; w = w->parentWidget())
        if (quoted.contains(w->objectName())) return true;
    return false;
}

// Everything a window shows in words: captions, labels, buttons, fields'
// hints, tabs, table headers, menus and tool tips; not the log panels.
QStringList ShownTexts(QWidget* window) {
    QStringList texts{window->windowTitle()};
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets << window;
    for (QWidget* w : widgets) {
        if (QuotesTheCore(w)) continue;
        if (w->isWindow()) texts << w->windowTitle();
        texts << w->toolTip() << w->statusTip();
        if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
        if (auto* edit = qobject_cast<QLineEdit*>(w)) texts << edit->placeholderText();
        if (auto* box = qobject_cast<QGroupBox*>(w)) texts << box->title();
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
        if (auto* table = qobject_cast<QTableWidget*>(w))
            for (int i = 0; i < table->columnCount(); ++i)
                if (table->horizontalHeaderItem(i)) texts << table->horizontalHeaderItem(i)->text();
        for (QAction* action : w->actions()) texts << action->text() << action->toolTip() << action->statusTip();
    }
    texts.removeAll(QString());
    return texts;
}

// A text of the other language in `texts`: Japanese in an English window,
// an English word in a Japanese one (paths, versions and the module's own
// names aside).
QStringList OtherLanguage(const QStringList& texts, const QString& language) {
    static const QRegularExpression japanese(QStringLiteral("[\\x{3040}-\\x{30ff}\\x{4e00}-\\x{9fff}\\x{ff66}-\\x{ff9f}]"));
    static const QRegularExpression englishWord(QStringLiteral("(?<![\\w/.:-])[A-Za-z]{4,}(?![\\w/.:-])"));
    // Words of the product and of the original program's own captions.
    static const QStringList names{QStringLiteral("Auto"),    QStringLiteral("Check"),    QStringLiteral("Open"),
                                   QStringLiteral("Cancel"),  QStringLiteral("User"),     QStringLiteral("Boot"),
                                   QStringLiteral("ScanMode"), QStringLiteral("Version"), QStringLiteral("QM9Update")};
    QStringList found;
    for (const QString& text : texts) {
        // The product's copyright notice stays in English.
        if (text.startsWith(QLatin1String("Copyright (C) QM9 Update"))) continue;
        if (language == QLatin1String("en")) {
            if (text.contains(japanese)) found << text;
            continue;
        }
        for (auto words = englishWord.globalMatch(text); words.hasNext();) {
            if (!names.contains(words.next().captured())) {
                found << text;
                break;
            }
        }
    }
    return found;
}

}  // namespace

TEST(Languages, EveryTextOfTheWindowsSourcesIsTranslatedIntoBoth) {
    // What lupdate finds in the windows' sources now.
    QTemporaryDir scratch;
    const QString found = scratch.filePath("found.ts");
    QProcess lupdate;
    lupdate.start(QStringLiteral(QM9_LUPDATE),
                  {QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"),
                   SourceDir() + QStringLiteral("/gui"), QStringLiteral("-ts"), found});
    ASSERT_TRUE(lupdate.waitForFinished(60000));
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();
    const auto sources = ReadTs(found);
    ASSERT_GT(sources.size(), 100u);
    for (const char* language : {"ja", "en"}) {
        const auto translated = ReadTs(SourceDir() + QStringLiteral("/translations/qm9update_%1.ts").arg(language));
        ASSERT_FALSE(translated.empty()) << language;
        for (const auto& [message, unused] : sources) {
            const auto it = translated.find(message);
            EXPECT_TRUE(it != translated.end() && it->second)
                << language << ": no translation of " << message.first.toStdString() << " | "
                << message.second.toStdString();
        }
    }
}

TEST(Languages, TheLanguageIsTheChosenOneElseEnglishForAnEnglishSystemElseJapanese) {
    EXPECT_EQ(WindowLanguage(QString(), QLocale(QLocale::English, QLocale::UnitedStates)), "en");
    EXPECT_EQ(WindowLanguage(QString(), QLocale(QLocale::English, QLocale::UnitedKingdom)), "en");
    EXPECT_EQ(WindowLanguage(QString(), QLocale(QLocale::Japanese, QLocale::Japan)), "ja");
    EXPECT_EQ(WindowLanguage(QString(), QLocale(QLocale::German, QLocale::Germany)), "ja");
    EXPECT_EQ(WindowLanguage(QStringLiteral("ja"), QLocale(QLocale::English, QLocale::UnitedStates)), "ja");
    EXPECT_EQ(WindowLanguage(QStringLiteral("en"), QLocale(QLocale::Japanese, QLocale::Japan)), "en");
    EXPECT_EQ(WindowLanguage(QStringLiteral("fr"), QLocale(QLocale::Japanese, QLocale::Japan)), "ja");
    // Kept in the program's settings, for the next start.
    QTemporaryDir scratch;
    const QString settings = scratch.filePath("qm9update.ini");
    EXPECT_TRUE(ChosenLanguage(settings).isEmpty());
    QString error;
    ASSERT_TRUE(SaveChosenLanguage(settings, QStringLiteral("en"), error)) << error.toStdString();
    EXPECT_EQ(ChosenLanguage(settings), "en");
    ASSERT_TRUE(SaveChosenLanguage(settings, QString(), error));
    EXPECT_TRUE(ChosenLanguage(settings).isEmpty());
}

// The windows in use, in each language.
class WindowsIn : public Station, public ::testing::WithParamInterface<const char*> {
protected:
    WindowsIn() : probe(QString::fromLatin1(GetParam())) {
        // The fixture's English gives way to the language under test.
        QCoreApplication::removeTranslator(&english);
        QCoreApplication::installTranslator(&probe);
    }
    ~WindowsIn() override { QCoreApplication::removeTranslator(&probe); }

    void Check(QWidget* window, const char* what) {
        const QStringList other = OtherLanguage(ShownTexts(window), QString::fromLatin1(GetParam()));
        EXPECT_TRUE(other.isEmpty()) << GetParam() << " " << what << ": " << other.join(QStringLiteral(" / ")).toStdString();
    }

    Probe probe;
};

TEST_P(WindowsIn, EveryShownTextIsInTheWindowsLanguage) {
    ASSERT_TRUE(probe.loaded);
    // The station through its states: waiting, OK, NG with its details,
    // settings, the stop question.
    Open(3);
    sim::SimConfig failing = test::TestSimConfig();
    failing.faults.refuseProgramBlock = 5;
    sockets[0]->putIn();
    sockets[1]->putIn(failing);
    Scan(2, QStringLiteral("U-1"));
    ASSERT_TRUE(WaitFor([&] { return !Text(0, "SlotVerdict").isEmpty() && !Text(1, "SlotVerdict").isEmpty(); }));
    test::Pump();
    Part<QPushButton>(1, "SlotDetailsButton")->click();
    Check(window.get(), "station");
    Check(Tile(1)->findChild<QDialog*>("SlotDetails"), "details");
    op.on("StopQuestion", [&](QDialog& d) {
        Check(&d, "stop question");
        return static_cast<int>(QDialog::Rejected);
    });
    sockets[2]->holdAt(100);
    sockets[2]->putIn();
    ASSERT_TRUE(WaitFor([&] { return sockets[2]->holding(); }));
    window->StopButton->click();
    sockets[2]->release();
    window->cutShort();
    ASSERT_TRUE(WaitFor([&] { return !window->running(); }));
    test::Pump();
    Check(window.get(), "stopped station");
    op.on("StationSettingsDlg", [&](QDialog& d) {
        Check(&d, "station settings");
        return static_cast<int>(QDialog::Rejected);
    });
    window->SettingsButton->click();

    // The single window and its dialogs.
    UpdateWindow form;
    form.setStartUpOnFirstShow(false);
    form.show();
    test::Pump();
    Check(&form, "single window");
    for (QMenu* menu : form.menuBar()->findChildren<QMenu*>())
        if (!QuotesTheCore(menu)) Check(menu, "menu");
    AboutDialog about;
    Check(&about, "about box");
    UpdateSettingsDialog config;
    Check(&config, "preferences");
    bool rewrite = false;
    OpenPortDialog open(&rewrite);
    Check(&open, "port dialog");
    RewriteModeDialog rewriteSettings;
    Check(&rewriteSettings, "rewrite settings");
    SearchWaitDialog searchWait;
    Check(&searchWait, "the search's wait");
    ChangePortDialog portSettings;
    Check(&portSettings, "port settings");
    UpdateProgressDialog progress(&form);
    Check(&progress, "update progress");

    EXPECT_TRUE(probe.misses.isEmpty()) << GetParam() << ": " << QStringList(probe.misses.values()).join(QStringLiteral("\n")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Both, WindowsIn, ::testing::Values("ja", "en"),
                         [](const auto& info) { return std::string(info.param); });

TEST(Languages, TheLogPanelsShowTheKnownCoreLinesInTheWindowsLanguage) {
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(":/i18n/qm9update_en")));
    QCoreApplication::installTranslator(&english);
    EXPECT_EQ(LogLineText(QStringLiteral("ライト     : OK")), "Write      : OK");
    EXPECT_EQ(LogLineText(QStringLiteral("書込設定   : NG")), "Boot set-up : NG");
    EXPECT_EQ(LogLineText(QStringLiteral("アップデートが正常に終了しました。")), "The update ended normally.");
    // A line it does not know stays as the core wrote it.
    for (const char* line : {"ROM Version : Ver 1.08", "鍵ファイルの ID コードが一致しません", "ライト中止 : OK", ""})
        EXPECT_EQ(LogLineText(QString::fromUtf8(line)), QString::fromUtf8(line));
    QCoreApplication::removeTranslator(&english);
    // Japanese: as written.
    EXPECT_EQ(LogLineText(QStringLiteral("ライト     : OK")), "ライト     : OK");
}
