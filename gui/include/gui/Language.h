#pragma once
// The windows' language and the program's own settings (the language
// chosen, the station window's size and place). Both windows speak one
// language: Japanese for the line, English where the system's locale is
// English or the settings choose it. A change applies at the next start.

#include <QLocale>
#include <QString>
#include <QStringList>

class QCoreApplication;

namespace qm9::gui {

// ~/.config/QM9Update/qm9update.ini (the user's configuration folder).
QString ProgramSettingsPath();

// The languages the windows speak ("ja", "en").
QStringList WindowLanguages();

// The language chosen in the settings at `path`: "ja", "en", or empty for
// the system's.
QString ChosenLanguage(const QString& path);
// False with `error` when the settings cannot be written.
bool SaveChosenLanguage(const QString& path, const QString& language, QString& error);

// The language the windows speak: the one chosen, else English where the
// system's locale is English, else Japanese.
QString WindowLanguage(const QString& chosen, const QLocale& system = QLocale::system());

// Installs the windows' translation for `language` (and Qt's own, for its
// standard buttons) into the application; false when the windows' own
// translation is missing.
bool InstallWindowLanguage(QCoreApplication& app, const QString& language);

}  // namespace qm9::gui
