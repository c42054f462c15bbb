/*
 * Stores the chosen window language in an INI file and loads the translations for it.
 * ChosenLanguage() reads the choice, WindowLanguage() settles on a supported language, and
 * InstallWindowLanguage() loads its texts. An empty string stands for "no choice" throughout:
 * reading returns it and saving it removes the key.
 */
#include "gui/Language.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>

namespace qm9::gui {

namespace {
const QString kLanguageKey = QStringLiteral("window/language");
}

QString ProgramSettingsPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("QM9Update/qm9update.ini"));
}

QStringList WindowLanguages() { return {QStringLiteral("ja"), QStringLiteral("en")}; }

QString ChosenLanguage(const QString& path) {
    const QString language = QSettings(path, QSettings::IniFormat).value(kLanguageKey).toString().trimmed();
    // A stored value outside the list, such as "fr", reads as no choice.
    return WindowLanguages().contains(language) ? language : QString();
}

bool SaveChosenLanguage(const QString& path, const QString& language, QString& error) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings file(path, QSettings::IniFormat);
    if (language.isEmpty())
        file.remove(kLanguageKey);
    else
        file.setValue(kLanguageKey, language);
    // Writes now; otherwise status() could not yet tell of a failed write.
    file.sync();
    if (file.status() == QSettings::NoError) return true;
    error = QCoreApplication::translate("qm9::gui::Language", "%1: the program's settings could not be written")
                .arg(path);
    return false;
}

QString WindowLanguage(const QString& chosen, const QLocale& system) {
    if (WindowLanguages().contains(chosen)) return chosen;
    // Other system languages, German for example, get Japanese.
    return system.language() == QLocale::English ? QStringLiteral("en") : QStringLiteral("ja");
}

bool InstallWindowLanguage(QCoreApplication& app, const QString& language) {
    // Qt's own texts (standard buttons, context menus) where Qt has them.
    auto* qt = new QTranslator(&app);
    if (qt->load(QStringLiteral("qtbase_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    auto* own = new QTranslator(&app);
    if (!own->load(QStringLiteral(":/i18n/qm9update_") + language)) {
        delete own;
        return false;
    }
    // Installed after Qt's texts because the latest translator is searched first, so the program's
    // own texts win.
    QCoreApplication::installTranslator(own);
    return true;
}

}  // namespace qm9::gui
