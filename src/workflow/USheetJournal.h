#pragma once

#include <QFile>
#include <QObject>
#include <QString>

class TSheetDocument;

// The recovery journal of one order: every change of a component cell of the
// sheet is appended to a small file in the user's own folder as it happens,
// so a crash or a power cut loses nothing typed. At the next start of that
// order the changes can be replayed onto the restored sheet; after a
// hand-back or a deliberate "Nein" to saving the journal goes.
//
// A change is one line: the position's row number from the order ("OrgRow"),
// the field name and the new text, tab-separated with tab, line break and
// backslash escaped. Rows are found again by the order's row number, so a
// journal survives an order the host re-sorted.
class TSheetJournal : public QObject {
    Q_OBJECT
public:
    explicit TSheetJournal(TSheetDocument &sheet, QObject *parent = nullptr);

    // The journals' folder: below settingsFolder when one is given (tests,
    // a private set-up), else kalkulation/journal/ in the user's data folder
    // (~/.local/share on Linux).
    static QString Folder(const QString &settingsFolder);

    // The journal file of the order (empty: none). Recording stops.
    void SetFile(const QString &path);
    const QString &File() const { return m_path; }
    // A journal left by a session that did not end properly.
    bool Exists() const;
    // Writes the journal's changes into the sheet; returns how many cells.
    int Replay();
    // From now on every change is recorded.
    void Start() { m_recording = !m_path.isEmpty(); }
    void Stop() { m_recording = false; }
    // The journal's changes are saved elsewhere or discarded: the file goes;
    // recording goes on as it was.
    void Clear();

private:
    void Record(int col, int row, const QString &text);

    TSheetDocument &m_sheet;
    QString m_path;
    QFile m_file;
    bool m_recording = false;
};
