// HTML templates: the processed image placed into a page from a template
// folder, rendered by the web grab, and the rendering imported instead.
#include <filesystem>

#include "common/file_helpers.h"
#include "common/path_helpers.h"
#include "common/registry_key.h"
#include "engine/import_engine.h"
#include "engine/option_language.h"
#include "engine/web_address.h"
#include "platform/win/path.h"
#include "platform/win/search_path.h"

namespace {

std::string ReadRegistryText(HKEY root, const std::string& subKey, const std::string& name) {
  std::string text;
  CRegistryKey key(root);
  if (key.OpenSubKey(subKey)) key.ReadString(name, text);
  key.Close();
  return text;
}

// A template name names a folder below the root: absolute names and ".."
// pieces, which would reach outside it, name no template.
bool StaysBelowRoot(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  for (const auto& piece : std::filesystem::path(name))
    if (piece == "..") return false;
  return true;
}

}  // namespace

int CImportEngine::ProcessHtmlTemplate() {
  Log(this, kLogDetail, "Process HTML Template: Start");
  std::string root = ReadRegistryText(HKEY_CURRENT_USER, "Software\\Quenlor\\Pictavel", "HTMlTemplatePath");
  if (root.empty()) {
    const std::string installPath =
        ReadRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quenlor\\Pictavel\\Install", "Path");
    if (!installPath.empty()) root = pvl::win::JoinPath(installPath, "HTML Templates/");
  }
  if (root.empty()) {
    Error(this, kErrorTemplateFolderNotFound);
    return 1;
  }
  SetOptionValue("HTMLTEMPLATEROOTPATH", root);
  if (root.back() != '/') root += '/';

  const std::string& name = m_htmlTemplateName;
  const std::string templateFolder = root + name + "/";
  const std::string indexPath = templateFolder + "Index.htm";
  SetOptionValue("HTMLTEMPLATEPATH", name);
  SetOptionValue("HTMLTEMPLATEFULLPATH", templateFolder);
  SetOptionValue("HTMLTEMPLATEFINDEXFILEPATH", indexPath);

  if (!StaysBelowRoot(name) || !pvl::win::SearchPath(indexPath)) {
    Error(this, kErrorTemplateFileNotFound, name.c_str(), indexPath.c_str());
    return 2;
  }
  std::string page, message;
  if (ReadTextFile(indexPath, page, message) != 0) {
    Error(this, kErrorTemplateFileUnreadable, indexPath.c_str());
    return 3;
  }

  {
    // The page's variables are those of a fresh engine for the original
    // file, with $(FULLPATH) naming the processed import file; the values
    // are HTML-escaped on the way in.
    CImportEngine filler;
    filler.SetInstanceHandle(m_moduleHandle);
    if (IsOptionGiven("SKIPLEADINGNUMBERSINFILENAME")) filler.SetOptionValue("SKIPLEADINGNUMBERSINFILENAME", "1");
    std::string shortPath;
    GetShortPath(m_importFilePath, shortPath);
    filler.m_variables.Set("$(FULLPATH)", shortPath);
    filler.ReplaceVariables(page, 0, 0, m_originalFilePath, VariableContext::kHtml);
  }

  int result = 9;
  const std::string pagePath = m_run.PathOf(CRunWorkFiles::Kind::kTemplatePage);
  if (HasSnapshotComponent() && WriteTextFile(m_run.Add(CRunWorkFiles::Kind::kTemplatePage, pagePath), page,
                                              message, 0, false, false) == 0) {
    if (!IsOptionGiven("NOCLIPRECTONHTMLTEMPLATE"))
      SetOptionValue("SETWEBGRABCLIPRECT",
                     "0,0," + std::to_string(GetWidth()) + "," + std::to_string(GetHeight()));
    const std::string grabbed = WebGrab(pvl::engine::FileAddress(pagePath), m_importFilePath);
    // Only a rendering that could be loaded replaces the image.
    if (!grabbed.empty() && Load(grabbed, CImageObject::kNone, 0, false) == 0) result = 0;
    m_run.Done(pagePath);
  }
  Log(this, kLogDetail, "Process HTML Template: End");
  return result;
}
