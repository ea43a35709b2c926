#pragma once
// The image-processing scripts the station starts and what it relies on them
// for. The station does no image processing; it hands each image to these
// batch files in the ImageJ folder and then only looks for their result files.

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

// Records edition processing and export.
inline constexpr const char* kCcRaw = "cc_raw.bat";
inline constexpr const char* kCcJpg = "cc_jpg.bat";
inline constexpr const char* kCcAvi = "cc_avi.bat";
inline constexpr const char* kCcAviNopro = "cc_avinopro.bat";
inline constexpr const char* kCcXyz = "cc_xyz.bat";
inline constexpr const char* kCcXyzNopro = "cc_xyznopro.bat";
inline constexpr const char* kCcExport = "cc_dcm.bat";
// Records edition export window: one study image to a JPEG picture, and the
// disc made of the staging folder.
inline constexpr const char* kToJpeg = "ij_2jpg.bat";
inline constexpr const char* kStagingFolder = "C:\\ToBurn";
inline constexpr const char* kBurnCd = "C:\\ToBurn\\burncd.bat";
// One line beside the records edition's tables: the optical drive the disc is
// written on (a device such as /dev/sr1), or "none" to keep the disc image.
inline constexpr const char* kBurnDeviceFile = "burndev.txt";

// The exposure index's settings the processing scripts hand the tool: the
// receptors' calibrations in the installation folder, the targets in each
// user's folder. Without the calibration file the scripts pass neither.
inline constexpr const char* kCalibrationFile = "ei_calibration.txt";
inline constexpr const char* kTargetsFile = "ei_targets.txt";

// Fixed paths of the job-cycle scripts where the edition does not use `ij_dir`.
inline constexpr const char* kFixedExport = "C:\\Program Files\\ImageJ\\ij_dcm.bat";
inline constexpr const char* kFixedCcExport = "C:\\Program Files\\ImageJ\\cc_dcm.bat";
inline constexpr const char* kFixedStartupCleanup = "C:\\Program Files\\ImageJ\\ij_deldcm.bat";
inline constexpr const char* kFixedCleanup = "c:\\program files\\imagej\\ij_del.bat";
inline constexpr const char* kFixedCleanupKodak = "c:\\program files\\imagej\\ij_delkodak.bat";

}  // namespace orvexa::scripts
