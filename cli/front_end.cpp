#include "cli/front_end.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/command_names.h"
#include "cli/engine_library.h"
#include "cli/fixed_file_version.h"
#include "cli/program_file.h"
#include "cli/target_clashes.h"
#include "common/file_info_array.h"
#include "common/number_text.h"
#include "common/path_helpers.h"
#include "common/text_helpers.h"
#include "engine/option_language.h"
#include "engine/target_file_name.h"
#include "platform/win/file_ops.h"
#include "platform/win/path.h"
#include "platform/win/search_path.h"
#include "platform/win/temp_folder.h"
#include "platform/win/terminal_text.h"

namespace pvl::cli {
namespace {

using pvl::win::EscapeControlCharacters;
using pvl::win::EscapeControlCharactersOfLine;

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
  // A debug line shows names: its control characters are escaped.
  void Line(std::string_view text) const {
    if (!enabled_) return;
    Write(out_, EscapeControlCharacters(text));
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
// Whether the source is a wildcard that pvlcli expands: a name that holds
// '*' or '?' but names an existing file is that file.
bool IsWildcardSource(const CCommandLine& cl, const std::string& source) {
  struct stat st;
  return !Has(cl, "filelist") && IsWildcard(source) && ::lstat(source.c_str(), &st) != 0;
}

std::vector<std::string> ExpandSources(const CCommandLine& cl, const std::string& source,
                                       const Debug& debug) {
  std::vector<std::string> files;
  if (Has(cl, "filelist")) {
    debug.Format("Source file: Array of space-separated files = %s", source.c_str());
    return SplitFileList(source);
  }
  debug.Line("Source file: No filelist");
  if (!IsWildcardSource(cl, source)) {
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

// The target: the name in the target's place, made absolute from the
// current folder, or the value of the target switch as it stands (the
// engine places a name without a folder there beside a source given with
// its full path).
std::optional<std::string> TargetFromCommandLine(const CCommandLine& cl, const NamePlaces& places,
                                                 Refusal& refusal) {
  std::string target;
  if (!places.target.empty()) {
    const std::string& token = places.target;
    // A name without a folder is in the current folder, whatever folder the
    // source names, as with cp: the engine would put it beside the source.
    if (pvl::win::IsAbsolutePath(token)) {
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

// Adds one of the program's own entries to the option text. Each stands on
// its own: the blank before its ";" ends an escape that the caller's text
// leaves unfinished (values are trimmed, so the blank changes nothing), and
// its value is escaped so that it cannot add entries.
void AppendOwnEntry(std::string& options, std::string_view name, std::string_view value) {
  if (!options.empty()) options += " ;";
  options += name;
  options += ':';
  for (char ch : value) {
    switch (ch) {
      case '&': options += "&amp;"; break;
      case ';': options += "&semicolon;"; break;
      case ':': options += "&colon;"; break;
      default: options += ch;
    }
  }
}

// The option text every file is processed with: the option text by its
// place or "importoptions", then the entries the log and file-name
// switches add. `logFile` is set when a log is asked for.
std::optional<std::string> OptionsFromCommandLine(const CCommandLine& cl, const NamePlaces& places,
                                                  const std::string& tempFolder, std::string& logFile,
                                                  const Debug& debug, Refusal& refusal) {
  std::string options;
  std::string optionText = places.optionText;
  if (optionText.empty()) optionText = cl.GetSwitchValue("importoptions", "", false);
  optionText = PlusToBlank(optionText);
  if (!optionText.empty()) {
    optionText += ";";
    debug.Format("Import Options = %s", optionText.c_str());
    std::vector<std::string> entries;
    SplitString(optionText, ";", entries, false, false);
    options = JoinStrings(";", entries, 0);
  }
  if (Has(cl, "displaylog") || Has(cl, "log")) {
    const std::optional<std::string> folder = LogFolder(tempFolder);
    if (!folder) {
      refusal.reason = "no folder of this user's own for the log in '" + tempFolder + "'";
      return std::nullopt;
    }
    logFile = *folder + "/PVL_Log.txt";
    debug.Format("strParamLogFile = %s", logFile.c_str());
    AppendOwnEntry(options, "SETLOGFILENAME", logFile);
  }
  const int logLevel = cl.GetSwitchInt("loglevel", 0, false);
  if (Has(cl, "loglevel") && logLevel > 0) {
    AppendOwnEntry(options, "SETLOGLEVEL", std::to_string(logLevel));
    debug.Format("iLogLevel = %d", logLevel);
  }
  if (Has(cl, "skipleadningfilenumbers") || Has(cl, "slfn")) {
    AppendOwnEntry(options, "SKIPLEADINGNUMBERSINFILENAME", "1");
    debug.Line("Skip Leading Filenumbers in source file names set.");
  }
  return options;
}

// The EXIF orientation the command line asks for: the value of
// "exiforientation", else that of "eo", else 1. The values were checked
// with the other switches' (1 to 8).
int ExifOrientationFromCommandLine(const CCommandLine& cl) {
  std::string text = cl.GetSwitchValue("exiforientation", "", false, true);
  if (text.empty()) text = cl.GetSwitchValue("eo", "", false, true);
  return text.empty() ? 1 : static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// One file's engine call, as the commands below see it.
struct FileCall {
  const CCommandLine& cl;
  const CEngineLibrary& engine;
  const Debug& debug;
  const char* source;
  const char* target;
  const std::string& options;
  int exifOrientation;
};

struct CallOutcome {
  enum Kind { kCalled, kTemplateWithoutName };
  Kind kind = kCalled;
  int result = 0;
};

CallOutcome Called(int result) { return {CallOutcome::kCalled, result}; }

bool HasEither(const CCommandLine& cl, const char* name, const char* shortName) {
  return Has(cl, name) || Has(cl, shortName);
}

CallOutcome Rotate(const FileCall& c, const char* line, int mode, int byExif) {
  c.debug.Line(line);
  return Called(c.engine.RotatePVLImage(c.source, c.target, mode, 0, byExif, 1, c.options.c_str()));
}

CallOutcome RotateLeft(const FileCall& c) { return Rotate(c, "COMMAND: Rotate Left", 1, 0); }
CallOutcome RotateRight(const FileCall& c) { return Rotate(c, "COMMAND: Rotate Right", 0, 0); }
CallOutcome RotateByExif(const FileCall& c) { return Rotate(c, "COMMAND: Rotate EXIF", 9, 1); }

int ConvertFormat(const CCommandLine& cl) { return cl.GetSwitchInt("convert", 0, false); }

CallOutcome Convert(const FileCall& c) {
  c.debug.Line("COMMAND: Convert");
  return Called(c.engine.ConvertImage(c.source, c.target, ConvertFormat(c.cl), c.options.c_str()));
}

CallOutcome SetExifOrientation(const FileCall& c) {
  c.debug.Format("COMMAND: Set EXIF Orientation %d", c.exifOrientation);
  return Called(c.engine.SetPVLExifOrientation(c.source, c.exifOrientation, c.options.c_str()));
}

CallOutcome Move(const FileCall& c) {
  c.debug.Line("COMMAND: Move image");
  return Called(c.engine.MovePVLImage(c.source, c.target, c.options.c_str()));
}

CallOutcome Copy(const FileCall& c) {
  c.debug.Line("COMMAND: Copy image");
  return Called(c.engine.CopyPVLImage(c.source, c.target, c.options.c_str()));
}

// The template entry is added to this call's options only: every file gets
// the same option text.
CallOutcome ProcessWithTemplate(const FileCall& c) {
  c.debug.Line("COMMAND: UseHTMLTemplate");
  std::string name = c.cl.GetSwitchValue("usehtmltemplate", "", false);
  if (name.empty()) name = c.cl.GetSwitchValue("uht", "", false);
  if (name.empty()) return {CallOutcome::kTemplateWithoutName};
  name = PlusToBlank(name);
  c.debug.Format("HTML Template = %s", name.c_str());
  std::string options = c.options;
  AppendOwnEntry(options, "USEHTMLTEMPLATE", name);
  return Called(c.engine.ProcessImage(c.source, c.target, options.c_str()));
}

// A command of the program: it runs when its switches ask for it; the
// first in the order below that does wins.
struct Command {
  bool (*runs)(const CCommandLine&);
  CallOutcome (*call)(const FileCall&);
  bool writesTarget;  // false: the file itself is changed, a target is not used
};

constexpr Command kCommands[] = {
    {[](const CCommandLine& cl) { return HasEither(cl, "rotateleft", "rl"); }, RotateLeft, true},
    {[](const CCommandLine& cl) { return HasEither(cl, "rotateright", "rr"); }, RotateRight, true},
    {[](const CCommandLine& cl) { return HasEither(cl, "rotateexif", "re"); }, RotateByExif, true},
    // A negative format number asks for no conversion.
    {[](const CCommandLine& cl) { return Has(cl, "convert") && ConvertFormat(cl) >= 0; }, Convert, true},
    {[](const CCommandLine& cl) { return HasEither(cl, "exiforientation", "eo"); }, SetExifOrientation, false},
    {[](const CCommandLine& cl) { return Has(cl, "move"); }, Move, true},
    {[](const CCommandLine& cl) { return Has(cl, "copy"); }, Copy, true},
    {[](const CCommandLine& cl) { return HasEither(cl, "usehtmltemplate", "uht"); }, ProcessWithTemplate, true},
};

// The command the switches ask for; null: the file is processed with the
// options alone.
const Command* ChosenCommand(const CCommandLine& cl) {
  for (const Command& command : kCommands)
    if (command.runs(cl)) return &command;
  return nullptr;
}

// What the command line asks of every file; it does not change while the
// files are processed.
struct RunPlan {
  std::vector<std::string> files;
  std::string target;        // empty: each file is its own target
  std::string targetFolder;  // empty: the target keeps its folder
  std::string options;
  std::string logFile;       // empty: no log asked for
  bool displayLog = false;
  const Command* command = nullptr;
  int exifOrientation = 1;
};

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

// The files the run will write, each under the name the engine composes
// (a command that changes each file itself writes the file); refused when
// two of them clash.
bool RefusesClashingTargets(const RunPlan& plan, Refusal& refusal) {
  const bool writesTarget = plan.command == nullptr || plan.command->writesTarget;
  const Debug quiet(nullptr, false);
  std::vector<PlannedWrite> writes;
  for (const std::string& file : plan.files) {
    // A file that is not there or not regular writes nothing.
    struct stat st;
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    writes.push_back(
        {file, writesTarget ? pvl::engine::ComposedTargetName(file, plan.options, TargetOfFile(plan, file, quiet))
                            : file});
  }
  refusal.reason = FindTargetClash(writes);
  return !refusal.reason.empty();
}

// Settles, for a command that changes each file in place, that no target
// was given for it to ignore.
bool RefusesUnusedTarget(const CCommandLine& cl, const NamePlaces& places, Refusal& refusal) {
  std::string unused = places.target;
  if (unused.empty()) unused = cl.GetSwitchValue("t*arget", "", false);
  if (unused.empty()) unused = cl.GetSwitchValue("targetpath", "", false);
  if (unused.empty()) unused = places.optionText;
  if (unused.empty()) return false;
  refusal.reason = "'" + unused +
                   "' is not used: -eo sets the orientation in each file itself and takes no target and no "
                   "option text. To name several files, quote the wildcard ('*.jpg') or use -filelist. Nothing "
                   "was done.";
  return true;
}

std::optional<RunPlan> PlanRun(const CCommandLine& cl, const Debug& debug, Refusal& refusal) {
  RunPlan plan;
  std::string tempFolder;
  GetTempDirectory(260, tempFolder);
  debug.Format("strEnvironmentTempPath: %s", tempFolder.c_str());

  const CommandArguments arguments = ReadCommandArguments(cl);
  if (!arguments.unknownSwitches.empty()) {
    refusal.reason = "unknown switch '" + arguments.unknownSwitches.front() +
                     "' (pvlcli -? lists the switches; after -- every argument is a name, so that '-x.jpg' can "
                     "be named). Nothing was done.";
    return std::nullopt;
  }
  if (!arguments.valueRefusal.empty()) {
    refusal.reason = arguments.valueRefusal;
    return std::nullopt;
  }
  const std::optional<NamePlaces> places = PlaceNames(arguments.names, Has(cl, "t*arget"), refusal.reason);
  if (!places) return std::nullopt;
  plan.command = ChosenCommand(cl);
  if (plan.command != nullptr && !plan.command->writesTarget) {
    plan.exifOrientation = ExifOrientationFromCommandLine(cl);
    if (RefusesUnusedTarget(cl, *places, refusal)) return std::nullopt;
  }

  const std::string& source = places->source;
  debug.Format("strParamSourceFiles: %s", source.c_str());
  plan.files = ExpandSources(cl, source, debug);
  if (plan.files.empty()) {
    refusal.reason = Has(cl, "filelist") ? "the file list '" + source + "' names no file"
                                         : "nothing matched '" + source + "'";
    return std::nullopt;
  }
  const std::optional<std::string> target = TargetFromCommandLine(cl, *places, refusal);
  if (!target) return std::nullopt;
  plan.target = *target;
  debug.Format("Target File Name = %s", plan.target.c_str());
  plan.targetFolder = TargetFolderFromCommandLine(cl);
  debug.Format("Target Path = %s", plan.targetFolder.c_str());
  auto options = OptionsFromCommandLine(cl, *places, tempFolder, plan.logFile, debug, refusal);
  if (!options) return std::nullopt;
  plan.options = std::move(*options);
  plan.displayLog = Has(cl, "displaylog");
  if (RefusesClashingTargets(plan, refusal)) return std::nullopt;
  return plan;
}

// A negative format number is a convert command that converts nothing: it
// is found in its turn, and the next command present runs in its place.
void NoteConversionNotAskedFor(const FileCall& call, const Command* command) {
  if (!Has(call.cl, "convert")) return;
  const Command* convert =
      std::find_if(std::begin(kCommands), std::end(kCommands), [](const Command& c) { return c.call == Convert; });
  if (command == nullptr || command > convert) call.debug.Line("COMMAND: Convert");
}

CallOutcome CallEngine(const FileCall& call, const Command* command) {
  NoteConversionNotAskedFor(call, command);
  if (command != nullptr) return command->call(call);
  call.debug.Format("COMMAND: Plain ProcessImage with IO = %s", call.options.c_str());
  return Called(call.engine.ProcessImage(call.source, call.target, call.options.c_str()));
}

void WriteProgress(std::FILE* out, size_t index, const std::vector<std::string>& files) {
  std::string longName;
  GetLongPathNameOf(files[index], longName);
  std::string progress;
  FormatString(progress, "\n*** Processing file %d of %d - %s\n", static_cast<int>(index) + 1,
               static_cast<int>(files.size()), EscapeControlCharacters(longName).c_str());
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
               number, EscapeControlCharactersOfLine(reason.empty() ? message : reason).c_str());
  Write(out, text);
}

// The log as it is shown: its lines, which the log ends with CR LF, each
// escaped on its own and ended by a line feed, without one after the last.
// A line feed or carriage return alone is part of a line - a name or a
// variable's value that holds one - and is escaped with it, so that it
// cannot start a line of its own.
std::string ShownLog(std::string_view log) {
  constexpr std::string_view kLineEnd = "\r\n";
  if (log.ends_with(kLineEnd)) log.remove_suffix(kLineEnd.size());
  std::string shown;
  shown.reserve(log.size());
  for (size_t start = 0;;) {
    const size_t end = log.find(kLineEnd, start);
    shown += EscapeControlCharacters(log.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return shown;
    shown += '\n';
    start = end + kLineEnd.size();
  }
}

// Shows the log the engine wrote, then removes it unless "leavelog" keeps it.
void ShowLog(const CCommandLine& cl, const std::string& logFile, std::FILE* out) {
  if (!pvl::win::SearchPath(logFile)) return;
  std::string log, message;
  if (pvl::win::ReadFileBytes(logFile, log, message) != 0) return;
  Write(out, ShownLog(log));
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
  // The engine's version text is the library's to say.
  FormatString(banner, kBanner, ProgramVersionText(programFile).c_str(),
               EscapeControlCharacters(engineVersion).c_str());
  if (cl.IsHelpRequested(true) || ReadCommandArguments(cl).helpAsked) {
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
    Write(err, "pvlcli: " + EscapeControlCharacters(refusal.reason) + "\n");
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
      Write(err, "pvlcli: '" + EscapeControlCharacters(source) + "' is not a regular file; it was not processed\n");
      continue;
    }
    const std::string target = TargetOfFile(*plan, source, debug);
    const CallOutcome outcome = CallEngine(
        FileCall{cl, engine, debug, source.c_str(), target.c_str(), plan->options, plan->exifOrientation},
        plan->command);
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
