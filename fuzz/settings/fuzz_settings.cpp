// libFuzzer target for the settings-file reader: any "UserMode.INI" content
// reads as a value or the default, and a write-back keeps the file readable.
#include "files/uUserMode.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> folder;

const char *const kKeys[] = {"Left", "Top", "Width", "Height", "State", "LastExportDir", "SymbolFont", "mode", ""};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    folder = std::make_unique<QTemporaryDir>();
    return folder->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString dir = folder->path();
    QFile file(UserModeFilePath(dir));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    file.close();

    for (const char *key : kKeys) {
        const QString k = QString::fromLatin1(key);
        (void)ReadUserModeText(k, QStringLiteral("fallback"), dir);
        (void)ReadUserModeInt(k, -7, dir);
    }
    // A write into whatever is there, then the value reads back as written.
    const QString value = QStringLiteral("a \"quoted\" ; value");
    WriteUserModeText(QStringLiteral("LastExportDir"), value, dir);
    if (QFile::exists(UserModeFilePath(dir)) &&
        ReadUserModeText(QStringLiteral("LastExportDir"), QString(), dir) != value)
        std::abort();
    (void)ReadUserModeInt(QStringLiteral("Width"), 3, dir, true);
    return 0;
}
