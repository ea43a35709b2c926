/*
 * Carries the network settings between the installation's settings file, the page's text fields
 * and a connection test. load parses the file into the fields and keeps the parsed settings in
 * loaded_; to_settings lays the fields over that copy and checks the result. save and test both go
 * through to_settings, so neither goes on with fields it rejects.
 */
#include "setup/network_page.h"

#include <charconv>

namespace orvexa {

namespace {

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

// The whole text must be a decimal number from 1 to 65535; otherwise port is left untouched.
// from_chars skips no blanks, so "104" passes while " 104", "104x", "70000" and an empty text
// fail.
bool port_of(const std::string& text, int& port) {
  int n = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc{} || p != text.data() + text.size() || n < 1 || n > 65535) return false;
  port = n;
  return true;
}

}  // namespace

std::string NetworkPage::load(const std::string& inst_dir) {
  net::ParsedSettings parsed;
  std::string err;
  // No text and an empty err means the file is missing: the defaults in parsed stand and nothing
  // is reported.
  if (auto text = files_.read_if_present(settings_path(inst_dir), &err)) parsed = net::parse_settings(*text);
  else if (!err.empty()) parsed.problems.insert(parsed.problems.begin(), err + " The defaults are shown.");
  const net::NetworkSettings& s = parsed.settings;
  loaded_ = s;
  fields = {s.our_ae,
            s.station_name,
            s.modality,
            s.pacs.ae_title,
            s.pacs.host,
            std::to_string(s.pacs.port),
            s.worklist.ae_title,
            s.worklist.host,
            std::to_string(s.worklist.port),
            s.tls.enabled,
            s.tls.certificate,
            s.tls.private_key,
            s.tls.trusted,
            s.institution,
            s.review_before_sending};
  return join(parsed.problems);
}

bool NetworkPage::to_settings(net::NetworkSettings& s, std::string& why) const {
  s = loaded_;
  std::vector<std::string> problems;
  s.our_ae = fields.our_ae;
  s.station_name = fields.station_name;
  s.institution = fields.institution;
  s.modality = fields.modality;
  s.pacs = {fields.pacs_ae, fields.pacs_host, s.pacs.port};
  s.worklist = {fields.wl_ae, fields.wl_host, s.worklist.port};
  // The port text counts only when a host is given. Without a host, or with a bad text, the loaded
  // port stays in s, and that is the port net::problems sees.
  if (!fields.pacs_host.empty() && !port_of(fields.pacs_port, s.pacs.port))
    problems.push_back("PACS port: a number from 1 to 65535");
  if (!fields.wl_host.empty() && !port_of(fields.wl_port, s.worklist.port))
    problems.push_back("worklist port: a number from 1 to 65535");
  s.tls = {fields.tls, fields.certificate, fields.private_key, fields.trusted};
  s.review_before_sending = fields.review_before_sending;
  for (auto& p : net::problems(s)) problems.push_back(std::move(p));
  why = join(problems);
  return problems.empty();
}

std::string NetworkPage::save(const std::string& inst_dir) {
  net::NetworkSettings s;
  std::string why;
  if (!to_settings(s, why)) return "The network settings are not saved:\n" + why;
  if (auto st = files_.write_atomic(settings_path(inst_dir), net::format_settings(s)); !st) return st.text;
  // Set only after the write succeeded, so a failed save leaves the earlier settings as the base
  // for the next to_settings.
  loaded_ = s;
  return {};
}

net::Outcome NetworkPage::test(bool worklist) const {
  net::NetworkSettings s;
  std::string why;
  if (!to_settings(s, why)) return {net::Fault::local, "The settings cannot be used:\n" + why};
  const net::Peer& p = worklist ? s.worklist : s.pacs;
  if (!p.configured()) return {net::Fault::local, worklist ? "No worklist host is set" : "No PACS host is set"};
  return net::echo(worklist ? net::worklist_endpoint(s) : net::pacs_endpoint(s));
}

}  // namespace orvexa
