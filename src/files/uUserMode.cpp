/*
 * Reads and writes single settings in a text file of sections and "key=value" lines. Reading turns
 * the file into lines, finds the raw value and, for text, takes off the quotes; writing loads the
 * lines again, replaces or inserts one and saves the whole file. Nothing is kept in memory between
 * calls, so each call works on the file as it is on disk. An empty optional from readLines means
 * the file could not be read, while an empty list means it is missing or empty; writing depends on
 * that difference.
 */
#include "files/uUserMode.h"

#include "files/AFileUtil.h"
#include "text/UErrors.h"
#include "files/UFolders.h"
#include "files/UPaths.h"
#include "text/UAnsi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <exception>
#include <optional>

namespace {

const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");
const QString kLineBreak = QStringLiteral("\r\n");
constexpr QChar kQuote = u'"';
constexpr QChar kComment = u';';
constexpr int kDecimalBase = 10;

// Blanks as the settings reader sees them: space and every control character.
QString trimBlanks(QStringView text)
{
    // QString::trimmed would also take Unicode blanks such as the no-break space; these stay part
    // of the text here.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] <= u' ')
        ++begin;
    while (end > begin && text[end - 1] <= u' ')
        --end;
    return text.mid(begin, end - begin).toString();
}

// Cuts the comment (first ';' outside double quotes) and trims the rest.
QString valueOfLine(QStringView raw)
{
    // The line <"a;b" ; note> gives <"a;b">, with its quotes, which unquoted removes later. A
    // doubled quote flips the state twice and so leaves it unchanged.
    bool inQuotes = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == kQuote)
            inQuotes = !inQuotes;
        else if (raw[i] == kComment && !inQuotes)
            return trimBlanks(raw.left(i));
    }
    return trimBlanks(raw);
}

QString quoted(const QString &value)
{
    QString doubled = value;
    // Doubling lets unquoted tell a quote in the text from the closing one: <a"b> is stored as
    // <"a""b">. The outer quotes protect semicolons and blanks at the ends.
    doubled.replace(kQuote, QStringLiteral("\"\""));
    return kQuote + doubled + kQuote;
}

// The text between the opening quote and its closing quote, with doubled
// quotes made single again; a value not beginning with a quote is returned as
// it is.
QString unquoted(const QString &value)
{
    if (!value.startsWith(kQuote))
        return value;
    QString result;
    for (qsizetype i = 1; i < value.size(); ++i) {
        if (value[i] == kQuote) {
            // For <"a""b"x> the pair at index 2 and 3 adds one quote and both are consumed; the
            // single quote at index 5 ends the value, so the result is <a"b> and the x is dropped.
            // Without a closing quote the text runs to the end.
            if (i + 1 < value.size() && value[i + 1] == kQuote) {
                result += kQuote;
                ++i;
                continue;
            }
            break;
        }
        result += value[i];
    }
    return result;
}

bool isSection(QStringView trimmed)
{
    // Expects trimmed text. A header with a comment behind its bracket does not count as a
    // section.
    return trimmed.startsWith(u'[') && trimmed.endsWith(u']');
}

bool isSectionNamed(QStringView trimmed, const QString &section)
{
    // Case and blanks inside the brackets do not matter: "[ ABC ]" matches "abc".
    return isSection(trimmed) && trimBlanks(trimmed.mid(1, trimmed.size() - 2)).compare(section, Qt::CaseInsensitive) == 0;
}

bool isOurSection(QStringView trimmed)
{
    return isSectionNamed(trimmed, kUserModeSection);
}

// The key of a "key=value" line, or nothing for comments and other lines.
std::optional<QString> keyOfLine(const QString &line)
{
    const QString trimmed = trimBlanks(line);
    if (trimmed.isEmpty() || trimmed.startsWith(kComment) || isSection(trimmed))
        return std::nullopt;
    // Searched in the untrimmed line, because callers cut the value at the same position of that
    // line. "=x" gives an empty key, not nothing.
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    return trimBlanks(QStringView(line).left(eq));
}

// Lines of the file; a missing file is empty, an unreadable one is nothing.
std::optional<QStringList> readLines(const QString &path)
{
    if (!QFile::exists(path))
        return QStringList();
    if (QFileInfo(path).isDir())
        return std::nullopt;
    QByteArray bytes;
    try {
        LoadStreamRetry(bytes, path, TRetryPolicy{1, 0});
    } catch (const std::exception &) {
        return std::nullopt;
    }
    // A hand-edited file saved as UTF-8 keeps its umlauts.
    const QString text = bytes.startsWith(kUtf8Bom) ? QString::fromUtf8(bytes.mid(kUtf8Bom.size())) : FromAnsi(bytes);
    // "\r\n" stands first in the pattern, otherwise a Windows line end would count as two breaks.
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    // Text that ends with a line break leaves an empty last piece. writeRaw adds a break at the
    // end itself, so keeping the piece would add a blank line with every save.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The first matching key wins, and a section that occurs twice is searched in both places;
// writeRaw replaces the same match, so a later read finds the new value. "key=" gives an empty
// string, a missing key gives nothing.
std::optional<QString> rawValue(const QStringList &lines, const QString &section, const QString &key)
{
    bool inSection = false;
    for (const QString &line : lines) {
        const QString trimmed = trimBlanks(line);
        if (isSection(trimmed)) {
            inSection = isSectionNamed(trimmed, section);
            continue;
        }
        if (!inSection)
            continue;
        const std::optional<QString> lineKey = keyOfLine(line);
        if (lineKey && lineKey->compare(key, Qt::CaseInsensitive) == 0)
            return valueOfLine(QStringView(line).mid(line.indexOf(u'=') + 1));
    }
    return std::nullopt;
}

std::optional<QString> readRaw(const QString &key, const QString &folder)
{
    // An unreadable file and a missing key look the same to the callers, which then use their
    // default.
    const std::optional<QStringList> lines = readLines(UserModeFilePath(folder));
    if (!lines)
        return std::nullopt;
    return rawValue(*lines, kUserModeSection, key);
}

// Line breaks in a key or value, or '=' in a key, would break the file's
// line structure; such a write is not made.
bool writable(const QString &key, const QString &stored)
{
    const auto hasBreak = [](const QString &s) { return s.contains(u'\r') || s.contains(u'\n'); };
    // A key with blanks at its ends is refused because keyOfLine trims what it reads: the key
    // would not be found again, and each write would add another line.
    return !key.isEmpty() && !key.contains(u'=') && trimBlanks(key) == key && !hasBreak(key) && !hasBreak(stored);
}

void writeRaw(const QString &key, const QString &stored, const QString &folder)
{
    if (!writable(key, stored))
        return;
    const QString path = UserModeFilePath(folder);
    // The folder is not created here; for the user's own settings UserSettingsFolder has done that
    // by now.
    if (!FolderExists(QFileInfo(path).absolutePath()))
        return;
    std::optional<QStringList> lines = readLines(path);
    if (!lines)
        return; // never replace a file that could not be read
    const QString newLine = key + u'=' + stored;
    qsizetype sectionEnd = -1; // index after the last key line of our section
    bool inSection = false;
    bool done = false;
    for (qsizetype i = 0; i < lines->size() && !done; ++i) {
        const QString &line = lines->at(i);
        const QString trimmed = trimBlanks(line);
        if (isSection(trimmed)) {
            inSection = isOurSection(trimmed);
            // Counts from just below the header, so a section without entries gets its first key
            // there.
            if (inSection)
                sectionEnd = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        const std::optional<QString> lineKey = keyOfLine(line);
        if (lineKey && lineKey->compare(key, Qt::CaseInsensitive) == 0) {
            (*lines)[i] = newLine;
            // The whole line has been replaced, including a comment behind the old value.
            done = true;
        } else if (!trimmed.isEmpty()) {
            // Blank lines do not move the mark, so a new key goes above the gap before the next
            // section. With "[S]", "a=1", "" and "[T]", where S is our section, the mark ends at 2
            // and the key is inserted before the blank line.
            sectionEnd = i + 1;
        }
    }
    if (!done) {
        if (sectionEnd < 0) {
            // Sets the new section off with a blank line unless the file is empty or already ends
            // with one.
            if (!lines->isEmpty() && !trimBlanks(lines->last()).isEmpty())
                lines->append(QString());
            lines->append(u'[' + kUserModeSection + u']');
            lines->append(newLine);
        } else {
            lines->insert(sectionEnd, newLine);
        }
    }
    try {
        SaveBytesAtomic(ToAnsi(lines->join(kLineBreak) + kLineBreak), path);
    } catch (const EKXError &) {
        // A setting that cannot be kept costs only the setting; the program works on.
    }
}

std::optional<int> toInt(const QString &text)
{
    // Expects a value already cut and trimmed by rawValue. A number in quotes, or one too large
    // for int, gives nothing, so ReadUserModeInt falls back to its default.
    bool ok = false;
    const int value = text.toInt(&ok, kDecimalBase);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

QString UserSettingsFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Without a home folder there is nowhere of the user's own.
    if (base.isEmpty())
        return GetProgramDir();
    const QString dir = IncludeBackslash(QDir::toNativeSeparators(QDir(base).filePath(kUserSettingsSubfolder)));
    const QString file = dir + kUserModeFileName;
    // Once the user has a file here, the one beside the program is no longer looked at.
    if (!QFileInfo::exists(file)) {
        // Needed even when there is nothing to copy, since writeRaw gives up if the folder is
        // missing.
        QDir().mkpath(dir);
        // Settings an earlier version kept beside the program are the
        // starting point; the file there is left as it is.
        const QString beside = GetProgramDir() + kUserModeFileName;
        if (QFileInfo(beside).isFile())
            QFile::copy(beside, file);
    }
    return dir;
}

QString UserModeFilePath(const QString &folder)
{
    // With an empty folder even a plain read can create the settings folder and copy the starting
    // file into it.
    const QString dir = folder.isEmpty() ? UserSettingsFolder() : IncludeBackslash(QDir::toNativeSeparators(folder));
    return dir + kUserModeFileName;
}

std::optional<QString> ReadIniFileText(const QString &path, const QString &section, const QString &key,
                                      bool *unreadable)
{
    const std::optional<QStringList> lines = readLines(path);
    // Set before the early returns, so the caller learns of it for an empty key too. A missing
    // file does not count as unreadable.
    if (unreadable)
        *unreadable = !lines;
    if (!lines || key.isEmpty())
        return std::nullopt;
    const std::optional<QString> raw = rawValue(*lines, section, key);
    if (!raw)
        return std::nullopt;
    return unquoted(*raw);
}

std::optional<TIniSection> ReadIniFileSection(const QString &path, const QString &section, bool *unreadable)
{
    const std::optional<QStringList> lines = readLines(path);
    if (unreadable)
        *unreadable = !lines;
    // readLines gives an empty list for a missing file; the second test turns that into nothing,
    // so a result means the file was there.
    if (!lines || !QFile::exists(path))
        return std::nullopt;
    TIniSection result;
    bool inSection = false;
    for (const QString &line : *lines) {
        const QString trimmed = trimBlanks(line);
        if (isSection(trimmed)) {
            inSection = isSectionNamed(trimmed, section);
            // Counting the headers lets a caller tell a missing section (0) from an empty one (1)
            // or a repeated one, whose entries are collected together in file order.
            result.Occurrences += inSection ? 1 : 0;
            continue;
        }
        if (!inSection)
            continue;
        if (const std::optional<QString> key = keyOfLine(line))
            result.Entries.append({*key, unquoted(valueOfLine(QStringView(line).mid(line.indexOf(u'=') + 1)))});
    }
    return result;
}

QString ReadUserModeText(const QString &key, const QString &def, const QString &folder, bool writeBack)
{
    if (key.isEmpty())
        return {};
    const std::optional<QString> raw = readRaw(key, folder);
    // The default stands in for a missing key or an unreadable file; a key that is present but
    // empty gives empty text.
    const QString result = raw ? unquoted(*raw) : def;
    // Puts the default into the file when the key was missing. An unreadable file is left alone by
    // writeRaw.
    if (writeBack)
        WriteUserModeText(key, result, folder);
    return result;
}

void WriteUserModeText(const QString &key, const QString &value, const QString &folder)
{
    writeRaw(key, quoted(value), folder);
}

int ReadUserModeInt(const QString &key, int def, const QString &folder, bool writeBack)
{
    if (key.isEmpty())
        return def;
    const std::optional<QString> raw = readRaw(key, folder);
    // Text that is not a number also gives the default, and with writeBack the default then
    // replaces that text in the file.
    const int result = raw ? toInt(*raw).value_or(def) : def;
    if (writeBack)
        WriteUserModeInt(key, result, folder);
    return result;
}

void WriteUserModeInt(const QString &key, int value, const QString &folder)
{
    // Stored without quotes, because toInt would not accept them on the next read.
    writeRaw(key, QString::number(value), folder);
}
