#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTextDocument;

// A band report over rich-text templates. A report is an ordered list of
// bands; while it runs, the caller's callback fills each band's values and
// prints the band as often as it needs. Every print is a copy of the band's
// template with each bracketed placeholder replaced by its value; the copies
// are joined in print order into one document (RVF or RTF).

// Output formats of RunReport, JoinDocuments and ReplacePlaceholders.
inline constexpr int kReportFormatRVF = 0;
inline constexpr int kReportFormatRVF1 = 1;
inline constexpr int kReportFormatRTF = 2;

// One placeholder value.
struct TItemData {
    QString value;
    QString name;   // with its brackets, e.g. "[C1]"
    quint8 rich = 0; // 1: the value is a document (RTF, RVF or text made into paragraphs)
};

// One band: a name, a template and the values of its placeholders.
class TJSBand {
public:
    explicit TJSBand(const QString &name);
    virtual ~TJSBand();

    // The value of the first entry named "[" + name + "]" (case-sensitive).
    // rich is set from that entry; without one the text is empty and rich
    // stays as it was.
    virtual QString LookupValue(const QString &name, bool &rich) const;

    // Appends a value. With a log list, also a line name=value, or
    // name=Binäre Daten for an RVF or RTF value.
    void AddValue(const QString &name, const QString &value, QStringList *log = nullptr, quint8 rich = 0);
    void ClearValues();

    // Replaces the placeholders of the template into the output.
    void FillBand();

    QString name;            // trimmed
    QList<TItemData> values; // in the order added
    QByteArray templ;        // the template as RVF; empty when none was loaded
    QByteArray output;       // the last filled copy (RVF)

private:
    // The template as loaded, kept while templ is unchanged: a band is
    // printed once per data row.
    std::unique_ptr<QTextDocument> m_parsed;
    QByteArray m_parsedFrom;
};

class TJSReport;
using TBandFactory = std::function<std::unique_ptr<TJSBand>(const QString &name)>;
using TBandCallback = std::function<void(TJSReport &report, TJSBand &band)>;

class TJSReport {
public:
    TJSReport();
    ~TJSReport();
    TJSReport(const TJSReport &) = delete;
    TJSReport &operator=(const TJSReport &) = delete;

    // Makes new bands; by default plain TJSBand.
    TBandFactory BandClass;

    TJSBand *AddBand(const QString &name);
    // AddBand, then the file's bytes become the template. A missing file
    // leaves it empty; an unreadable one is retried, the last failure throws;
    // a file that is not RVF throws EKXError naming the file.
    TJSBand *AddBandFromFile(const QString &name, const QString &fileName);

    int BandCount() const { return int(m_bands.size()); }
    TJSBand *Bands(int index) const { return m_bands.at(index).get(); }
    TJSBand *CurrentBand() const { return m_current; }

    // Calls the callback once per band, in order, and joins what it printed
    // into output (format 0 or 1: RVF, 2: RTF).
    void RunReport(int format, QByteArray &output, const TBandCallback &callback);

    // How a printed copy stands to its neighbours on the pages: a part of
    // its own (kept on one page when it fits), or joined to the next or the
    // previous copy's part (a heading to its first row, a subtotal to its
    // last).
    enum class TBandJoin { Part, WithNext, WithPrevious };

    // Only during a run: prints the band, or the current band when none is given.
    void PrintBand(TJSBand *band = nullptr, TBandJoin join = TBandJoin::Part);

    // Joins RVF documents in order. zeroMargins: the result has no margin of
    // its own; pageBreaks: every document after the first starts a new page;
    // a document whose continuing entry is true stays in the part before it.
    static void JoinDocuments(const QList<QByteArray> &list, int format, bool zeroMargins, bool pageBreaks,
                              QByteArray &output, const QList<bool> &continuing = {});

private:
    std::vector<std::unique_ptr<TJSBand>> m_bands;
    TJSBand *m_current = nullptr;
    std::optional<QList<QByteArray>> m_printList;
    QList<bool> m_continuing; // per printed copy: it stays in the part before it
    bool m_nextContinues = false;
};

// The placeholder replacement inside one document.
class TRVTextReplacer {
public:
    using TLookup = std::function<QString(const QString &name, bool &rich)>;

    explicit TRVTextReplacer(TLookup lookup);

    // Loads the RVF source, replaces its placeholders and saves the result as
    // RVF (format 0 or 1) or RTF (format 2).
    void ReplacePlaceholders(int format, const QByteArray &source, QByteArray &target);

    // Replaces the placeholders of a document in place: every text item (a
    // run of equal format) from the last to the first, inside tables too.
    void ReplaceInDocument(QTextDocument &doc);

private:
    TLookup m_lookup;
};

// A document saved in the given format.
QByteArray SaveReportDocument(const QTextDocument &doc, int format);
