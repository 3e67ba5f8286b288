#include "cli/front_end.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/engine_library.h"
#include "cli/fixed_file_version.h"
#include "cli/program_file.h"
#include "common/file_helpers.h"
#include "common/file_info_array.h"
#include "common/number_text.h"
#include "common/path_helpers.h"
#include "common/text_helpers.h"
#include "platform/win/file_ops.h"
#include "platform/win/path.h"
#include "platform/win/search_path.h"
#include "platform/win/temp_folder.h"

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

// Every switch the program knows. A token that is one of them is a switch
// wherever it stands: never the source, the target or the option text.
constexpr const char* kSwitches[] = {
    "debug",     "filelist", "recursive",       "t*arget",         "targetpath", "importoptions",
    "displaylog", "log",     "loglevel",        "skipleadningfilenumbers", "slfn", "rotateleft",
    "rl",        "rotateright", "rr",           "rotateexif",      "re",         "convert",
    "exiforientation", "eo", "move",            "copy",            "usehtmltemplate", "uht",
    "leavelog",  "pause",
};

bool IsProgramSwitch(const CCommandLine& cl, const char* token) {
  return std::any_of(std::begin(kSwitches), std::end(kSwitches),
                     [&](const char* name) { return cl.IsSwitchNamed(token, name, false); });
}

// The token at a position (2: the target, 3: the option text), unless it
// is one of the program's switches, which is never a name or an option
// text.
std::optional<std::string> PositionalArgument(const CCommandLine& cl, int index) {
  if (index >= cl.GetArgCount()) return std::nullopt;
  std::string token = cl.GetArg(index, false);
  if (IsProgramSwitch(cl, token.c_str())) return std::nullopt;
  return token;
}

// The tokens that are not the program's switches, in their order.
std::vector<std::string> Names(const CCommandLine& cl) {
  std::vector<std::string> names;
  for (int i = 1; i < cl.GetArgCount(); ++i) {
    std::string token = cl.GetArg(i, false);
    if (!IsProgramSwitch(cl, token.c_str())) names.push_back(std::move(token));
  }
  return names;
}

bool Exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// A run the program refuses before it touches any file, with the reason.
struct Refusal {
  std::string reason;
};

std::string ProgramVersionText(const std::string& programFile) {
  CFixedFileVersion version(programFile.c_str());
  std::string text;
  FormatString(text, "%d.%d.%d.%d", version.GetMajor(), version.GetMinor(), version.GetRelease(),
               version.GetBuild());
  return text;
}

// A file list is cut at every blank, tab or line end.
std::vector<std::string> SplitFileList(const std::string& list) {
  std::vector<std::string> files;
  constexpr const char* kBlanks = " \t\n\r\v\f";
  for (size_t start = list.find_first_not_of(kBlanks); start != std::string::npos;) {
    const size_t end = list.find_first_of(kBlanks, start);
    files.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? end : list.find_first_not_of(kBlanks, end);
  }
  return files;
}

// The files a source text names: a list, one file, or the files a wildcard
// finds.
std::vector<std::string> ExpandSources(const CCommandLine& cl, const std::string& source,
                                       const Debug& debug) {
  std::vector<std::string> files;
  if (Has(cl, "filelist")) {
    debug.Format("Source file: Array of space-separated files = %s", source.c_str());
    return SplitFileList(source);
  }
  debug.Line("Source file: No filelist");
  if (!IsWildcard(source)) {
    debug.Format("Source file: Specific file = %s", source.c_str());
    files.push_back(source);
    return files;
  }
  debug.Line("Source file: Wildcard specification");
  // The folder the wildcard names, relative or absolute, is scanned (and
  // searched downwards from with "recursive"); without one, the current
  // folder. The mask is the last part of the text as it stands: a bare "*"
  // is every name, with or without an extension.
  const size_t slash = source.rfind('/');
  const std::string scanFolder = slash == std::string::npos ? std::string() : source.substr(0, slash + 1);
  const std::string mask = slash == std::string::npos ? source : source.substr(slash + 1);
  CFileInfoArray found;
  found.Scan(scanFolder, mask, Has(cl, "recursive"), 0, false, nullptr, nullptr);
  for (int i = 0; i < found.GetSize(); ++i) files.push_back(found[i].GetFilePath());
  return files;
}

std::optional<std::string> TargetFromCommandLine(const CCommandLine& cl, const std::string& source,
                                                 Refusal& refusal) {
  std::string target;
  if (const std::optional<std::string> candidate = PositionalArgument(cl, 2)) {
    const std::string& token = *candidate;
    bool wildcardWithFolder = IsWildcard(source) && pvl::win::IsAbsolutePath(source);
    if (pvl::win::IsAbsolutePath(token) || wildcardWithFolder) {
      target = token;
    } else {
      const std::string folder = pvl::win::CurrentDirectory();
      // A removed current folder has no name; a relative target has no
      // place then, and the root is not it.
      if (folder.empty()) {
        refusal.reason = "the current folder cannot be read (" + std::string(std::strerror(errno)) +
                         "), so the target '" + token + "' has no place; give it as an absolute path";
        return std::nullopt;
      }
      target = folder + "/" + token;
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

// The log file's folder: a folder of this user's own, so that no one else
// can put a link or another file under the log's fixed name. The private
// temporary folder is one; inside a shared $TMPDIR it is a subfolder.
std::optional<std::string> LogFolder(const std::string& tempFolder) {
  if (tempFolder.empty()) return std::nullopt;
  if (tempFolder == pvl::win::PrivateTempFolderPath()) return tempFolder;
  const std::string privateName(pvl::win::PathFileName(pvl::win::PrivateTempFolderPath()));
  return pvl::win::PrivateFolder(pvl::win::JoinPath(tempFolder, privateName));
}

// The option entries every file is processed with: the option text by
// position or "importoptions", then the entries the log and file-name
// switches add. `logFile` is set when a log is asked for.
std::optional<std::vector<std::string>> OptionsFromCommandLine(const CCommandLine& cl,
                                                               const std::string& tempFolder,
                                                               std::string& logFile, const Debug& debug,
                                                               Refusal& refusal) {
  std::vector<std::string> options;
  std::string optionText =
      PositionalArgument(cl, 3).value_or(cl.GetSwitchValue("importoptions", "", false));
  optionText = PlusToBlank(optionText);
  if (!optionText.empty()) {
    optionText += ";";
    debug.Format("Import Options = %s", optionText.c_str());
    SplitString(optionText, ";", options, false, false);
  }
  if (Has(cl, "displaylog") || Has(cl, "log")) {
    const std::optional<std::string> folder = LogFolder(tempFolder);
    if (!folder) {
      refusal.reason = "no folder of this user's own for the log in '" + tempFolder + "'";
      return std::nullopt;
    }
    logFile = *folder + "/PVL_Log.txt";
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

// The EXIF orientation the command line asks for: the value of
// "exiforientation", else that of "eo", else 1. Only 1 to 8 name an
// orientation; -1 when the value is none of them.
int ExifOrientationFromCommandLine(const CCommandLine& cl, std::string& text) {
  text = cl.GetSwitchValue("exiforientation", "", false);
  if (text.empty()) text = cl.GetSwitchValue("eo", "", false);
  if (text.empty()) text = "1";
  return text.size() == 1 && text[0] >= '1' && text[0] <= '8' ? text[0] - '0' : -1;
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
  int exifOrientation = 1;
};

// The names the shell made of an unquoted wildcard come one by one, and
// the second would be taken for the target of the first: a third name that
// exists (where the option text goes, or further on) gives them away.
bool RefusesExpandedWildcard(const std::vector<std::string>& names, Refusal& refusal) {
  for (size_t i = 2; i < names.size(); ++i) {
    if (!Exists(names[i])) continue;
    refusal.reason = "more than two file names ('" + names[0] + "', '" + names[1] + "', '" + names[i] +
                     "' ...). A wildcard the shell expands reaches pvlcli as one name per file, and the second "
                     "would be taken for the target: quote the wildcard ('*.jpg') so that pvlcli expands it, or "
                     "give the files with -filelist. Nothing was done.";
    return true;
  }
  return false;
}

std::optional<RunPlan> PlanRun(const CCommandLine& cl, const Debug& debug, Refusal& refusal) {
  RunPlan plan;
  std::string tempFolder;
  GetTempDirectory(260, tempFolder);
  debug.Format("strEnvironmentTempPath: %s", tempFolder.c_str());

  if (RefusesExpandedWildcard(Names(cl), refusal)) return std::nullopt;
  if (Has(cl, "exiforientation") || Has(cl, "eo")) {
    std::string text;
    plan.exifOrientation = ExifOrientationFromCommandLine(cl, text);
    if (plan.exifOrientation < 0) {
      refusal.reason = "the EXIF orientation '" + text + "' is not a number from 1 to 8";
      return std::nullopt;
    }
  }

  const std::string source = cl.GetFirstParameter();
  debug.Format("strParamSourceFiles: %s", source.c_str());
  plan.files = ExpandSources(cl, source, debug);
  if (plan.files.empty()) {
    refusal.reason = Has(cl, "filelist") ? "the file list '" + source + "' names no file"
                                         : "nothing matched '" + source + "'";
    return std::nullopt;
  }
  const std::optional<std::string> target = TargetFromCommandLine(cl, source, refusal);
  if (!target) return std::nullopt;
  plan.target = *target;
  debug.Format("Target File Name = %s", plan.target.c_str());
  plan.targetFolder = TargetFolderFromCommandLine(cl);
  debug.Format("Target Path = %s", plan.targetFolder.c_str());
  auto options = OptionsFromCommandLine(cl, tempFolder, plan.logFile, debug, refusal);
  if (!options) return std::nullopt;
  plan.options = std::move(*options);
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
    // The name moves as it stands: one without an extension gains no dot.
    target = plan.targetFolder + std::string(pvl::win::PathFileName(target));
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
  int exifOrientation;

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
  c.debug.Format("COMMAND: Set EXIF Orientation %d", c.exifOrientation);
  return Called(c.engine.SetPVLExifOrientation(c.source, c.exifOrientation, c.OptionText().c_str()));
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

// The system's reason why a call that read `source` could not write
// `target`, when one is plain to see: the target's folder cannot be written,
// or its file system has less room left than the source takes. Empty when
// none of these holds, or when the source itself cannot be read (the
// engine's own message says so).
std::string WriteFailureReason(const std::string& source, const std::string& target) {
  if (::access(source.c_str(), R_OK) != 0) return {};
  // A target without a folder is written beside its source.
  std::string folder(pvl::win::PathDirectory(target));
  if (folder.empty()) folder = pvl::win::PathDirectory(source);
  if (folder.empty()) folder = ".";
  if (::access(folder.c_str(), W_OK) != 0) return "cannot write in '" + folder + "': " + std::strerror(errno);
  struct stat st;
  struct statvfs fs;
  if (::stat(source.c_str(), &st) == 0 && ::statvfs(folder.c_str(), &fs) == 0) {
    // The superuser may also fill the blocks kept back for it.
    const unsigned long long blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
    if (blocks * fs.f_frsize < static_cast<unsigned long long>(st.st_size)) {
      return "cannot write in '" + folder + "': " + std::strerror(ENOSPC);
    }
  }
  return {};
}

// After a failed call: the engine's last error, which is this call's own
// and names the system's reason where one kept the target from being
// written. Only when the engine could keep none (its settings cannot be
// written) does the program look for a plain system reason itself.
void WriteEngineError(const CEngineLibrary& engine, const std::string& source, const std::string& target,
                      std::FILE* out) {
  char message[1024] = {};
  int number = engine.GetLastPVLError(message, sizeof message);
  const bool engineKeptNone = message[0] == '\0' || std::strcmp(message, "OK") == 0;
  const std::string reason = engineKeptNone ? WriteFailureReason(source, target) : std::string();
  std::string text;
  FormatString(text,
               "\nAn error has been returned from PVL. The error number is %d and the message "
               "is\n%s",
               number, reason.empty() ? message : reason.c_str());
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
bool WriteBannerUnlessHelp(const CCommandLine& cl, const CEngineLibrary& engine, const std::string& programFile,
                           std::FILE* out, const Debug& debug) {
  char engineVersion[260] = {};
  engine.GetPVLVersion(engineVersion, sizeof engineVersion);
  debug.Format("strFilenameThis: %s", programFile.c_str());

  std::string banner;
  FormatString(banner, kBanner, ProgramVersionText(programFile).c_str(), engineVersion);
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

int RunFrontEnd(const CCommandLine& cl, std::FILE* out, std::FILE* err, std::FILE* in) {
  const Debug debug(out, Has(cl, "debug"));
  debug.Format("Command line: %s", cl.GetCommandLineText().c_str());

  const std::string programFile = ProgramFile(cl.GetArg(0, false));
  CEngineLibrary engine;
  if (!engine.Load(EngineLibraryPath(programFile).c_str())) {
    Write(out, kNoEngine);
    return kExitNoEngine;
  }
  if (!WriteBannerUnlessHelp(cl, engine, programFile, out, debug)) return kExitHelp;

  Refusal refusal;
  const std::optional<RunPlan> plan = PlanRun(cl, debug, refusal);
  if (!plan) {
    Write(err, "pvlcli: " + refusal.reason + "\n");
    return kExitFileFailed;
  }
  bool anyFailed = false;
  for (size_t i = 0; i < plan->files.size(); ++i) {
    WriteProgress(out, i, plan->files);
    const std::string& source = plan->files[i];
    // A pipe or a device named like a picture would hold the run up.
    struct stat st;
    if (::stat(source.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      anyFailed = true;
      Write(err, "pvlcli: '" + source + "' is not a regular file; it was not processed\n");
      continue;
    }
    const std::string target = TargetOfFile(*plan, source, debug);
    const CallOutcome outcome = CallEngine(
        FileCall{cl, engine, debug, source.c_str(), target.c_str(), plan->options, plan->exifOrientation});
    if (outcome.kind == CallOutcome::kTemplateWithoutName) {
      Write(out, kTemplateWithoutName);
      return kExitTemplateWithoutName;
    }
    if (outcome.result != 0) {
      anyFailed = true;
      WriteEngineError(engine, source, target, out);
    }
    if (plan->displayLog) ShowLog(cl, plan->logFile, out);
  }

  Write(out, "\n\n");
  if (Has(cl, "pause")) PauseForEnter(out, in);
  return anyFailed ? kExitFileFailed : kExitOk;
}

}  // namespace pvl::cli
