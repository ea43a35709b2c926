#pragma once
// The setup window's "Network" page: the practice's PACS and worklist, our
// AE title and TLS, kept in "network.ini" of the installation folder (the
// user settings file keeps its own layout), and "Test connection" (C-ECHO)
// saying plainly what failed.

#include <string>

#include "net/dicom.h"
#include "net/settings.h"
#include "platform/files.h"

namespace orvexa {

class NetworkPage {
 public:
  explicit NetworkPage(const Files& files) : files_(files) {}

  // What the page's fields hold, as typed.
  struct Fields {
    std::string our_ae, station_name, modality;
    std::string pacs_ae, pacs_host, pacs_port;
    std::string wl_ae, wl_host, wl_port;
    bool tls = false;
    std::string certificate, private_key, trusted;
    std::string institution;
    // Only results the operator accepted go to the PACS.
    bool review_before_sending = false;
  };
  Fields fields;

  std::string settings_path(const std::string& inst_dir) const { return inst_dir + "\\" + net::kSettingsFile; }
  // Fills the fields from the installation's file, or the defaults when it
  // is missing. Returns what could not be taken from it (one line each).
  std::string load(const std::string& inst_dir);
  // Writes the fields (whole or not at all). Returns the reason nothing was
  // written, or empty on success.
  std::string save(const std::string& inst_dir);
  // C-ECHO to the PACS or the worklist as the fields name them; the text
  // says what answered or what failed.
  net::Outcome test(bool worklist) const;

  // The fields as settings, or the reasons they are not usable.
  bool to_settings(net::NetworkSettings& out, std::string& why) const;

 private:
  const Files& files_;
  net::NetworkSettings loaded_;  // timeouts and what the page does not show
};

}  // namespace orvexa
