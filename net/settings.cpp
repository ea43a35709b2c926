/*
 * Turns ini-style text into NetworkSettings and back, and judges whether the outcome can be used.
 * parse_settings starts from the struct's defaults and overwrites a field for each line it
 * understands, collecting complaints instead of stopping; format_settings writes the same sections
 * and keys. Parsing rejects only bad numbers and switches, while AE titles, host names, modality
 * and missing TLS entries are judged by problems, so a caller needs both lists. No file is opened
 * here, not even to see that a certificate exists.
 */
#include "net/settings.h"

#include <charconv>

namespace orvexa::net {

namespace {

// The result is a view into the caller's text and lives only as long as that text does.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Changes only A to Z, whatever the locale; bytes of UTF-8 sequences pass through untouched.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The number must fill all of `v` and lie within lo..hi: "104x" stops at the x and fails, as do an
// empty value and one too large for int. `out` is written only on success, which is what keeps a
// default in place after a bad line.
bool parse_int(std::string_view v, int lo, int hi, int& out) {
  int n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc{} || p != v.data() + v.size() || n < lo || n > hi) return false;
  out = n;
  return true;
}

// An empty value counts as off, so "enabled=" is accepted; an unknown word leaves `out` as it was.
bool parse_bool(std::string_view v, bool& out) {
  const std::string l = lower(v);
  if (l == "1" || l == "yes" || l == "true" || l == "on") return out = true, true;
  if (l == "0" || l == "no" || l == "false" || l == "off" || l.empty()) return out = false, true;
  return false;
}

}  // namespace

std::string ae_title_problem(std::string_view ae) {
  if (trim(ae).empty()) return "an AE title cannot be empty";
  // The length is that of the text as given: blanks around the title count here, though the check
  // above ignores them.
  if (ae.size() > 16) return "an AE title has at most 16 characters";
  for (unsigned char c : ae)
    if (c < 0x20 || c > 0x7e || c == '\\') return "an AE title holds only printable ASCII characters, no backslash";
  return {};
}

// A section holds until the next header, and when a key comes twice the later value wins.
ParsedSettings parse_settings(std::string_view text) {
  ParsedSettings out;
  NetworkSettings& s = out.settings;
  std::string section;
  int line_no = 0;
  while (!text.empty()) {
    const auto end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_no;
    line = trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      // For "[ PACS ]" the bracket is found at 7, so 6 characters from position 1 are taken and
      // become "pacs". Without a closing bracket the rest of the line is the name.
      section = lower(trim(line.substr(1, line.find(']') == std::string_view::npos ? line.size() - 1
                                                                                      : line.find(']') - 1)));
      continue;
    }
    // The first "=" divides the line, so a value may itself contain one.
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
      out.problems.push_back("line " + std::to_string(line_no) + ": no \"key=value\"");
      continue;
    }
    const std::string key = lower(trim(line.substr(0, eq)));
    const std::string_view value = trim(line.substr(eq + 1));
    const std::string where = "[" + section + "] " + key;
    bool ok = true;
    // Shared by [pacs] and [worklist]. A key it does not know leaves `ok` true and is therefore
    // passed over without a complaint.
    auto peer = [&](Peer& p) {
      if (key == "ae_title") p.ae_title = value;
      else if (key == "host") p.host = value;
      else if (key == "port") ok = parse_int(value, 1, 65535, p.port);
    };
    if (section == "station") {
      if (key == "ae_title") s.our_ae = value;
      else if (key == "station_name") s.station_name = value;
      else if (key == "institution") s.institution = value;
      else if (key == "modality") s.modality = value;
    } else if (section == "pacs") {
      if (key == "review_before_sending") ok = parse_bool(value, s.review_before_sending);
      else peer(s.pacs);
    } else if (section == "worklist") {
      peer(s.worklist);
    } else if (section == "tls") {
      if (key == "enabled") ok = parse_bool(value, s.tls.enabled);
      else if (key == "certificate") s.tls.certificate = value;
      else if (key == "private_key") s.tls.private_key = value;
      else if (key == "trusted") s.tls.trusted = value;
    } else if (section == "timeouts") {
      if (key == "connect") ok = parse_int(value, 1, 3600, s.timeouts.connect_s);
      else if (key == "association") ok = parse_int(value, 1, 3600, s.timeouts.acse_s);
      else if (key == "message") ok = parse_int(value, 1, 3600, s.timeouts.dimse_s);
      else if (key == "worklist") ok = parse_int(value, 1, 3600, s.timeouts.worklist_s);
    }
    // For port=70000 under [pacs] this gives: [pacs] port: "70000" is not a value it takes.
    if (!ok) out.problems.push_back(where + ": \"" + std::string(value) + "\" is not a value it takes");
  }
  return out;
}

std::string format_settings(const NetworkSettings& s) {
  auto peer = [](const char* name, const Peer& p) {
    return std::string("[") + name + "]\r\nae_title=" + p.ae_title + "\r\nhost=" + p.host +
           "\r\nport=" + std::to_string(p.port) + "\r\n";
  };
  std::string pacs = peer("pacs", s.pacs);
  // Has to follow the PACS's own lines directly: the key belongs to [pacs], and after the next
  // header it would be read as part of [worklist].
  if (s.review_before_sending) pacs += "review_before_sending=yes\r\n";
  return "[station]\r\nae_title=" + s.our_ae + "\r\nstation_name=" + s.station_name +
         (s.institution.empty() ? std::string() : "\r\ninstitution=" + s.institution) + "\r\nmodality=" + s.modality +
         "\r\n" + pacs + peer("worklist", s.worklist) + "[tls]\r\nenabled=" +
         (s.tls.enabled ? "1" : "0") + "\r\ncertificate=" + s.tls.certificate + "\r\nprivate_key=" +
         s.tls.private_key + "\r\ntrusted=" + s.tls.trusted + "\r\n[timeouts]\r\nconnect=" +
         std::to_string(s.timeouts.connect_s) + "\r\nassociation=" + std::to_string(s.timeouts.acse_s) +
         "\r\nmessage=" + std::to_string(s.timeouts.dimse_s) + "\r\nworklist=" +
         std::to_string(s.timeouts.worklist_s) + "\r\n";
}

std::vector<std::string> problems(const NetworkSettings& s) {
  std::vector<std::string> out;
  if (auto p = ae_title_problem(s.our_ae); !p.empty()) out.push_back("our AE title: " + p);
  auto peer = [&](const char* name, const Peer& p) {
    // A peer without a host is not in use, so its AE title may stay empty.
    if (!p.configured()) return;
    if (auto why = ae_title_problem(p.ae_title); !why.empty()) out.push_back(std::string(name) + " AE title: " + why);
    for (unsigned char c : p.host)
      if (c <= 0x20 || c > 0x7e) {
        // One line per host is enough, however many characters are wrong.
        out.push_back(std::string(name) + " host: blanks and control characters cannot be part of a host name");
        break;
      }
  };
  peer("PACS", s.pacs);
  peer("worklist", s.worklist);
  if (s.modality.empty() || s.modality.size() > 16) out.push_back("modality: 1 to 16 characters");
  if (s.tls.enabled && (s.tls.certificate.empty() || s.tls.private_key.empty() || s.tls.trusted.empty()))
    out.push_back("TLS needs our certificate, its private key and the peers' trusted certificate");
  return out;
}

}  // namespace orvexa::net
