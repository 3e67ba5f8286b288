// Sources the image object cannot read become a JPEG first: PDF, EPS and
// PostScript through the Ghostscript console program, web addresses and HTML
// or MHT files through the web-snapshot component (the web grab, which the
// overlay, frame and template commands use as well).
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/file_helpers.h"
#include "common/path_helpers.h"
#include "common/process_helpers.h"
#include "common/text_helpers.h"
#include "engine/import_engine.h"
#include "engine/option_language.h"
#include "engine/web_address.h"
#include "platform/win/path.h"
#include "platform/win/process.h"

namespace {

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

// The program that renders PDF, EPS and PostScript: the setting as given,
// with the Windows console program's names standing for Debian's gs.
std::string GhostscriptCommand(const std::string& setting) {
  const std::string upper = pvl::ToUpperAscii(setting);
  if (upper.empty() || upper == "GSWIN32C.EXE" || upper == "GSWIN32C" || upper == "GSWIN64C.EXE" ||
      upper == "GSWIN64C")
    return "gs";
  return setting;
}

// A parameter that would lift Ghostscript's file-access limits: its safe
// mode switched off or delayed, file permissions widened, or an argument
// file read (which could hold any of these).
bool LiftsSafeMode(const std::string& argument) {
  const std::string upper = pvl::ToUpperAscii(argument);
  if (upper.starts_with("@") || upper.starts_with("--PERMIT-")) return true;
  if (upper.starts_with("-D") || upper.starts_with("-S")) {
    std::string name = upper.substr(2, upper.find('=') == std::string::npos ? std::string::npos : upper.find('=') - 2);
    return name == "NOSAFER" || name == "DELAYSAFER" || name == "SAFER";
  }
  return false;
}

// Ghostscript reads '%' in an output name as a page-number format.
std::string EscapePercent(const std::string& path) {
  std::string out;
  for (char c : path) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

const char* SnapStatusMessage(int32_t status) {
  switch (status) {
    case -1: return "Fail to take the snapshot of the page";
    case -2: return "Fail to save to file.";
    case -3: return "Fail to open the URL.";
    case -4: return "Time is out before taking a snapshot";
    default: return "";
  }
}

}  // namespace

namespace pvl::engine {

bool IsWebAddress(const std::string& text) {
  const std::string upper = pvl::ToUpperAscii(text);
  return upper.starts_with("HTTP://") || upper.starts_with("HTTPS://") || upper.starts_with("FILE://");
}

std::string FileAddress(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string address = "file://";
  for (unsigned char c : AbsolutePath(path)) {
    if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c) != nullptr || c >= 0x80) {
      address += static_cast<char>(c);
    } else {
      address += '%';
      address += kHex[c >> 4];
      address += kHex[c & 15];
    }
  }
  return address;
}

}  // namespace pvl::engine

std::string CImportEngine::PrepareInputFile(const std::string& path) {
  m_preparationError = 0;
  // Each way out without a prepared file has reported its error.
  auto failed = [this](const EngineError& reported) {
    m_preparationError = reported.number;
    return std::string();
  };
  auto grabbed = [&](const std::string& picture) { return picture.empty() ? failed(kErrorWebGrab) : picture; };
  if (HasSnapshotComponent() && pvl::engine::IsWebAddress(path)) return grabbed(WebGrab(path, ""));

  std::string drive, folder, name, extension;
  SplitPath(false, path, drive, folder, name, extension);
  const std::string upperExtension = pvl::ToUpperAscii(extension);
  // A run on a document keeps even this file in its own folder.
  std::string outputFolder;
  if (m_run.HasPrivateFolder())
    outputFolder = m_run.GetFolder();
  else
    GetTempDirectory(260, outputFolder);
  const std::string outputPath = pvl::win::JoinPath(outputFolder, name + ".jpg");

  if (upperExtension == "HTM" || upperExtension == "HTML" || upperExtension == "MHT")
    return grabbed(WebGrab(pvl::engine::FileAddress(path), ""));
  if (upperExtension != "EPS" && upperExtension != "PS" && upperExtension != "PDF") return std::string();

  Log(this, kLogDetail, "%s File Deteched - Attempting to use user's existing Ghostscript install",
      upperExtension.c_str());
  // The work file must be writable before Ghostscript is asked to write it.
  RemoveFileQuietly(outputPath);
  std::string message;
  if (WriteTextFile(outputPath, "Dummy", message, 0, false, false) != 0) {
    Error(this, kErrorPreparedFileNotWritten, message.c_str());
    return failed(kErrorPreparedFileNotWritten);
  }
  RemoveFileQuietly(outputPath);
  // An option-like source name must stay a file name.
  const std::string sourcePath = AbsolutePath(path);

  bool ran = false;
  if (!FileExists(outputPath)) {
    std::vector<std::string> arguments = {"-dSAFER", "-q"};
    // Split by the command-line rules, but never handed to a shell; the
    // splitter's first piece is a program name, here a stand-in.
    std::vector<std::string> parameters = pvl::win::SplitCommandLine("x " + m_ghostscriptParameters);
    if (!parameters.empty()) parameters.erase(parameters.begin());
    for (const std::string& parameter : parameters) {
      if (LiftsSafeMode(parameter)) {
        Error(this, kErrorGhostscriptUnsafeParameter, parameter.c_str());
        return failed(kErrorGhostscriptUnsafeParameter);
      }
      arguments.push_back(parameter);
    }
    for (const char* fixed : {"-dNOPAUSE", "-dBATCH", "-sDEVICE=jpeg"}) arguments.push_back(fixed);
    arguments.push_back("-sOutputFile=" + EscapePercent(outputPath));
    arguments.push_back(sourcePath);
    const std::string program = GhostscriptCommand(m_ghostscriptProgram);
    m_run.Add(CRunWorkFiles::Kind::kScratch, outputPath);
    const uint32_t rc = RunShellCommand(program, arguments);
    if (CommandWasNotStarted(rc)) {
      Error(this, kErrorGhostscriptNotStarted, program.c_str(),
            std::strerror(static_cast<int>(rc & ~kCommandNotStarted)));
      return failed(kErrorGhostscriptNotStarted);
    }
    if (rc != 0) {
      // A failed conversion may leave a partial picture behind.
      m_run.Discard(outputPath);
      Error(this, kErrorGhostscriptFailed, path.c_str(), rc);
      return failed(kErrorGhostscriptFailed);
    }
    if (!FileExists(outputPath)) {
      // A document without a page converts without an error and no picture.
      Error(this, kErrorGhostscriptNoPage, path.c_str());
      return failed(kErrorGhostscriptNoPage);
    }
    ran = true;
  }
  if (ran) Log(this, kLogDetail, "%s Conversion - second attempt - finished: rc=OK", upperExtension.c_str());
  return outputPath;
}

std::string CImportEngine::WebGrab(const std::string& address, const std::string& fixedOutputPath) {
  m_snapshot.SetBrowserSize(0, 0);
  m_snapshot.SetBrowserSizeFlag(1);

  // Each setting's value has exactly its number of parts, or it is ignored.
  auto parts = [&](const char* option, size_t count, std::vector<std::string>& pieces) {
    if (!IsOptionGiven(option)) return false;
    pieces = SplitString(GetOption(option), ",", true, true);
    return pieces.size() == count;
  };
  auto number = [](const std::string& text) { return static_cast<int32_t>(std::atol(text.c_str())); };
  std::vector<std::string> p;
  if (parts("SETWEBGRABBROWSERSIZE", 2, p)) {
    m_snapshot.SetBrowserSize(number(p[0]), number(p[1]));
    m_snapshot.SetBrowserSizeFlag(1);
  }
  if (parts("SETWEBGRABTIMEOUT", 1, p)) m_snapshot.SetTimeout(number(p[0]));
  if (parts("SETWEBGRABDELAY", 1, p)) m_snapshot.SetDelay(number(p[0]));
  if (parts("SETWEBGRABENABLEACTIVEX", 1, p)) m_snapshot.EnableActiveX(number(p[0]));
  if (parts("SETWEBGRABENABLESCRIPT", 1, p)) m_snapshot.EnableScript(number(p[0]));
  if (parts("SETWEBGRABENABLEJAVA", 1, p)) m_snapshot.EnableJava(number(p[0]));
  if (parts("SETWEBGRABPOSTDATA", 1, p)) m_snapshot.SetPostData(p[0]);
  if (parts("SETWEBGRABCOOKIE", 2, p)) m_snapshot.SetCookie(address, p[0], p[1]);
  if (parts("SETWEBGRABZOOM", 1, p)) {
    const int32_t zoom = number(p[0]);
    if (zoom >= 1 && zoom <= 5) m_snapshot.SetZoom(zoom);
  }
  if (parts("SETWEBGRABLOGONUSER", 3, p)) m_snapshot.SetLogonUser(p[0], p[1], p[2]);

  m_snapshot.SetPreSnapFlag(1);
  m_snapshot.SnapUrl(address, "*");
  int32_t status = m_snapshot.GetSnapStatus();
  if (status == 1) {
    if (parts("SETWEBGRABCLIPRECT", 4, p))
      m_snapshot.SetClipRect(number(p[0]), number(p[1]), number(p[2]), number(p[3]));
    std::string title = m_snapshot.GetPageTitle();
    if (title.empty()) title = "Web";
    // The title comes from the page: it is reduced to a plain file name.
    std::string snapshotName = "QLPVL " + title + " SiteImage";
    MakeValidFileName(snapshotName);
    std::string outputPath = fixedOutputPath.empty()
                                 ? m_run.PathOf(snapshotName + ".jpg")
                                 : fixedOutputPath;
    // A snapshot of its own serves one step; a fixed output path is the
    // caller's file.
    if (fixedOutputPath.empty()) m_run.Add(CRunWorkFiles::Kind::kScratch, outputPath);
    m_snapshot.SaveSnapshot(outputPath);
    status = m_snapshot.GetSnapStatus();
    if (status == 1) {
      if (!IsOptionGiven("FORCEIMPORTFILENAME")) SetOptionValue("FORCEIMPORTFILENAME", snapshotName);
      if (IsOptionGiven("ATTACHWEBGRABHTMLFILE")) {
        m_webGrabHtmlPath =
            m_run.Add(CRunWorkFiles::Kind::kWebGrabHtml, m_run.PathOf(CRunWorkFiles::Kind::kWebGrabHtml));
        std::string message;
        WriteTextFile(m_webGrabHtmlPath, m_snapshot.GetPageHtml(), message, 0, false, false);
      }
      return outputPath;
    }
  }
  Error(this, kErrorWebGrab, SnapStatusMessage(status));
  return std::string();
}
