#include "cli/front_end.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/engine_library.h"
#include "cli/fixed_file_version.h"
#include "common/file_helpers.h"
#include "common/file_info_array.h"
#include "common/number_text.h"
#include "common/path_helpers.h"
#include "common/text_helpers.h"
#include "platform/win/file_ops.h"
#include "platform/win/path.h"
#include "platform/win/search_path.h"

namespace pvl::cli {
namespace {

constexpr const char* kBanner =
    "Quenlor - Pictavel - Command Line Interface\n\nCLI Version:\t%s\nPVL Version:\t%s\n";

constexpr const char* kUsage =
    "\n"
    "Usage:\n"
    "PVL <Source file> [Target file] [Import Options] [Switches]\n"
    "\n"
    "Source File - Must always be specified.\n"
    "Target File - If specified, the output is stored in this file\n"
    "Import Options - Use most of the import options for PVL!!\n"
    "\n"
    "Switches: (a quicker way than specifying the import options!)\n"
    "-rotateleft or -rl - Rotate the image 90 degrees to the left\n"
    "-rotateright or -rr - Rotatethe image 90 degrees to the right.\n"
    "-rotateexif or -re - Rotate image according to EXIF orientation tag\n"
    "-usehtmltemplate:<template name> or -uht:<template name> - Use HTML Template. If template code "
    "contain spaces, replace with +.\n"
    "\n"
    "-displaylog - Show PVL log after processing\n"
    "-log - Write the PVL log to the temp. directory without showing it\n"
    "-leavelog - Don't delete the log from the temp. directory\n"
    "-loglevel:<level> - Set the level of detail from 0 (just errors) to 5 (verbose). 3 is normal.";

constexpr const char* kNoEngine =
    "ERROR: Could not load the Pictavel DL\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tr in the PVL User's "
    "Guide.\n";

constexpr const char* kTemplateWithoutName =
    "You have specified the UseHTMLTemplate switch, but not with a template!\n"
    "Use -usehtmltemplate:<template name>";

// Writes composed text as it stands: a '%' in a file name or message is
// never read as a format instruction.
void Write(std::FILE* out, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

class Debug {
 public:
  Debug(std::FILE* out, bool enabled) : out_(out), enabled_(enabled) {}
  void Line(std::string_view text) const {
    if (!enabled_) return;
    Write(out_, text);
    Write(out_, "\n");
  }
  template <typename... Args>
  void Format(const char* format, Args... args) const {
    if (!enabled_) return;
    std::string text;
    FormatString(text, format, args...);
    Line(text);
  }

 private:
  std::FILE* out_;
  bool enabled_;
};

std::string PlusToBlank(std::string text) {
  std::replace(text.begin(), text.end(), '+', ' ');
  return text;
}

bool IsWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

bool Has(const CCommandLine& cl, const char* name) { return cl.FindSwitch(name, false) != 0; }

std::string ProgramVersionText() {
  CFixedFileVersion version(pvl::win::ProgramPath().c_str());
  std::string text;
  FormatString(text, "%d.%d.%d.%d", version.GetMajor(), version.GetMinor(), version.GetRelease(),
               version.GetBuild());
  return text;
}

// The files a source text names: a blank-separated list, one file, or the
// files a wildcard finds.
std::vector<std::string> ExpandSources(const CCommandLine& cl, const std::string& source,
                                       const Debug& debug) {
  std::vector<std::string> files;
  if (Has(cl, "filelist")) {
    debug.Format("Source file: Array of space-separated files = %s", source.c_str());
    if (source.find(' ') != std::string::npos) SplitString(source, " ", files, false, false);
    return files;
  }
  debug.Line("Source file: No filelist");
  if (!IsWildcard(source)) {
    debug.Format("Source file: Specific file = %s", source.c_str());
    files.push_back(source);
    return files;
  }
  debug.Line("Source file: Wildcard specification");
  std::string drive, folder, name, extension;
  SplitPath(false, source, drive, folder, name, extension);
  // The folder the wildcard names, relative or absolute, is scanned (and
  // searched downwards from with "recursive"); without one, the current
  // folder.
  const size_t slash = source.rfind('/');
  const std::string scanFolder = slash == std::string::npos ? std::string() : source.substr(0, slash + 1);
  std::string mask = name + "." + extension;
  CFileInfoArray found;
  found.Scan(scanFolder, mask, Has(cl, "recursive"), 0, false, nullptr, nullptr);
  for (int i = 0; i < found.GetSize(); ++i) files.push_back(found[i].GetFilePath());
  return files;
}

std::string TargetFromCommandLine(const CCommandLine& cl, const std::string& source) {
  std::string target;
  if (cl.GetArgCount() > 2) {
    std::string token = cl.GetArg(2, false);
    bool wildcardWithFolder = IsWildcard(source) && pvl::win::IsAbsolutePath(source);
    if (pvl::win::IsAbsolutePath(token) || wildcardWithFolder) {
      target = token;
    } else {
      target = pvl::win::CurrentDirectory() + "/" + token;
    }
  }
  if (Has(cl, "t*arget")) target = cl.GetSwitchValue("t*arget", "", false);
  return PlusToBlank(target);
}

}  // namespace

int RunFrontEnd(const CCommandLine& cl, std::FILE* out, std::FILE* in) {
  const Debug debug(out, Has(cl, "debug"));
  debug.Format("Command line: %s", cl.GetCommandLineText().c_str());

  CEngineLibrary engine;
  if (!engine.Load(EngineLibraryPath().c_str())) {
    Write(out, kNoEngine);
    return kExitNoEngine;
  }

  char engineVersion[260] = {};
  engine.GetPVLVersion(engineVersion, sizeof engineVersion);
  std::string self = pvl::win::ProgramPath();
  debug.Format("strFilenameThis: %s", self.c_str());

  std::string banner;
  FormatString(banner, kBanner, ProgramVersionText().c_str(), engineVersion);
  if (cl.IsHelpRequested(true)) {
    std::string help;
    FormatString(help, "%s\n%s", banner.c_str(), kUsage);
    Write(out, help);
    return kExitHelp;
  }
  Write(out, banner);

  std::string tempFolder;
  GetTempDirectory(260, tempFolder);
  debug.Format("strEnvironmentTempPath: %s", tempFolder.c_str());

  const std::string source = cl.GetFirstParameter();
  debug.Format("strParamSourceFiles: %s", source.c_str());
  const std::vector<std::string> files = ExpandSources(cl, source, debug);

  const std::string target = TargetFromCommandLine(cl, source);
  debug.Format("Target File Name = %s", target.c_str());

  std::string targetFolder = cl.GetSwitchValue("targetpath", "", false);
  if (!targetFolder.empty() && targetFolder.back() != '/') targetFolder += '/';
  targetFolder = PlusToBlank(targetFolder);
  debug.Format("Target Path = %s", targetFolder.c_str());

  std::vector<std::string> options;
  std::string optionText = cl.GetArgCount() > 3 ? cl.GetArg(3, false)
                                                : cl.GetSwitchValue("importoptions", "", false);
  optionText = PlusToBlank(optionText);
  if (!optionText.empty()) {
    optionText += ";";
    debug.Format("Import Options = %s", optionText.c_str());
    SplitString(optionText, ";", options, false, false);
  }
  const bool displayLog = Has(cl, "displaylog");
  std::string logFile;
  if (displayLog || Has(cl, "log")) {
    logFile = tempFolder + "/PVL_Log.txt";
    debug.Format("strParamLogFile = %s", logFile.c_str());
    options.push_back("SETLOGFILENAME:" + logFile);
  }
  const int logLevel = cl.GetSwitchInt("loglevel", 0, false);
  if (Has(cl, "loglevel") && logLevel > 0) {
    std::string entry;
    FormatString(entry, "SETLOGLEVEL:%d", logLevel);
    options.push_back(entry);
    debug.Format("iLogLevel = %d", logLevel);
  }
  if (Has(cl, "skipleadningfilenumbers") || Has(cl, "slfn")) {
    options.push_back("SKIPLEADINGNUMBERSINFILENAME:1");
    debug.Line("Skip Leading Filenumbers in source file names set.");
  }
  auto optionString = [&options] { return JoinStrings(";", options, 0); };

  bool anyFailed = false;
  const int count = static_cast<int>(files.size());
  for (int p = 0; p < count; ++p) {
    const std::string& s = files[static_cast<size_t>(p)];
    std::string longName;
    GetLongPathNameOf(s, longName);
    std::string progress;
    FormatString(progress, "\n*** Processing file %d of %d - %s\n", p + 1, count, longName.c_str());
    Write(out, progress);

    std::string w = target;
    if (w.empty()) {
      w = s;
      debug.Format("No target file explicitly set, strTargetFullFile = %s", w.c_str());
    }
    if (!targetFolder.empty()) {
      std::string drive, folder, name, extension;
      SplitPath(false, w, drive, folder, name, extension);
      w = targetFolder + name + "." + extension;
      debug.Format("Target directory set, strTargetFullFile = %s", w.c_str());
    }

    bool done = false;
    int result = 0;
    const char* S = s.c_str();
    const char* W = w.c_str();
    if (Has(cl, "rotateleft") || Has(cl, "rl")) {
      debug.Line("COMMAND: Rotate Left");
      result = engine.RotatePVLImage(S, W, 1, 0, 0, 1, optionString().c_str());
      done = true;
    }
    if (!done && (Has(cl, "rotateright") || Has(cl, "rr"))) {
      debug.Line("COMMAND: Rotate Right");
      result = engine.RotatePVLImage(S, W, 0, 0, 0, 1, optionString().c_str());
      done = true;
    }
    if (!done && (Has(cl, "rotateexif") || Has(cl, "re"))) {
      debug.Line("COMMAND: Rotate EXIF");
      result = engine.RotatePVLImage(S, W, 9, 0, 1, 1, optionString().c_str());
      done = true;
    }
    if (!done && Has(cl, "convert")) {
      int format = cl.GetSwitchInt("convert", 0, false);
      debug.Line("COMMAND: Convert");
      if (format >= 0) {
        result = engine.ConvertImage(S, W, format, optionString().c_str());
        done = true;
      }
    }
    if (!done && (Has(cl, "exiforientation") || Has(cl, "eo"))) {
      int orientation = cl.GetSwitchInt("exiforientation", -1, false);
      if (orientation == -1) orientation = cl.GetSwitchInt("eo", 1, false);
      debug.Format("COMMAND: Set EXIF Orientation %d", orientation);
      if (orientation >= 0) {
        result = engine.SetPVLExifOrientation(S, orientation, optionString().c_str());
        done = true;
      }
    }
    if (!done && Has(cl, "move")) {
      debug.Line("COMMAND: Move image");
      result = engine.MovePVLImage(S, W, optionString().c_str());
      done = true;
    }
    if (!done && Has(cl, "copy")) {
      debug.Line("COMMAND: Copy image");
      result = engine.CopyPVLImage(S, W, optionString().c_str());
      done = true;
    }
    if (!done && (Has(cl, "usehtmltemplate") || Has(cl, "uht"))) {
      debug.Line("COMMAND: UseHTMLTemplate");
      std::string name = cl.GetSwitchValue("usehtmltemplate", "", false);
      if (name.empty()) name = cl.GetSwitchValue("uht", "", false);
      if (name.empty()) {
        Write(out, kTemplateWithoutName);
        return kExitTemplateWithoutName;
      }
      name = PlusToBlank(name);
      debug.Format("HTML Template = %s", name.c_str());
      options.push_back("USEHTMLTEMPLATE:" + name);
      result = engine.ProcessImage(S, W, optionString().c_str());
      done = true;
    }
    if (!done) {
      std::string io = optionString();
      debug.Format("COMMAND: Plain ProcessImage with IO = %s", io.c_str());
      result = engine.ProcessImage(S, W, io.c_str());
    }

    if (result != 0) {
      anyFailed = true;
      char message[1024] = {};
      int number = engine.GetLastPVLError(message, sizeof message);
      std::string text;
      FormatString(text,
                   "\nAn error has been returned from PVL. The error number is %d and the message "
                   "is\n%s",
                   number, message);
      Write(out, text);
    }

    if (displayLog && pvl::win::SearchPath(logFile)) {
      std::string log, message;
      if (ReadTextFile(logFile, log, message) == 0) {
        Write(out, log);
        if (!Has(cl, "leavelog")) pvl::win::DeleteFile(logFile, message);
      }
    }
  }

  Write(out, "\n\n");
  if (Has(cl, "pause")) {
    // The console's own pause: wait for Enter, no shell involved.
    Write(out, "Press Enter to continue . . . ");
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n') {
    }
  }
  return anyFailed ? kExitFileFailed : kExitOk;
}

}  // namespace pvl::cli
