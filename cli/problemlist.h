#pragma once
// How updater-cli lists the problems of a script and its files, for --check and after a run
// refused before its first command: one "FILE:LINE: text" line per problem ("FILE: text" for a
// file as a whole), at most a few per file and a line for those left out.

#include <cstdio>
#include <vector>

#include "check/scriptcheck.h"

void PrintProblems(const std::vector<ScriptProblem>& problems, std::FILE* out);
