#include "chart/generator_file.h"

#include "chart/ladders.h"
#include "devices/registry.h"
#include "platform/text.h"

namespace orvexa::chart {

namespace {

template <typename Steps>
std::vector<std::string> texts_of(const Steps& steps) {
  std::vector<std::string> out;
  out.reserve(steps.size());
  for (const auto& s : steps) out.emplace_back(s.text);
  return out;
}

std::vector<std::string> noise_texts() {
  std::vector<std::string> out;
  for (const char* n : ladder::noise()) out.emplace_back(n);
  return out;
}

}  // namespace

GeneratorFile parse_generator_file(std::string_view content) {
  GeneratorFile g;
  std::vector<std::string>* current = nullptr;  // nothing is kept before the first known header
  for (const auto& raw : split_lines(content)) {
    const std::string line = trim_right(raw);
    if (!line.empty() && line[0] == '[') {
      // The name is everything between the first and the last character, so
      // a missing "]" cuts a letter off ("[KVP" is "KV") and blanks inside the
      // brackets are part of the name: such headers are not recognised.
      const std::string name = line.size() >= 2 ? to_upper(line.substr(1, line.size() - 2)) : std::string();
      std::vector<std::string>* opened = nullptr;
      if (name == "KVP") opened = &g.kvp;
      else if (name == "MA") opened = &g.ma;
      else if (name == "MAS") {
        opened = &g.mas;
        g.has_mas = true;
      } else if (name == "SEC" || name == "MSEC") {
        opened = &g.time;
        (name == "SEC" ? g.has_sec : g.has_msec) = true;
        g.time_unit = name == "SEC" ? "sec" : "msec";
      }
      // An unknown header leaves the current section open.
      if (opened) {
        opened->clear();
        current = opened;
      }
      continue;
    }
    if (current) current->push_back(line);
  }
  return g;
}

std::vector<std::string> find_generator_files(const Files& files, const std::string& inst_dir) {
  std::vector<std::string> names;
  for (const auto& entry : files.list(inst_dir)) {
    if (entry.is_folder || entry.name.size() < 4) continue;
    if (to_upper(std::string_view(entry.name).substr(entry.name.size() - 4)) != ".DIS") continue;
    names.push_back(entry.name.substr(0, entry.name.size() - 4));
  }
  return names;
}

std::string generator_file_path(const std::string& inst_dir, const std::string& gen_unit) {
  return inst_dir + "\\" + gen_unit + ".dis";
}

PickLists unit_pick_lists(const Files& files, const std::string& inst_dir, const std::string& gen_unit,
                          bool dr_present, const std::string& capdevice, Edition e,
                          std::string* error) {
  if (error) error->clear();
  PickLists p;

  // The records edition has no camera part of its own: only its GXR setup
  // offers the 16 ISO steps, and no camera there has noise settings.
  if (e != Edition::records && dr_present) {
    if (ladder::uses_extended_iso(capdevice, e)) {
      p.iso = texts_of(ladder::iso_ext());
      p.noise = noise_texts();
    } else {
      p.iso = texts_of(ladder::iso());
    }
  }

  if (gen_unit == devices::kGxrUnit) {
    p.time = texts_of(ladder::time());
    p.ma = texts_of(ladder::ma());
    if (e == Edition::records) p.iso = texts_of(ladder::iso());
  } else if (gen_unit == devices::kPortableUnit) {
    p.mas = texts_of(ladder::mas());
  } else {
    const std::string path = generator_file_path(inst_dir, gen_unit);
    std::string err;
    auto content = files.read_if_present(path, &err);
    if (!content) {
      if (error) *error = err;
      return p;
    }
    GeneratorFile g = parse_generator_file(*content);
    p.kvp = std::move(g.kvp);
    p.ma = std::move(g.ma);
    p.time = std::move(g.time);
    p.mas = std::move(g.mas);
  }
  return p;
}

}  // namespace orvexa::chart
