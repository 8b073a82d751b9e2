#pragma once
// updater-cli --serve [ADDR:]PORT: the station page (stationpage.h) alone, a supervisor's view of
// the run history until Ctrl-C, or beside a station's run (--ports ... [--loop]), with each
// port's live state. It says where the page is on standard error ("updater-cli: the station page
// is at http://127.0.0.1:8080/") before the first port starts.

#include "cli/clioptions.h"

// Gives the exit status: the station's, or 0 for the page alone ended by a signal; 1 when the
// page cannot listen or its token cannot be read (then no port is opened).
int ServePage(const CliOptions& options);
