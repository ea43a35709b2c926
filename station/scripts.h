#pragma once
// The image-processing scripts the station starts and what it relies on them
// for. The station does no image processing; it hands each image to these
// batch files in the ImageJ folder and then only looks for their result files.

#include <string_view>

namespace orvexa::scripts {

// Station and earlier editions: processing, by image type.
inline constexpr const char* kRaw = "ij_raw.bat";      // camera raw
inline constexpr const char* kImg = "ij_img.bat";      // DRTech panel
inline constexpr const char* kBmp = "ij_bmp.bat";      // bitmaps
inline constexpr const char* kXyz = "ij_xyz.bat";      // AllPro raw, enhancing
inline constexpr const char* kXyzNopro = "ij_xyznopro.bat";
inline constexpr const char* kOrex = "ij_orex.bat";
inline constexpr const char* kOrexNopro = "ij_orexnopro.bat";
inline constexpr const char* kIdexx = "ij_idexx.bat";
inline constexpr const char* kIdexxNopro = "ij_idexxnopro.bat";
inline constexpr const char* kKodak = "ij_kodak.bat";
inline constexpr const char* kKodakNopro = "ij_kodaknopro.bat";
// Job cycle.
inline constexpr const char* kExport = "ij_dcm.bat";        // after the result image is found
inline constexpr const char* kCleanup = "ij_del.bat";       // end of a job
inline constexpr const char* kCleanupKodak = "ij_delkodak.bat";
inline constexpr const char* kStartupCleanup = "ij_deldcm.bat";  // once, at start-up
inline constexpr const char* kToJpeg = "ij_2jpg.bat";       // records edition export

// Records edition processing and export.
inline constexpr const char* kCcRaw = "cc_raw.bat";
inline constexpr const char* kCcJpg = "cc_jpg.bat";
inline constexpr const char* kCcAvi = "cc_avi.bat";
inline constexpr const char* kCcAviNopro = "cc_avinopro.bat";
inline constexpr const char* kCcXyz = "cc_xyz.bat";
inline constexpr const char* kCcXyzNopro = "cc_xyznopro.bat";
inline constexpr const char* kCcExport = "cc_dcm.bat";

// Fixed paths of the job-cycle scripts where the edition does not use `ij_dir`.
inline constexpr const char* kFixedExport = "C:\\Program Files\\ImageJ\\ij_dcm.bat";
inline constexpr const char* kFixedCcExport = "C:\\Program Files\\ImageJ\\cc_dcm.bat";
inline constexpr const char* kFixedStartupCleanup = "C:\\Program Files\\ImageJ\\ij_deldcm.bat";
inline constexpr const char* kFixedCleanup = "c:\\program files\\imagej\\ij_del.bat";
inline constexpr const char* kFixedCleanupKodak = "c:\\program files\\imagej\\ij_delkodak.bat";

// What a script receives on its command line.
enum class Arguments {
  name_and_values,  // one token: image base name followed by the processing values
  cr_raw_line,      // the CR raw parameter line (name, sizes, values)
  cur_file,         // the base name of the image in process
  none,
  export_token,     // one quoted token: source path "__" target folder and name
};

// The file the station waits for after starting the script.
enum class Result {
  tif_in_import,  // cur_file + ".tif" in the import folder
  dcm_in_import,  // records edition: cur_file + ".dcm"
  images_leave,   // delivered and result image gone before the next poll
  nothing,
};

struct Contract {
  const char* name;
  Arguments args;
  Result result;
};

// Every script, with its arguments and the result relied upon.
inline constexpr Contract kContracts[] = {
    {kRaw, Arguments::name_and_values, Result::tif_in_import},
    {kImg, Arguments::name_and_values, Result::tif_in_import},
    {kBmp, Arguments::name_and_values, Result::tif_in_import},
    {kXyz, Arguments::cr_raw_line, Result::tif_in_import},
    {kXyzNopro, Arguments::cr_raw_line, Result::tif_in_import},
    {kOrex, Arguments::cr_raw_line, Result::tif_in_import},
    {kOrexNopro, Arguments::cr_raw_line, Result::tif_in_import},
    {kIdexx, Arguments::cr_raw_line, Result::tif_in_import},
    {kIdexxNopro, Arguments::cr_raw_line, Result::tif_in_import},
    {kKodak, Arguments::name_and_values, Result::tif_in_import},
    {kKodakNopro, Arguments::name_and_values, Result::tif_in_import},
    {kExport, Arguments::cur_file, Result::nothing},
    {kCleanup, Arguments::cur_file, Result::images_leave},
    {kCleanupKodak, Arguments::cur_file, Result::images_leave},
    {kStartupCleanup, Arguments::none, Result::nothing},
    {kToJpeg, Arguments::export_token, Result::nothing},
    {kCcRaw, Arguments::name_and_values, Result::dcm_in_import},
    {kCcJpg, Arguments::name_and_values, Result::dcm_in_import},
    {kCcAvi, Arguments::name_and_values, Result::dcm_in_import},
    {kCcAviNopro, Arguments::name_and_values, Result::dcm_in_import},
    {kCcXyz, Arguments::cr_raw_line, Result::dcm_in_import},
    {kCcXyzNopro, Arguments::cr_raw_line, Result::dcm_in_import},
    {kCcExport, Arguments::cur_file, Result::nothing},
};

// The contract of a script name (case ignored), or nullptr for a name the station never starts.
const Contract* find_contract(std::string_view name);

// Scripts are started hidden and not waited for; their separator between values.
inline constexpr char kValueSeparator = '_';

}  // namespace orvexa::scripts
