#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The user settings file "UserMode.INI": per-user choices (window placement,
// the last export folder, the symbol picker) in the one section "MODE".
// Every call opens the file, does its one operation and closes it; a write
// replaces the file in one step. Every failure is silent: a read gives the
// default, a write has no effect.
//
// The folder is the caller's or, when empty, the user's own settings folder
// (UserSettingsFolder), never the program's folder, which a user cannot
// write once the program is installed. Text values
// are stored in double quotes with inner quotes doubled; when read, anything
// from the first ';' outside quotes on is a comment, and the rest is trimmed.
// The file is Windows-1252.

inline const QString kUserModeFileName = QStringLiteral("UserMode.INI");
inline const QString kUserModeSection = QStringLiteral("MODE");

inline const QString kUserSettingsSubfolder = QStringLiteral("kalkulation");

// The user's settings folder, with a trailing separator: "kalkulation" in the
// user's configuration folder ($XDG_CONFIG_HOME or ~/.config on Linux, the
// local application data folder on Windows), created when missing. When the
// user has no settings file yet, one beside the program (where earlier
// versions kept it) is copied there once as the starting point.
QString UserSettingsFolder();

// Full path of the settings file for a folder (empty: the user's settings
// folder).
QString UserModeFilePath(const QString &folder = {});

// The stored text, or def when the key is missing. With writeBack the result
// is written back, so a missing key is added with its default. An empty key
// gives the empty text.
QString ReadUserModeText(const QString &key, const QString &def = {}, const QString &folder = {},
                         bool writeBack = false);

void WriteUserModeText(const QString &key, const QString &value, const QString &folder = {});

// The stored decimal integer, or def when the key is missing or holds no
// integer. With writeBack the result is written back.
int ReadUserModeInt(const QString &key, int def = 0, const QString &folder = {}, bool writeBack = false);

void WriteUserModeInt(const QString &key, int value, const QString &folder = {});

// One text value of another settings file read by the same rules, from any
// section: nullopt when the file, the section or the key is missing. A file
// that exists but cannot be read also gives nullopt and sets *unreadable.
std::optional<QString> ReadIniFileText(const QString &path, const QString &section, const QString &key,
                                       bool *unreadable = nullptr);

// Every section of one name in another settings file, read by the same rules:
// how often the section stands there and its key=value lines in file order
// (keys as written, values unquoted). nullopt when the file is missing; a file
// that exists but cannot be read also gives nullopt and sets *unreadable.
struct TIniSection {
    int Occurrences = 0;
    QList<QPair<QString, QString>> Entries;
};
std::optional<TIniSection> ReadIniFileSection(const QString &path, const QString &section, bool *unreadable = nullptr);
