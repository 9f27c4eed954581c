#include "app/ULiveImportFrm.h"
#include "memory/UDBBind.h"
#include "ui/dialogs/UQtTranslations.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kalkulation"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kalkulation"));
    LoadQtTranslations();

    // The data module lives before and after the main window.
    TDBBind dataModule;
    DBBind = &dataModule;
    int result = 0;
    {
        TLiveImportFrm window;
        window.show();
        result = app.exec();
    }
    DBBind = nullptr;
    return result;
}
