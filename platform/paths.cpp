/*
 * Builds host paths below one root folder from station paths, and device paths from port numbers.
 * host() first reduces the text to a plain list of components, then walks down from the drive
 * folder and swaps each component for the spelling found on disk. Nothing is created on the way,
 * so the path returned need not exist.
 */
#include "platform/paths.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/text.h"

namespace fs = std::filesystem;

namespace orvexa {

Paths::Paths(fs::path root) : root_(std::move(root)) {}

fs::path Paths::default_root() {
  const char* r = std::getenv("ORVEXA_ROOT");
  if (r && *r) return fs::path(r);
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".local/share/orvexa";
}

fs::path Paths::drive_folder(char letter) const {
  char l = (letter >= 'A' && letter <= 'Z') ? static_cast<char>(letter - 'A' + 'a') : letter;
  return root_ / (std::string("drive_") + l);
}

namespace {

// The entry of `dir` that a component names, or empty when none does.
std::string match_component(const fs::path& dir, const std::string& comp) {
  std::error_code ec;
  if (fs::exists(dir / comp, ec)) return comp;  // exact case
  std::string best;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Directory order is unspecified, so the smallest name is kept: with "README" and "Readme"
    // present, "readme" gives "README".
    if (iequals(name, comp) && (best.empty() || name < best)) best = name;
  }
  return best;
}

}  // namespace

fs::path Paths::host(std::string_view p) const {
  char drive = 'c';
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
    drive = p[0];
    p.remove_prefix(2);
  }
  std::vector<std::string> comps;
  size_t start = 0;
  // Runs one past the end so that the last component is flushed too. "\a\\b\..\c" leaves a and c.
  for (size_t i = 0; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '\\' || p[i] == '/') {
      std::string c(p.substr(start, i - start));
      start = i + 1;
      if (c.empty() || c == ".") continue;
      if (c == "..") {
        if (!comps.empty()) comps.pop_back();
        continue;
      }
      comps.push_back(std::move(c));
    }
  }
  fs::path out = drive_folder(drive);
  bool matching = true;
  for (const auto& c : comps) {
    if (matching) {
      std::string m = match_component(out, c);
      if (m.empty()) {
        // Nothing below a missing entry can exist, so the remaining components are appended
        // without searching.
        matching = false;
        out /= c;
      } else {
        out /= m;
      }
    } else {
      out /= c;
    }
  }
  return out;
}

fs::path Paths::serial_device(int port) const {
  fs::path link = root_ / "dosdevices" / ("com" + std::to_string(port));
  std::error_code ec;
  if (fs::is_symlink(link, ec)) {
    fs::path target = fs::read_symlink(link, ec);
    // A relative target counts from the dosdevices folder that holds the link, not from the
    // working directory.
    if (!ec) return target.is_absolute() ? target : link.parent_path() / target;
  }
  if (fs::exists(link, ec)) return link;
  // Port 1 gives /dev/ttyS0; zero and negative ports give it too.
  return fs::path("/dev/ttyS" + std::to_string(port > 0 ? port - 1 : 0));
}

}  // namespace orvexa
