/*
 * Flattens the technique's recipe and the user's settings into one string of values without names,
 * so position alone tells them apart. build_macro_args fixes the positions, and macroadd fills in
 * a fallback for each empty value so that none is lost.
 */
#include "station/macro_args.h"

#include "core/flag_words.h"
#include "platform/text.h"

namespace orvexa {

void macroadd(std::string& args, const std::string& value, const char* fallback) {
  args += '_';
  args += value.empty() ? std::string(fallback) : value;
}

std::string build_macro_args(const std::function<std::string(std::string_view)>& field,
                             const StationSettings& s, Edition e) {
  // The scripts take the orientation flags as one letter, "Y" or "N".
  auto flag = [](std::string& args, bool on) { macroadd(args, flag_text(on, kYN), kYN.off); };
  std::string a;
  flag(a, s.invert);
  macroadd(a, field("MULT"), "1");
  // Trimmed first, because a field of blanks alone is not empty and would otherwise keep its
  // fallback from being used.
  macroadd(a, trim_right(field("DIVIDE")), "1");
  macroadd(a, trim_right(field("USM_RAD")), "20");
  macroadd(a, trim_right(field("USM_MASK")), ".5");
  macroadd(a, field("MED_RAD"), ".5");
  macroadd(a, to_upper(field("EQUAL")), "OFF");
  macroadd(a, to_upper(field("NORMAL")), "OFF");
  macroadd(a, trim_right(field("NORM_SAT")), "10");
  macroadd(a, to_upper(field("OUTL_RAD")), ".9");
  macroadd(a, to_upper(field("OUTL_THR")), "100");
  macroadd(a, to_upper(field("OUTL_BORD")), "BRIGHT");
  macroadd(a, to_upper(field("DESPECK")), "OFF");
  flag(a, s.fliph);
  flag(a, s.flipv);
  macroadd(a, s.rotate, "0");
  // These come last, so the sixteen values before them hold the same positions in each edition.
  if (e == Edition::station) {
    macroadd(a, trim(s.histo_black), "0");
    macroadd(a, trim(s.histo_white), "0");
  }
  return a;
}

}  // namespace orvexa
