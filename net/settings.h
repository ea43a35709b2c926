#pragma once
// The practice's DICOM peers: where results are sent (the PACS) and where
// the day's scheduled procedures are asked for (the worklist). Kept in a
// file of their own ("network.ini" in the installation folder) so the user
// settings file keeps the layout every installation relies on.

#include <string>
#include <string_view>
#include <vector>

namespace orvexa::net {

inline constexpr const char* kSettingsFile = "network.ini";

struct Peer {
  std::string ae_title;  // the peer's AE title
  std::string host;      // name or address; empty: no such peer
  int port = 104;
  bool configured() const { return !host.empty(); }
};

struct Tls {
  bool enabled = false;
  std::string certificate;  // our certificate (PEM), with
  std::string private_key;  // its key (PEM, unencrypted)
  std::string trusted;      // the peers' certificate or CA (PEM file); required with TLS
};

struct Timeouts {
  int connect_s = 10;  // TCP connection
  int acse_s = 30;     // association answer
  int dimse_s = 60;    // each message's answer
  int worklist_s = 60; // a worklist query from its start to its last answer
};

struct NetworkSettings {
  std::string our_ae = "ORVEXA";
  std::string station_name;  // Scheduled Station Name asked for; empty: not part of the query
  // The practice as the results name it (Institution Name); written to the
  // file only when set, so files without it keep their layout.
  std::string institution;
  std::string modality = "DX";
  Peer pacs;
  // The export no longer queues a result: the station queues it once the
  // operator accepted it. Written only when set, so files keep their layout.
  bool review_before_sending = false;
  Peer worklist;
  Tls tls;
  Timeouts timeouts;
};

struct ParsedSettings {
  NetworkSettings settings;
  // One line per value that could not be taken (the default stays).
  std::vector<std::string> problems;
};

// "[section]" then "key=value" lines; unknown sections and keys are passed
// over, blanks around values dropped.
ParsedSettings parse_settings(std::string_view text);
std::string format_settings(const NetworkSettings& s);

// Why a text cannot be an AE title (empty text when it can): 1 to 16
// characters of printable ASCII, no backslash, not only blanks.
std::string ae_title_problem(std::string_view ae);
// Every reason the settings cannot be used as they are, one line each.
std::vector<std::string> problems(const NetworkSettings& s);

}  // namespace orvexa::net
