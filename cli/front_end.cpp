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

std::string TargetFolderFromCommandLine(const CCommandLine& cl) {
  std::string folder = cl.GetSwitchValue("targetpath", "", false);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return PlusToBlank(folder);
}

// The option entries every file is processed with: the option text by
// position or "importoptions", then the entries the log and file-name
// switches add. `logFile` is set when a log is asked for.
std::vector<std::string> OptionsFromCommandLine(const CCommandLine& cl, const std::string& tempFolder,
                                                std::string& logFile, const Debug& debug) {
  std::vector<std::string> options;
  std::string optionText = cl.GetArgCount() > 3 ? cl.GetArg(3, false)
                                                : cl.GetSwitchValue("importoptions", "", false);
  optionText = PlusToBlank(optionText);
  if (!optionText.empty()) {
    optionText += ";";
    debug.Format("Import Options = %s", optionText.c_str());
    SplitString(optionText, ";", options, false, false);
  }
  if (Has(cl, "displaylog") || Has(cl, "log")) {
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
  return options;
}

// What the command line asks of every file; it does not change while the
// files are processed.
struct RunPlan {
  std::vector<std::string> files;
  std::string target;        // empty: each file is its own target
  std::string targetFolder;  // empty: the target keeps its folder
  std::vector<std::string> options;
  std::string logFile;       // empty: no log asked for
  bool displayLog = false;
};

RunPlan PlanRun(const CCommandLine& cl, const Debug& debug) {
  RunPlan plan;
  std::string tempFolder;
  GetTempDirectory(260, tempFolder);
  debug.Format("strEnvironmentTempPath: %s", tempFolder.c_str());

  const std::string source = cl.GetFirstParameter();
  debug.Format("strParamSourceFiles: %s", source.c_str());
  plan.files = ExpandSources(cl, source, debug);
  plan.target = TargetFromCommandLine(cl, source);
  debug.Format("Target File Name = %s", plan.target.c_str());
  plan.targetFolder = TargetFolderFromCommandLine(cl);
  debug.Format("Target Path = %s", plan.targetFolder.c_str());
  plan.options = OptionsFromCommandLine(cl, tempFolder, plan.logFile, debug);
  plan.displayLog = Has(cl, "displaylog");
  return plan;
}

// The target of one file: the command line's target, else the file itself;
// moved into the target folder when one is set.
std::string TargetOfFile(const RunPlan& plan, const std::string& file, const Debug& debug) {
  std::string target = plan.target;
  if (target.empty()) {
    target = file;
    debug.Format("No target file explicitly set, strTargetFullFile = %s", target.c_str());
  }
  if (!plan.targetFolder.empty()) {
    std::string drive, folder, name, extension;
    SplitPath(false, target, drive, folder, name, extension);
    target = plan.targetFolder + name + "." + extension;
    debug.Format("Target directory set, strTargetFullFile = %s", target.c_str());
  }
  return target;
}

// One file's engine call, as the commands below see it.
struct FileCall {
  const CCommandLine& cl;
  const CEngineLibrary& engine;
  const Debug& debug;
  const char* source;
  const char* target;
  const std::vector<std::string>& options;

  std::string OptionText() const { return JoinStrings(";", options, 0); }
};

struct CallOutcome {
  enum Kind { kSkipped, kCalled, kTemplateWithoutName };
  Kind kind = kSkipped;
  int result = 0;
};

CallOutcome Called(int result) { return {CallOutcome::kCalled, result}; }

// A command runs when its switch is given and returns the engine's answer;
// it is skipped (and the next one tried) when its switch is absent or its
// value rules the call out.
using Command = CallOutcome (*)(const FileCall&);

CallOutcome Rotate(const FileCall& c, const char* name, const char* shortName, const char* line, int mode,
                   int byExif) {
  if (!Has(c.cl, name) && !Has(c.cl, shortName)) return {};
  c.debug.Line(line);
  return Called(c.engine.RotatePVLImage(c.source, c.target, mode, 0, byExif, 1, c.OptionText().c_str()));
}

CallOutcome RotateLeft(const FileCall& c) {
  return Rotate(c, "rotateleft", "rl", "COMMAND: Rotate Left", 1, 0);
}

CallOutcome RotateRight(const FileCall& c) {
  return Rotate(c, "rotateright", "rr", "COMMAND: Rotate Right", 0, 0);
}

CallOutcome RotateByExif(const FileCall& c) {
  return Rotate(c, "rotateexif", "re", "COMMAND: Rotate EXIF", 9, 1);
}

CallOutcome Convert(const FileCall& c) {
  if (!Has(c.cl, "convert")) return {};
  const int format = c.cl.GetSwitchInt("convert", 0, false);
  c.debug.Line("COMMAND: Convert");
  if (format < 0) return {};
  return Called(c.engine.ConvertImage(c.source, c.target, format, c.OptionText().c_str()));
}

CallOutcome SetExifOrientation(const FileCall& c) {
  if (!Has(c.cl, "exiforientation") && !Has(c.cl, "eo")) return {};
  int orientation = c.cl.GetSwitchInt("exiforientation", -1, false);
  if (orientation == -1) orientation = c.cl.GetSwitchInt("eo", 1, false);
  c.debug.Format("COMMAND: Set EXIF Orientation %d", orientation);
  if (orientation < 0) return {};
  return Called(c.engine.SetPVLExifOrientation(c.source, orientation, c.OptionText().c_str()));
}

CallOutcome Move(const FileCall& c) {
  if (!Has(c.cl, "move")) return {};
  c.debug.Line("COMMAND: Move image");
  return Called(c.engine.MovePVLImage(c.source, c.target, c.OptionText().c_str()));
}

CallOutcome Copy(const FileCall& c) {
  if (!Has(c.cl, "copy")) return {};
  c.debug.Line("COMMAND: Copy image");
  return Called(c.engine.CopyPVLImage(c.source, c.target, c.OptionText().c_str()));
}

// The template entry is added to this call's options only: every file gets
// the same option text.
CallOutcome ProcessWithTemplate(const FileCall& c) {
  if (!Has(c.cl, "usehtmltemplate") && !Has(c.cl, "uht")) return {};
  c.debug.Line("COMMAND: UseHTMLTemplate");
  std::string name = c.cl.GetSwitchValue("usehtmltemplate", "", false);
  if (name.empty()) name = c.cl.GetSwitchValue("uht", "", false);
  if (name.empty()) return {CallOutcome::kTemplateWithoutName};
  name = PlusToBlank(name);
  c.debug.Format("HTML Template = %s", name.c_str());
  std::vector<std::string> options = c.options;
  options.push_back("USEHTMLTEMPLATE:" + name);
  return Called(c.engine.ProcessImage(c.source, c.target, JoinStrings(";", options, 0).c_str()));
}

// The commands in the order they are tried; the first that runs wins, and
// without one the file is processed with the options alone.
constexpr Command kCommands[] = {
    RotateLeft, RotateRight, RotateByExif, Convert, SetExifOrientation, Move, Copy, ProcessWithTemplate,
};

CallOutcome CallEngine(const FileCall& call) {
  for (Command command : kCommands) {
    CallOutcome outcome = command(call);
    if (outcome.kind != CallOutcome::kSkipped) return outcome;
  }
  std::string io = call.OptionText();
  call.debug.Format("COMMAND: Plain ProcessImage with IO = %s", io.c_str());
  return Called(call.engine.ProcessImage(call.source, call.target, io.c_str()));
}

void WriteProgress(std::FILE* out, size_t index, const std::vector<std::string>& files) {
  std::string longName;
  GetLongPathNameOf(files[index], longName);
  std::string progress;
  FormatString(progress, "\n*** Processing file %d of %d - %s\n", static_cast<int>(index) + 1,
               static_cast<int>(files.size()), longName.c_str());
  Write(out, progress);
}

void WriteEngineError(const CEngineLibrary& engine, std::FILE* out) {
  char message[1024] = {};
  int number = engine.GetLastPVLError(message, sizeof message);
  std::string text;
  FormatString(text,
               "\nAn error has been returned from PVL. The error number is %d and the message "
               "is\n%s",
               number, message);
  Write(out, text);
}

// Shows the log the engine wrote, then removes it unless "leavelog" keeps it.
void ShowLog(const CCommandLine& cl, const std::string& logFile, std::FILE* out) {
  if (!pvl::win::SearchPath(logFile)) return;
  std::string log, message;
  if (ReadTextFile(logFile, log, message) != 0) return;
  Write(out, log);
  if (!Has(cl, "leavelog")) pvl::win::DeleteFile(logFile, message);
}

// The console's own pause: wait for Enter, no shell involved.
void PauseForEnter(std::FILE* out, std::FILE* in) {
  Write(out, "Press Enter to continue . . . ");
  int c;
  while ((c = std::fgetc(in)) != EOF && c != '\n') {
  }
}

// Writes the banner; with help asked for, the banner and the usage instead,
// and returns false.
bool WriteBannerUnlessHelp(const CCommandLine& cl, const CEngineLibrary& engine, std::FILE* out,
                           const Debug& debug) {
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
    return false;
  }
  Write(out, banner);
  return true;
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
  if (!WriteBannerUnlessHelp(cl, engine, out, debug)) return kExitHelp;

  const RunPlan plan = PlanRun(cl, debug);
  bool anyFailed = false;
  for (size_t i = 0; i < plan.files.size(); ++i) {
    WriteProgress(out, i, plan.files);
    const std::string& source = plan.files[i];
    const std::string target = TargetOfFile(plan, source, debug);
    const CallOutcome outcome =
        CallEngine(FileCall{cl, engine, debug, source.c_str(), target.c_str(), plan.options});
    if (outcome.kind == CallOutcome::kTemplateWithoutName) {
      Write(out, kTemplateWithoutName);
      return kExitTemplateWithoutName;
    }
    if (outcome.result != 0) {
      anyFailed = true;
      WriteEngineError(engine, out);
    }
    if (plan.displayLog) ShowLog(cl, plan.logFile, out);
  }

  Write(out, "\n\n");
  if (Has(cl, "pause")) PauseForEnter(out, in);
  return anyFailed ? kExitFileFailed : kExitOk;
}

}  // namespace pvl::cli
