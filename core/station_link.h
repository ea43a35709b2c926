#pragma once
// What the setup window asks of the station window: the user's settings, the
// operator's session and the station routines a saved setting or a rebuild must run. The setup
// window sees this and the chart tables, never the station window's class.

#include <string>
#include <vector>

#include "core/state.h"
#include "platform/edition.h"

namespace orvexa {

class StationLink {
 public:
  virtual Edition edition() const = 0;
  virtual StationSettings& settings() = 0;
  virtual Session& session() = 0;
  // The users listed on the station window.
  virtual const std::vector<std::string>& users() const = 0;
  virtual std::string settings_path() const = 0;
  // Puts the camera module files of the current capture device in place.
  virtual void nikon_fset() = 0;
  // Reads the settings file again and reconfigures the station window.
  virtual bool global_set() = 0;
  virtual void FormActivate() = 0;
  // Switches the station to the selected user again (tables, lists, technique).
  virtual void dir_set(bool with_technique) = 0;
  // The species and region selected on the station window.
  virtual std::string selected_species() const = 0;
  virtual std::string selected_region() const = 0;
  // The chart was edited: the station lists its species and regions again,
  // keeping its selection where it still exists, and picks the technique.
  virtual void chart_changed() = 0;

 protected:
  ~StationLink() = default;
};

}  // namespace orvexa
