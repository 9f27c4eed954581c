/*
 * Keeps a running record of the component cells the user changes, so that the work can be put back
 * after a crash. The sheet's CellChanged signal leads to Record, which appends one line per
 * change: the row's OrgRow value, the field name and the escaped text. Replay reads those lines
 * and writes them back into the sheet, and Clear deletes the file. SetFile must name the file
 * before the others can use it.
 */
#include "workflow/USheetJournal.h"

#include "sheet/USheetColumns.h"
#include "sheet/USheetDocument.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Record writes this into an empty file, Replay refuses a file that does not start with it, and
// Exists measures against its length.
const QByteArray kHeader = QByteArrayLiteral("KX-JOURNAL 1\n");
const QString kJournalSubfolder = QStringLiteral("journal");
const QString kProgramFolder = QStringLiteral("kalkulation");
constexpr char kSeparator = '\t';

// The cells the user's work lives in; everything else follows from them.
const QStringList &kJournaledFields = SheetFields::Components;

// Keeps tabs and line breaks out of the text, so one change stays one line. Going byte by byte is
// fine, because in UTF-8 these characters never occur inside a longer sequence.
QByteArray escape(const QString &text)
{
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

QString unescape(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (bytes[i] != '\\' || i + 1 == bytes.size()) {
            out += bytes[i];
            continue;
        }
        switch (bytes[++i]) {
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: out += bytes[i];
        }
    }
    return QString::fromUtf8(out);
}

} // namespace

TSheetJournal::TSheetJournal(TSheetDocument &sheet, QObject *parent) : QObject(parent), m_sheet(sheet)
{
    connect(&sheet, &TSheetDocument::CellChanged, this,
            [this](int col, int row, const QString &, const QString &newText) {
                // While recording is off, what Replay writes into the sheet is not added to the
                // journal again.
                if (m_recording)
                    Record(col, row, newText);
            });
}

QString TSheetJournal::Folder(const QString &settingsFolder)
{
    if (!settingsFolder.isEmpty())
        return QDir(settingsFolder).filePath(kJournalSubfolder);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(data).filePath(kProgramFolder + u'/' + kJournalSubfolder);
}

void TSheetJournal::SetFile(const QString &path)
{
    // Recording stops with the change of file, so no change reaches the new path until recording
    // is switched on again.
    m_recording = false;
    m_file.close();
    m_path = path;
}

bool TSheetJournal::Exists() const
{
    // A file of just the 13 header bytes holds no change and does not count.
    return !m_path.isEmpty() && QFileInfo(m_path).isFile() && QFileInfo(m_path).size() > kHeader.size();
}

void TSheetJournal::Record(int col, int row, const QString &text)
{
    if (col < 0 || row <= 0)
        return;
    const QString &field = m_sheet.Data().FieldName(col);
    if (!kJournaledFields.contains(field))
        return;
    // Lines name the row by this value and not by its number, so Replay finds it even if it stands
    // elsewhere in the sheet. A row without the value could not be found again and is skipped.
    const QString orgRow = m_sheet.Cells(m_sheet.FieldIndex(SheetFields::OrgRow), row);
    if (orgRow.isEmpty())
        return;
    // Opened at the first change, so a session without changes leaves no file. Appending keeps the
    // changes already in it.
    if (!m_file.isOpen()) {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        m_file.setFileName(m_path);
        // The journal holds the user's prices: readable by the user alone.
        if (!m_file.open(QIODevice::Append))
            return; // no journal is no reason to stop the user's work
        m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (m_file.size() == 0)
            m_file.write(kHeader);
    }
    // One write and a flush per change: the line is with the operating
    // system before the next key, so a killed program loses nothing.
    m_file.write(orgRow.toUtf8() + kSeparator + field.toUtf8() + kSeparator + escape(text) + '\n');
    m_file.flush();
}

int TSheetJournal::Replay()
{
    QFile in(m_path);
    if (!in.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray all = in.readAll();
    if (!all.startsWith(kHeader))
        return 0;
    const int orgRowCol = m_sheet.FieldIndex(SheetFields::OrgRow);
    QHash<QString, int> rows;
    // When two rows share a value, the later row takes the entry.
    for (int r = 1; r < m_sheet.Data().RowCount(); ++r)
        rows.insert(m_sheet.Cells(orgRowCol, r), r);
    int written = 0;
    QList<QByteArray> lines = all.sliced(kHeader.size()).split('\n');
    lines.removeLast(); // what follows the last line break: empty, or a line the crash cut
    // Lines are applied in file order, so the last change of a cell wins.
    for (const QByteArray &line : std::as_const(lines)) {
        const qsizetype first = line.indexOf(kSeparator);
        // Only the first two tabs separate fields; the rest of the line is the text.
        const qsizetype second = first < 0 ? -1 : line.indexOf(kSeparator, first + 1);
        if (second < 0)
            continue;
        const QString orgRow = QString::fromUtf8(line.first(first));
        const QString field = QString::fromUtf8(line.sliced(first + 1, second - first - 1));
        const int row = rows.value(orgRow, -1);
        // Only journaled fields are written, whatever name the line holds.
        const int col = kJournaledFields.contains(field) ? m_sheet.FieldIndex(field) : -1;
        if (row < 0 || col < 0)
            continue;
        m_sheet.SetCells(col, row, unescape(QByteArrayView(line).sliced(second + 1)));
        // Counts lines applied, so a cell changed three times adds 3.
        ++written;
    }
    return written;
}

void TSheetJournal::Clear()
{
    // Closed first, because Windows does not delete a file that is still open. The path stays set,
    // so a later Record starts a new file with its header.
    m_file.close();
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}
