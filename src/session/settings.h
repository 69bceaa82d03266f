#pragma once
// The one settings store of the program: organisation APP_NAME, application
// "DesktopClient". Keys live in one header per subsystem.

#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tarvex {

std::unique_ptr<QSettings> open_settings();

// Why the settings file could not be read, for the log and the one notice on screen.
struct SettingsFileProblem {
    QString path;
    QString cause;
};

// Reads the whole settings file. When it cannot be read (a folder in its place, no
// permission, not in the settings format) that is logged, and until the next check
// open_settings() hands out a store of this run only: it starts from whatever could be
// read, keeps what the run changes, and never writes the file, which stays as it was.
// nullopt when the file reads (or is not there yet); the store is then the file again.
std::optional<SettingsFileProblem> check_settings_file();
// What the user is told, once a run, of such a problem.
QString settings_file_problem_text(const SettingsFileProblem& problem);

// Sets the value unless the store already holds it: an unchanged value then costs no
// rewrite of the whole file. A value read back as text (after a restart) counts as
// changed and is written again once.
void store_setting(QSettings& settings, const QString& key, const QVariant& value);
// Removes the key when the store holds it: a removal of an absent key still asks for a
// rewrite of the whole file.
void remove_setting(QSettings& settings, const QString& key);

// JSON-text settings: a value that is missing, not valid JSON or of another kind reads as empty.
QJsonObject read_json_object_setting(const QSettings& settings, const QString& key);
QJsonArray read_json_array_setting(const QSettings& settings, const QString& key);
// The entries of a JSON list setting as trimmed texts: strings, and numbers written as
// text; other entries and blank ones are left out.
QStringList read_json_text_list_setting(const QSettings& settings, const QString& key);
void write_json_setting(QSettings& settings, const QString& key, const QJsonObject& value);
void write_json_setting(QSettings& settings, const QString& key, const QJsonArray& value);

}  // namespace tarvex
