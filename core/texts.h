#pragma once
// The station's own texts and file names, used verbatim: one place to find
// them, and names a test can use.

namespace orvexa::texts {

inline constexpr const char* kAppTitle = "Orvexa Image Processing";

// Installation folders and their marker files.
inline constexpr const char* kInstOrvex = "c:\\orvex";
inline constexpr const char* kInstOrvexMarker = "C:\\orvex\\acqdesk.exe";
inline constexpr const char* kInstRecords = "c:\\vaziriz";
inline constexpr const char* kInstRecordsMarker = "C:\\vaziriz\\orvex.exe";
inline constexpr const char* kInstDefault = "c:\\Program Files\\Orvex";
inline constexpr const char* kImageJPrgs = "c:\\prgs\\imagej\\";
inline constexpr const char* kImageJPrgsMarker = "c:\\prgs\\imagej\\imagej.exe";
inline constexpr const char* kImageJDefault = "c:\\program files\\imagej\\";

inline constexpr const char* kImportDir = "c:\\orvd\\import";
inline constexpr const char* kImportDirSlash = "c:\\orvd\\import\\";
// The same folder on the current drive, as the back-up names it.
inline constexpr const char* kImportDirNoDrive = "\\orvd\\import\\";
inline constexpr const char* kImagesDir = "c:\\orvd\\images";
inline constexpr const char* kBackupDir = "c:\\orvd\\backup";
inline constexpr const char* kHeaderDir = "c:\\orvd\\header";
inline constexpr const char* kFailedDir = "c:\\orvd\\failed";
// Results the operator rejected, each with its reason beside it.
inline constexpr const char* kRejectedDir = "c:\\orvd\\rejected";
// In the installation folder: a line per result and the verdict on it.
inline constexpr const char* kExposureLogFile = "exposures.log";
// Records edition: the study header for the scripts, and the DICOM viewer's
// file store where the export files each result (a folder per study).
inline constexpr const char* kStudyHeaderFile = "c:\\orvd\\header\\dcmhead.txt";
inline constexpr const char* kFileStore = "c:\\Program Files\\ClearCanvas\\ClearCanvas Workstation\\filestore";

inline constexpr const char* kLastUser = "lastuser.txt";
inline constexpr const char* kLastSet = "lastset.txt";
inline constexpr const char* kSettingsFile = "orvex.ini";
inline constexpr const char* kCapDev = "capdev.txt";
inline constexpr const char* kNikonAlt = "nikon_alt.txt";
inline constexpr const char* kTechnu = "technu.dbf";

// digiCamControl.
inline constexpr const char* kDccExe = "CameraControlCmd.exe";
inline constexpr const char* kDccDirX86 = "c:\\program files (x86)\\digiCamControl";
inline constexpr const char* kDccDir = "c:\\program files\\digiCamControl";

// Messages.
// The installation's GXR link settings: the port its interface program sends from.
inline constexpr const char* kGxrSettingsFile = "gxr.ini";
// The installation's import settings: "[FOLLOW_SCRIPTS]" "YES" lets the job
// go on as soon as its scripts end (scripts that exit when their work is done).
inline constexpr const char* kImportSettingsFile = "import.ini";
inline constexpr const char* kFollowScriptsKey = "FOLLOW_SCRIPTS";
inline constexpr const char* kGxrAndPortable =
    "Error: Cannot have GXR and Portable Unit Active at the Same Time.";
inline constexpr const char* kUnableToRun = "Unable to run ";
inline constexpr const char* kRunEnded = " did not finish in time and was ended.";
inline constexpr const char* kNoUserCaption = "No Users";
inline constexpr const char* kNoUserPrefix = "There is no user folder in ";
inline constexpr const char* kNoUserQuestion = ". Create the first user \"default\"?";
inline constexpr const char* kFirstUser = "default";
// Start-up on a root where no installation was laid out: prefix + the folder
// + the command that lays one out + end.
inline constexpr const char* kNoInstallationCaption = "No Installation";
inline constexpr const char* kNoInstallationPrefix = "There is no installation in ";
inline constexpr const char* kNoInstallationMake = ". Make one with \"";
inline constexpr const char* kNoInstallationEnd =
    "\" and start the station again; until then no user can be chosen and no image is taken.";
// The state files cannot be written where they belong: prefix + why + end.
inline constexpr const char* kStateNotSavedPrefix = "The station's state cannot be saved: ";
inline constexpr const char* kStateNotSavedEnd =
    " The user, the window and the technique in use will not be remembered when the station closes.";

// The technique tables.
inline constexpr const char* kRebuilt = "All User Files Rebuilt & Reindexed.";
inline constexpr const char* kRebuildButton = "Rebuild Data Files && Indexes";
inline constexpr const char* kRebuildPanel = "Please Wait - Rebuilding Files";
inline constexpr const char* kMigrating =
    "Updating Tech.dbf file structure. Please wait, this may take a few minutes.";
inline constexpr const char* kMigrated = "Update of All Tech Files Completed. Re-Start Program.";
// A user the update leaves as it was: prefix + user + middle + why.
inline constexpr const char* kNotMigratedPrefix = "Tech.dbf of user \"";
inline constexpr const char* kNotMigratedMiddle = "\" was not updated and stays as it was: ";
inline constexpr const char* kNoPlaceInNew = " would be lost: the new structure has no field of that name and type.";
inline constexpr const char* kFieldsItLacks = " The new structure has fields this table lacks: ";
inline constexpr const char* kNotKeptAside = "its tables could not be copied aside first. ";
// The end of an update that left users out: prefix + users + middle + where
// the new structure went + put back + its place + end.
inline constexpr const char* kMigratedExceptPrefix = "Update of the Tech Files Completed, but not for: ";
inline constexpr const char* kMigratedExceptMiddle = " (their tables stay as they were). The new structure was moved to ";
inline constexpr const char* kMigratedExceptPutBack = "; put it back as ";
inline constexpr const char* kMigratedExceptEnd = " to update them. Re-Start Program.";
// Where the update keeps each user's tables as they were, dated.
inline constexpr const char* kBeforeUpdate = "before-update";
inline constexpr const char* kRecycleBin = "c:\\$Recycle.Bin";

// The import watcher.
inline constexpr const char* kErrorRenaming = "Error renaming file.";
// A watched folder that is not there: prefix + folder + end.
inline constexpr const char* kNoWatchedFolderPrefix = "The import folder ";
inline constexpr const char* kNoWatchedFolderEnd = " does not exist: no image is taken until it is made.";
inline constexpr const char* kBadImageName = "This image cannot be taken: its name holds a backslash: ";
inline constexpr const char* kBadImageNames = "These images cannot be taken: their names hold a backslash: ";
inline constexpr const char* kNotPlainEntry = "Not taken, as it is not a plain file (a link, a pipe, a device): ";
inline constexpr const char* kNotPlainEntries = "Not taken, as they are not plain files (links, pipes, devices): ";
inline constexpr const char* kBackupFailed = "The image cannot be backed up, so it is not processed and stays where it is: ";
inline constexpr const char* kJobFailedPrefix = "The image ";
inline constexpr const char* kJobFailedMiddle = " was not processed: ";
inline constexpr const char* kJobFailedMoved = " It was moved to c:\\orvd\\failed.";
inline constexpr const char* kJobFailedKept = " It could not be moved to c:\\orvd\\failed and stays where it is: ";
inline constexpr const char* kScannerInterface = "Scanner Interface";
inline constexpr const char* kIdexxNoWidth = "The image width cannot be found (no row end marker) in ";
inline constexpr const char* kUnreadableHeader = "The image header cannot be read (file too short): ";

// The generator links.
inline constexpr const char* kCommunicationsError = "Communications Error";
inline constexpr const char* kGxrNotSent = "Message not Sent to GXR.";
inline constexpr const char* kPrepSound = "prep.wav";

// Console change capture.
inline constexpr const char* kConfirmCaption = "Confirm";
inline constexpr const char* kCaptureAskPrefix = "Changes made to ";
inline constexpr const char* kCaptureAskMiddle = " Technique\r\rSave Change of ";
inline constexpr const char* kNotWholeNumber = " is not a valid whole number (TIME_SET of the technique).";

// Main window captions.
inline constexpr const char* kImageEnhancementOn = "Image Enhancement On";
inline constexpr const char* kScannerPlateVoltage = " Scanner Plate Voltage ";

// Setup window.
inline constexpr const char* kSetupCaption = "Orvexa Setup";
inline constexpr const char* kSetupCaptionForUser = "Orvexa Setup for User - ";

}  // namespace orvexa::texts
