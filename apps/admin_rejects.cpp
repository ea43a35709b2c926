/*
 * Runs two commands over the exposure log: one turns a range of days into a reject report, as PDF
 * or CSV, the other learns a user's exposure targets and can write them back. Both check their
 * arguments first and then read the log, either the one named or the installation's own, with
 * malformed lines reported and left out. The CSV goes through a synced temporary file; the PDF is
 * first laid out as pages of text bands and bars, and needs a Qt application for its fonts. Bad
 * usage gives 2, a failure in the work 1.
 */
#include "admin_rejects.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "core/user_names.h"
#include "platform/text.h"
#include "records/exposure_log.h"
#include "setup/tech_chart.h"
#include "station/installation.h"
#include "station/scripts.h"
#include "ui/report_painter.h"

namespace fs = std::filesystem;

namespace orvexa::admin {

namespace {

// A log of some years of a busy practice is a few megabytes; past this it is
// not a log.
constexpr std::size_t kLogLimit = std::size_t{256} << 20;

// The log named, or the installation's own; none (told) when it cannot be read.
std::optional<records::ExposureLog> read_log(const Files& files, Edition e, const std::string& named) {
  fs::path path = named;
  if (named.empty()) {
    const std::string inst = installation_folder(files, e);
    if (!files.folder_exists(inst)) {
      std::cerr << "orvexa-admin: no installation in " << files.paths().host(inst).string()
                << ": make one with \"orvexa-admin init\", or name the log with --log\n";
      return std::nullopt;
    }
    path = files.paths().host(inst + "\\" + records::kExposureLogFile);
  }
  std::string err;
  const auto text = read_text_file(path, path.string(), &err, nullptr, kLogLimit);
  if (!text) {
    std::cerr << "orvexa-admin: " << err << '\n';
    return std::nullopt;
  }
  records::ExposureLog log = records::parse_exposure_log(*text);
  for (const auto& m : log.malformed)
    std::cerr << "orvexa-admin: " << path.string() << ": line " << m.line << " is no exposure (" << m.why
              << "); left out\n";
  if (!log.malformed.empty())
    std::cerr << "orvexa-admin: " << log.malformed.size() << " malformed line(s) left out\n";
  return log;
}

// `content` at the host path `target`, through a temporary beside it that
// is synced and renamed into place: a failure leaves no half file, and the
// file that was there stays.
bool write_whole(const fs::path& target, const std::string& content) {
  // A bare name such as out.csv has an empty parent and means the current folder. The temporary
  // has to be in the target's own folder, because rename cannot cross file systems.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const fs::path temp = folder / (std::string(kTemporaryPrefix) + target.filename().string() + "." +
                                  std::to_string(::getpid()) + kTemporarySuffix);
  // O_EXCL makes the open fail rather than truncate a file that already has this name; the process
  // number keeps simultaneous runs apart.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::cerr << "orvexa-admin: " << target.string() << " could not be written: " << std::strerror(errno) << '\n';
    return false;
  }
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const int saved = done == content.size() ? 0 : errno;
  // The order matters: the data is synced and the descriptor closed without error before the
  // rename makes the new file visible under its name. The first call that fails stops the chain,
  // and the old file stays.
  const bool ok = done == content.size() && ::fsync(fd) == 0 && ::close(fd) == 0 &&
                  ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    // Taken before the unlink below, which may overwrite errno.
    const int why = saved ? saved : errno;
    ::unlink(temp.c_str());
    std::cerr << "orvexa-admin: " << target.string() << " could not be written: " << std::strerror(why) << '\n';
  }
  return ok;
}

// The report's pages: its tables as the chart report sets its lines, and a
// bar plot under the tables a practice reads as pictures.
class Sheet {
 public:
  static constexpr int kRow = 16;
  // Column 0 starts at the margin, column 1 at margin + 170, column 2 at margin + 280; bars start
  // where column 1 does.
  static constexpr int kFirstColumn = 170, kColumn = 110;
  static constexpr int kBarLeft = report::kMargin + kFirstColumn, kBarWidth = 400, kBarHeight = 10;

  // There is at least one page from here on, which page() and line() rely on.
  Sheet() { new_page(); }

  void title(const std::string& text, int points, int height) {
    room(height);
    line({{report::kMargin, text, points, true}}, height);
  }
  void table(const records::ReportTable& t) {
    // Asks for 64 units, while title, column heads and first row take 22 + 16 + 16 = 54, so these
    // three stay on one page. Later rows may go over to a new page, and the heads are not repeated
    // there.
    room(kRow * 4);  // a title alone never ends a page
    title(t.title, 11, kRow + 6);
    cells(t.columns, true);
    for (const auto& r : t.rows) cells(r, false);
    y_ += kRow / 2;
  }
  // Bars in `shades`, their lengths shares of kBarWidth, after `label`; the
  // figure at the end of the row.
  void bars(const std::string& label, const std::vector<std::pair<double, int>>& shades, const std::string& figure) {
    room(kRow);
    // Each bar begins where the one before ended: shares 0.5 and 0.25 give 200 units and then 100
    // right after them. A share that rounds to no width draws no box, but label and figure are
    // still printed.
    int left = kBarLeft;
    for (const auto& [share, gray] : shades) {
      const int width = static_cast<int>(std::lround(std::clamp(share, 0.0, 1.0) * kBarWidth));
      if (width > 0) boxes_.push_back({page(), left, y_ + (kRow - kBarHeight) / 2, width, kBarHeight, gray});
      left += width;
    }
    // Comes last, because line() moves y_ down and the boxes above must lie in the same row.
    line({{report::kMargin, label, 9, false}, {kBarLeft + kBarWidth + 8, figure, 9, false}}, kRow);
  }
  void gap() { y_ += kRow / 2; }

  const report::Layout& layout() const { return layout_; }
  const std::vector<ui::ReportBox>& boxes() const { return boxes_; }

 private:
  struct Cell {
    int left;
    std::string text;
    int points;
    bool bold;
  };
  int page() const { return static_cast<int>(layout_.pages.size()) - 1; }
  void new_page() {
    layout_.pages.emplace_back();
    y_ = report::kMargin;
  }
  // Starts a new page when `height` does not fit above the bottom margin. Callers ask before they
  // draw, since line() itself checks nothing.
  void room(int height) {
    if (y_ + height > report::kPageHeight - report::kMargin) new_page();
  }
  void line(const std::vector<Cell>& cells, int height) {
    report::Band band;
    band.top = y_;
    band.height = height;
    for (const Cell& c : cells) band.items.push_back({c.left, y_, c.text, c.points, c.bold});
    layout_.pages.back().bands.push_back(std::move(band));
    y_ += height;
  }
  void cells(const std::vector<std::string>& row, bool bold) {
    room(kRow);
    std::vector<Cell> c;
    for (std::size_t i = 0; i < row.size(); ++i)
      c.push_back({report::kMargin + (i == 0 ? 0 : kFirstColumn + static_cast<int>(i - 1) * kColumn), row[i], 9, bold});
    line(c, kRow);
  }

  report::Layout layout_;
  std::vector<ui::ReportBox> boxes_;
  // Top of the next free row on the last page.
  int y_ = 0;
};

// With nothing to divide by, the share is 0; a NaN would pass through the clamp in bars() and give
// no usable width.
double share(std::size_t part, std::size_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

Sheet report_sheet(const records::RejectAnalysis& a, const std::vector<records::ReportTable>& tables) {
  Sheet s;
  s.title("Reject analysis", 16, 30);
  s.title(a.from + " to " + a.to, 11, Sheet::kRow + 10);
  for (const records::ReportTable& t : tables) {
    s.table(t);
    // The plots are tied to the tables by title, so these strings must match what
    // records::report_tables gives; a title that differs leaves its plot out without a message.
    if (t.title == "By reason") {
      // Bars by reason are scaled to the most frequent one: counts of 12 and 3 give 400 and 100
      // units. Bars by region show the rate itself, so 3 rejected of 12 decided is 100 units.
      std::size_t most = 0;
      for (const auto& [reason, n] : a.by_reason) most = std::max(most, n);
      s.title("Rejected images by reason", 10, Sheet::kRow + 4);
      for (const auto& [reason, n] : a.by_reason) s.bars(reason, {{share(n, most), 96}}, std::to_string(n));
      s.gap();
    } else if (t.title == "By region") {
      s.title("Reject rate by region", 10, Sheet::kRow + 4);
      for (const records::Tally& r : a.by_region)
        s.bars(r.key, {{share(r.rejected, r.decided()), 96}},
               r.decided() ? records::percent(r.rejected, r.decided()) + " %" : "no decided image");
      s.gap();
    } else if (t.title == "Deviation index by region" && !a.deviation.empty()) {
      s.title("Deviation index by region: within 1 (light), 1 to 3 (mid), beyond 3 (dark)", 10, Sheet::kRow + 4);
      // The three counts are laid end to end as separate groups: 6, 3 and 1 of 10 give 240, 120
      // and 40 units, the full 400.
      for (const records::DeviationSpread& d : a.deviation)
        s.bars(d.region,
               {{share(d.within_1, d.count), 200}, {share(d.within_3, d.count), 128}, {share(d.beyond_3, d.count), 40}},
               "median " + records::figure(d.median));
    }
  }
  return s;
}

int usage_rejects() {
  std::cerr << "usage: orvexa-admin rejects --from YYYY-MM-DD --to YYYY-MM-DD [--log FILE] OUT.pdf|OUT.csv\n";
  return 2;
}

int usage_targets() {
  std::cerr << "usage: orvexa-admin targets USER --learn [--min N] [--log FILE] [--write]\n";
  return 2;
}

}  // namespace

int rejects(const Files& files, Edition e, const std::vector<std::string>& args, int argc, char** argv) {
  std::string from, to, log_file, out;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--from" && has_value) from = args[++i];
    else if (a == "--to" && has_value) to = args[++i];
    else if (a == "--log" && has_value) log_file = args[++i];
    else if (out.empty() && !a.starts_with("--")) out = a;
    else return usage_rejects();
  }
  if (from.empty() || to.empty() || out.empty()) return usage_rejects();
  for (const std::string* d : {&from, &to})
    if (!records::is_day(*d)) {
      std::cerr << "orvexa-admin: \"" << *d << "\" is no day YYYY-MM-DD\n";
      return 2;
    }
  // Text order is calendar order in the form YYYY-MM-DD, so the strings are compared as they are;
  // the same day twice is a valid range.
  if (from > to) {
    std::cerr << "orvexa-admin: the range ends (" << to << ") before it begins (" << from << ")\n";
    return 2;
  }
  const bool pdf = iends_with(out, ".pdf");
  if (!pdf && !iends_with(out, ".csv")) {
    std::cerr << "orvexa-admin: the report is written as OUT.pdf or OUT.csv, not \"" << out << "\"\n";
    return 2;
  }
  const auto log = read_log(files, e, log_file);
  if (!log) return 1;
  const auto analysis = records::analyse_rejects(records::entries_between(log->entries, from, to), from, to);
  const auto tables = records::report_tables(analysis);
  if (!pdf) {
    if (!write_whole(out, records::report_csv(tables))) return 1;
    std::cout << out << '\n';
    return 0;
  }
  // Fonts need a GUI application; nothing is shown.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt picks its platform when the application is constructed, so the variable has to be set
  // before; the object must live until the PDF is written.
  QApplication app(argc, argv);
  const Sheet sheet = report_sheet(analysis, tables);
  if (const Status st = ui::write_report_pdf(sheet.layout(), out, "Reject analysis", sheet.boxes()); !st) {
    std::cerr << "orvexa-admin: " << st.text << '\n';
    return 1;
  }
  std::cout << out << ": " << sheet.layout().pages.size() << " page(s)\n";
  return 0;
}

int targets(const Files& files, Edition e, const std::vector<std::string>& args) {
  if (args.size() < 3) return usage_targets();
  const std::string& user = args[1];
  std::string log_file;
  bool learn = false, write = false;
  std::size_t min_count = 10;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--learn") learn = true;
    else if (a == "--write") write = true;
    else if (a == "--log" && i + 1 < args.size()) log_file = args[++i];
    else if (a == "--min" && i + 1 < args.size()) {
      const auto n = whole_number(args[++i]);
      if (!n || *n < 1) {
        std::cerr << "orvexa-admin: --min takes a whole number from 1, not \"" << args[i] << "\"\n";
        return 2;
      }
      min_count = static_cast<std::size_t>(*n);
    } else return usage_targets();
  }
  if (!learn) return usage_targets();
  // Checked before the name becomes part of a folder path.
  if (const std::string why = unfit_user_name(user); !why.empty()) {
    std::cerr << "orvexa-admin: \"" << user << "\" is not a user name: " << why << ".\n";
    return 1;
  }
  const std::string folder = installation_folder(files, e) + "\\" + user;
  if (!files.folder_exists(folder)) {
    std::cerr << "orvexa-admin: there is no user " << user << " (" << files.paths().host(folder).string() << ")\n";
    return 1;
  }
  const auto log = read_log(files, e, log_file);
  if (!log) return 1;
  const std::string targets_file = folder + "\\" + scripts::kTargetsFile;
  std::string err;
  // A missing file counts as empty text, and so would a failed read; only `err` tells them apart.
  // Without the test below, --write could replace a file that was never read.
  const std::string current = files.read_if_present(targets_file, &err).value_or(std::string());
  if (!err.empty()) {
    std::cerr << "orvexa-admin: " << err << '\n';
    return 1;
  }
  std::vector<records::Exposure> own;
  for (const auto& x : log->entries)
    if (iequals(x.user, user)) own.push_back(x);
  const auto learned = records::learn_targets(own, min_count, current);
  std::cout << "species|region|suggested|count|current\n";
  for (const auto& t : learned)
    std::cout << t.species << '|' << t.region << '|' << records::figure(t.suggested) << '|' << t.count << '|'
              << (t.current ? records::figure(*t.current) : std::string()) << '\n';
  // Without --write this is a trial run: the table is printed and the file stays as it is. With
  // nothing learned, nothing is written either.
  if (!write || learned.empty()) return 0;
  if (const Status st = files.write_atomic(targets_file, records::updated_targets(current, learned)); !st) {
    std::cerr << "orvexa-admin: " << st.text << '\n';
    return 1;
  }
  // Goes to standard error, so standard output holds the table alone.
  std::cerr << "orvexa-admin: " << learned.size() << " target(s) written to "
            << files.paths().host(targets_file).string() << '\n';
  return 0;
}

}  // namespace orvexa::admin
