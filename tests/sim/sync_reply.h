#pragma once
// What a simulated device with the default options answers to the call "19": its boot area's
// checksum and its identifier between dots.

#include <string>

namespace sim {

inline const std::string kSyncReply = ".6A1B0417.";

}  // namespace sim
