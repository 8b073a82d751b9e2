/*
 * Builds the title from the program's name and the device identifier text, adding the update's
 * description only when it is non-empty.
 */
#include "app/windowtitle.h"

#include "hex/hex.h"

std::string DeviceIdText(uint32_t id) {
  if (id == 0) return "(Device Id Unknown)";
  return "(Device Id : " + WordToHex(static_cast<int>(id)) + ")";
}

std::string WindowTitle(uint32_t id, const std::string& update) {
  const std::string title = std::string(kProgramName) + "  " + DeviceIdText(id);
  return update.empty() ? title : title + "  \u2014  " + update;
}
