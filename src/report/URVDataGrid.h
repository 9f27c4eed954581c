#pragma once

#include "report/URVPages.h"

#include <QDialog>
#include <QString>

#include <memory>

class QPrinter;
class QPushButton;
class QTextEdit;
class QTimer;
class QWidget;
class TPrintoutSheet;
struct TPrintoutOrder;
struct TRVFParts;

// Switches off opening the finished PDF in the user's viewer (tests,
// headless runs): the environment variable KX_NO_VIEWER set to 1.
inline constexpr char kNoViewerVariable[] = "KX_NO_VIEWER";

// The settings key of the last export folder.
inline const QString kPdfInitialDirKey = QStringLiteral("TRVOutPutFrm.PDF.InitialDir");

// The output window: shows a finished printout in an editable document and
// prints it or exports it as PDF, with " &p von &P" above every page.
class TRVOutPutFrm : public QDialog {
    Q_OBJECT

public:
    explicit TRVOutPutFrm(QWidget *owner = nullptr);
    ~TRVOutPutFrm() override;

    QWidget *Panel4;
    QWidget *Panel7;
    QWidget *PRV;
    QTextEdit *RV;
    QWidget *Panel3;
    QPushButton *FlatSpeedButton1; // "&Drucken"
    QPushButton *FlatSpeedButton2; // "&Export"
    QWidget *Panel5;
    QPushButton *fclose;           // "Schliessen"

    THFInfo Header;                // above the text area: " &p von &P"
    THFInfo Footer;                // below it: empty
    int FirstPageNumber = 1;

    // Folder of "UserMode.INI"; empty: the user's settings folder.
    QString SettingsFolder;

    // Replaces the document with an RVF printout. Bad bytes throw EKXError.
    // The window shows the first pages at once; the rest of a long printout
    // is added in steps while the window stays responsive.
    void LoadDocument(const QByteArray &rvf);
    // Parts of the printout are still to be added.
    bool Loading() const;
    // Adds what is left at once.
    void FinishLoading();

    // "&Drucken": the printer dialog, then PrintTo.
    void FlatSpeedButton1Click();
    // Prints every page (or the printer's page ranges); false when the
    // document has no pages. Throws EKXError when the printer refuses.
    bool PrintTo(QPrinter &printer);

    // "&Export": the save dialog, then ExportTo. A name without extension
    // gets ".PDF"; when the file then named exists, the user is asked before
    // it is replaced ("Nein" is the answer Enter gives), and "Nein" returns
    // to the dialog.
    void FlatSpeedButton2Click();
    // Writes the PDF (".PDF" appended when the name has none), remembers its
    // folder and opens it in the user's viewer; when no viewer opens it, a
    // message says where it was written. The PDF is titled with the
    // document's title (the order), else as a printout without order. Errors
    // are shown in the message box; false then.
    bool ExportTo(const QString &fileName);

    // The message when the written PDF cannot be shown.
    static QString NoViewerMessage(const QString &fileName);

    // The name the export writes for a chosen name.
    static QString PdfFileName(const QString &chosen);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fcloseClick();
    // The pages to print or export: from the loaded printout while the user
    // has changed nothing, so the window prints what the headless path does
    // without writing the whole document out again; for the export's page
    // layout those laid out while the window loads. Valid until the next call.
    const TReportPages &Pages(const QPageLayout &layout);

    // Adds the next parts of the printout; false when none are left.
    bool loadNext();

    QByteArray m_loaded;                     // the printout as loaded
    std::unique_ptr<TRVFParts> m_pending;    // its parts, while some are still to be added
    qsizetype m_nextPart = 0;
    QTimer *m_loadTimer;
    class TStepReader;
    std::unique_ptr<TStepReader> m_reader;    // reads the pending parts' steps ahead
    class TPagesAhead;
    std::unique_ptr<TPagesAhead> m_ahead;     // the loaded printout's pages, laid out meanwhile
    std::unique_ptr<TReportPages> m_pages;    // pages made by the last Pages() otherwise
};

// "Drucken" of the main window: builds the printout of the sheet and shows it
// modally in an output window over the owner. Errors are shown in the
// message box and no window is shown. printLines is the owner's placeholder
// log (left empty).
void ShowCalculationPrintout(QWidget *owner, const TPrintoutSheet &sheet, const QString &dbPath,
                             QStringList &printLines, const TPrintoutOrder &order);
