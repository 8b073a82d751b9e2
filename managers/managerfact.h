#pragma once
// What a manager has learnt about the device, as a value: the owner keeps an account of the
// device from these, never from the status log's wording, which is for the operator alone.
// Each fact comes once the device has confirmed it (its answer taken), never when a command
// merely went out.

#include <cstdint>
#include <string>
#include <utility>

// The component a step belongs to, as the device's commands name it: '0'..'3' the keyboard
// controller's banks, '4' and '5' the PROMs, any other character of a "V" or "T" line as it was
// sent; plus the two below.
constexpr char kBootComponent = 'B';  // the extended boot area ("PB")
constexpr char kNoComponent = '\0';   // the general version ("UV"), which belongs to none

// How far a component got, in the order an update takes it there.
enum class ComponentStep : uint8_t {
  WriteAsked,      // the command that erases or programs it went out: the device may act on it
  WriteRefused,    // the device answered "I" to that command: it did nothing
  EraseBegun,      // the device accepted the command word and erases (or starts programming)
  Erased,          // the device confirmed the erase; nothing is written yet
  UploadBegun,     // the first HEX line of its contents went out (a PROM is changed from the
                   // command on)
  UploadDone,      // every line (every effect-file record) acknowledged
  Verified,        // the checksum record (the effect file's end record) accepted
  VersionRead,     // "T": the device answered the version, in `text`
  VersionWritten,  // "V", "UV": the device accepted the version `text`
};

struct ManagerFact {
  enum class Kind : uint8_t {
    DeviceAnswered,      // the boot loader answered the call: a device is on the line
    DeviceIdentified,    // `text` the identifier, `bootChecksum`, both as the log shows them
    KeyboardIdentified,  // `text` the keyboard controller's identification number
    PromsIdentified,     // `text` the PROM identifiers, as the log shows them (reversed)
    ComponentReached,    // `component` reached `step`
  };
  Kind kind = Kind::DeviceAnswered;
  std::string text;
  std::string bootChecksum;
  char component = kNoComponent;
  ComponentStep step = ComponentStep::EraseBegun;

  static ManagerFact Of(Kind kind, std::string text = {}) {
    ManagerFact fact;
    fact.kind = kind;
    fact.text = std::move(text);
    return fact;
  }
  static ManagerFact Identified(std::string id, std::string bootChecksum) {
    ManagerFact fact = Of(Kind::DeviceIdentified, std::move(id));
    fact.bootChecksum = std::move(bootChecksum);
    return fact;
  }
  static ManagerFact Reached(char component, ComponentStep step, std::string text = {}) {
    ManagerFact fact = Of(Kind::ComponentReached, std::move(text));
    fact.component = component;
    fact.step = step;
    return fact;
  }
};
