// libFuzzer target for the RTF reader: any bytes load into a document or give
// EKXError, and what was loaded is written as RTF that loads again.
#include "report/URTF.h"
#include "text/UErrors.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>
#include <cstdlib>

namespace {
// Kept to the end of the process: destroying them in exit handlers, after
// Qt's own statics are gone, crashes.
QGuiApplication *app = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray rtf(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QTextDocument doc;
    try {
        LoadRTF(doc, rtf);
    } catch (const EKXError &) {
        return 0;
    }
    const QByteArray again = SaveRTF(doc);
    QTextDocument copy;
    try {
        LoadRTF(copy, again);
    } catch (const EKXError &) {
        std::abort(); // our own output must read
    }
    return 0;
}
