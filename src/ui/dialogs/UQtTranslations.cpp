/*
 * Tries two folders in turn and installs the first Qt catalogue that can be both loaded and
 * installed.
 */
#include "ui/dialogs/UQtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

QTranslator *LoadQtTranslations(const QLocale &locale)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    const QStringList folders = {
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
    };
    // The unique_ptr deletes the translator when neither folder serves; release() leaves an
    // installed one to its parent, the application.
    auto translator = std::make_unique<QTranslator>(app);
    for (const QString &folder : folders) {
        if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)
            && QCoreApplication::installTranslator(translator.get()))
            return translator.release();
    }
    return nullptr;
}
