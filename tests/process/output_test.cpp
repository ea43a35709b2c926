/*
 * Writes small images with write_tiff and write_dicom into a scratch folder, then reads them back
 * through libtiff and DCMTK. The expected pixels come from op::transformed with the same geometry
 * and table, so the writers are held to the in-memory result and the turn itself is not proved
 * here. The folder listing shows whether a finished or failed write left stray files.
 */
#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "fixtures.h"
#include "process/writers.h"

namespace op = orvexa::process;
using namespace orvexa::process::testing;

TEST(ProcessOutput, TiffHoldsTheTurnedWindowedImage) {
  TempDir dir;
  const op::Image img = random_image(37, 70, 21);  // taller than one strip
  const op::Geometry g{false, true, 270};
  const op::Lut window = op::window_lut(1000, 50000);
  op::write_tiff(dir / "r.tif", img, g, &window);
  EXPECT_EQ(dir.files(), std::vector<std::string>{"r.tif"});  // no temporary left
  const op::Image back = read_tiff(dir / "r.tif");
  EXPECT_EQ(values(back), values(op::transformed(img, g, &window)));
  // The quarter turn makes 37 x 70 into 70 x 37; the pixel comparison above ignores shape, so the
  // width is checked on its own.
  EXPECT_EQ(back.width, 70);
}

TEST(ProcessOutput, FailedWriteLeavesNothing) {
  TempDir dir;
  const op::Image img = random_image(4, 4, 22);
  // The folder "missing" is never created, so the output cannot be opened; the empty listing below
  // also shows that neither writer created it.
  EXPECT_THROW(op::write_tiff(dir / "missing/r.tif", img, {}, nullptr), op::WriteError);
  EXPECT_THROW(op::write_dicom(dir / "missing/r.dcm", img, {}, nullptr, {}), op::WriteError);
  EXPECT_TRUE(dir.files().empty());
  // An existing result is replaced whole, never half.
  write_file(dir / "r.tif", "old");
  op::write_tiff(dir / "r.tif", img, {}, nullptr);
  EXPECT_EQ(values(read_tiff(dir / "r.tif")), values(img));
}

TEST(ProcessOutput, DicomIsADigitalXRayWithTheResult) {
  TempDir dir;
  const op::Image img = random_image(6, 9, 23);
  op::DicomInfo info;
  info.patient_name = "REX^DOG";
  info.patient_id = "P42";
  // Split by the writer into the first 8 digits for the study date and the last 6 for the time,
  // 20240229 and 101112.
  info.stamp = "20240229101112";
  op::write_dicom(dir / "r.dcm", img, {true, false, 90}, nullptr, info);
  op::write_dicom(dir / "s.dcm", img, {}, nullptr, {});
  DcmFileFormat f, second;
  ASSERT_TRUE(f.loadFile((dir / "r.dcm").c_str()).good());
  ASSERT_TRUE(second.loadFile((dir / "s.dcm").c_str()).good());
  // The dataset stays owned by f, and px later points into it, so f has to outlive both.
  DcmDataset* ds = f.getDataset();
  const auto text = [](DcmDataset* d, const DcmTagKey& k) {
    OFString s;
    d->findAndGetOFString(k, s);
    return std::string(s.c_str());
  };
  EXPECT_EQ(text(ds, DCM_Modality), "DX");
  EXPECT_EQ(text(ds, DCM_SOPClassUID), UID_DigitalXRayImageStorageForPresentation);
  EXPECT_EQ(text(ds, DCM_PatientName), "REX^DOG");
  EXPECT_EQ(text(ds, DCM_PatientID), "P42");
  EXPECT_EQ(text(ds, DCM_StudyDate), "20240229");
  EXPECT_EQ(text(ds, DCM_StudyTime), "101112");
  // Both files come from the same image, yet each write must produce its own instance and study
  // identifiers.
  EXPECT_NE(text(ds, DCM_SOPInstanceUID), text(second.getDataset(), DCM_SOPInstanceUID));
  EXPECT_NE(text(ds, DCM_StudyInstanceUID), text(second.getDataset(), DCM_StudyInstanceUID));
  Uint16 rows = 0, cols = 0;
  ds->findAndGetUint16(DCM_Rows, rows);
  ds->findAndGetUint16(DCM_Columns, cols);
  // The source is 6 wide and 9 high; turned by 90 it is 9 wide and 6 high, hence 6 rows.
  EXPECT_EQ(rows, 6);
  EXPECT_EQ(cols, 9);
  const Uint16* px = nullptr;
  unsigned long n = 0;
  ASSERT_TRUE(ds->findAndGetUint16Array(DCM_PixelData, px, &n).good());
  const op::Image expect = op::transformed(img, {true, false, 90});
  EXPECT_EQ(std::vector<std::uint16_t>(px, px + n), values(expect));
}
