#pragma once

#include <QStringList>

// One function per group of subcommands; args excludes the program name and
// the subcommand word. Each returns the process exit code.
int RunJsonCommand(const QStringList &args);     // json FILE
int RunKeyCommand(const QStringList &args);      // key TEXT...
int RunStemCommand(const QStringList &args);     // stem (words on standard input)
int RunRowKeyCommand(const QStringList &args);   // rowkey POSITION DESCRIPTION
int RunMemoryCommand(const QStringList &args);   // memory --data DBPATH list|find|export|import|copy-to
int RunPrintCommand(const QStringList &args);    // print --order ORDER.json --data DATAFOLDER [--out FILE.pdf]
// gaeb order TENDER [--out FILE] | gaeb bid TENDER --data DATAFOLDER [--auto] [--out FILE]
int RunGaebCommand(const QStringList &args);
