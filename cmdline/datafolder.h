#pragma once
// The data folder of a run: where it looks up the default "script.ini" and every HEX and SVF file
// a script names. The program's own folder unless the operator names another with --folder;
// "readid.ini" is looked up in the working directory either way.

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <string>

#include "cmdline/expected.h"

// What the --help of updater and updater-cli says of it.
inline constexpr const char* kDataFolderHelp =
    "  SCRIPT defaults to script.ini in the data folder: the folder --folder names, or\n"
    "  else the program's own folder. The HEX and SVF files a script names are looked up\n"
    "  in the data folder too; readid.ini (the window's Read Id button, --read-id of\n"
    "  updater-cli) in the working directory.\n";

// --folder DIR, as updater and updater-cli take it.
QCommandLineOption FolderOption();

// The folder --folder names, absolute (a relative DIR is taken against the working directory)
// and with its trailing separator; empty when --folder is not given. The problem when DIR is not
// a folder.
Expected<std::string> ReadFolderOption(const QCommandLineParser& parser);

// The folder of the running executable, with its trailing separator. Needs the
// QCoreApplication.
std::string ProgramFolder();
