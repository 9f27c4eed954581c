#pragma once

#include <QStandardPaths>
#include <QString>

// The program's four places on disk. Every folder returned ends with the
// native separator.

// The user's own temporary working folder (service file, column layouts),
// optionally with a subfolder; created on every call. On Unix it is
// $XDG_RUNTIME_DIR/KXTempDir/ or, without a runtime folder,
// <temp>/KXTempDir-<uid>/, private to the user (0700). A folder of that name
// that belongs to someone else is never used: EInOutError is thrown.
QString GetTempWorkDir(const QString &subfolder = {});

// Folder of the executable file.
QString GetProgramDir();

// Master copies of the data files: FindInstallDir(GetProgramDir()).
QString GetInstallDir();

// The install folder for a program folder: "install/Zelkan001/" beside the
// executable when it is there (build tree, a copied program folder), else the
// installed data folder "share/kalkulation/" found relative to the executable
// ("bin/../share/kalkulation/"), so a package unpacked anywhere finds its own.
// When neither exists, the folder beside the executable, so a missing master
// copy is reported there.
QString FindInstallDir(const QString &programDir);

// The data folder below the host's data folder: IncludeBackslash(dbPath) +
// "Zelkan001/". An empty dbPath gives the relative "Zelkan001/".
QString GetDataDir(const QString &dbPath);

// Whether dbPath names a data folder the program may keep its data under:
// one that gives an absolute data folder. An empty or relative answer of the
// host would put the data wherever the program was started.
bool HasDataFolder(const QString &dbPath);

// The calculation files: data folder + "files/".
QString GetCalcFilesDir(const QString &dbPath);

// Shared client root: documents folder + "KX-ClientRoot/default/"; created on
// every call.
QString GetClientRootDir();

// A system folder with a trailing separator. No such folder throws
// EInOutError with "Systemfehler:" and a line break before the reason.
QString GetSpecialFolder(QStandardPaths::StandardLocation location);

// Full path of a data file in the data folder; when it is missing there it is
// copied from the install folder first (installDir empty: GetInstallDir()).
// A missing master copy throws EFOpenError; without a data folder
// (HasDataFolder false) EFOpenError is thrown and nothing is copied.
QString ProvideDataFile(const QString &dbPath, const QString &name, const QString &installDir = {});
