#pragma once
// updater-cli's exit statuses (its --help lists them).

constexpr int kExitCompleted = 0;
constexpr int kExitError = 1;  // the run failed; with --check: problems found
constexpr int kExitTimeout = 3;
constexpr int kExitHangUp = 129;       // SIGHUP: the terminal closed, or the station ended
constexpr int kExitInterrupted = 130;  // SIGINT, as shells report it: 128 + the signal
constexpr int kExitTerminated = 143;   // SIGTERM
