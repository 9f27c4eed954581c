// Build tool: turns the printout templates kept as HTML in the repository
// into the RVF files the program installs.
//   make-report-templates <output folder> <template.html>...
// Each file.html becomes file.rvf. The document is loaded and saved twice so
// the installed file is exactly what the program writes when it saves it.

#include "report/URVDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: make-report-templates <output folder> <template.html>...\n");
        return 2;
    }
    for (qsizetype i = 2; i < args.size(); ++i) {
        QFile in(args[i]);
        if (!in.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(args[i]));
            return 1;
        }
        QTextDocument doc;
        PrepareReportDocument(doc);
        doc.setHtml(QString::fromUtf8(in.readAll()));
        QTextDocument again;
        LoadRVF(again, SaveRVF(doc));
        const QByteArray rvf = SaveRVF(again);
        QFile out(args[1] + u'/' + QFileInfo(args[i]).completeBaseName() + QStringLiteral(".rvf"));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(rvf) != rvf.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
            return 1;
        }
    }
    return 0;
}
