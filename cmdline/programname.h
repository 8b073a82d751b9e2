#pragma once
// The program's name: the window's title and About box, the run record and the wire trace
// begin with it.

inline constexpr const char* kProgramName = "Corvane Velmora Updater";
