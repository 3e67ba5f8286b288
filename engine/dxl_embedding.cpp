// Putting the import file into the document: the DXL built from the
// templates with the Base64 picture and the run's variables, imported through
// the DXL processor, and the rollback that imports the backup DXL when that
// failed.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/file_helpers.h"
#include "common/file_info.h"
#include "common/text_helpers.h"
#include "engine/dxl_templates.h"
#include "engine/import_engine.h"
#include "engine/option_language.h"
#include "engine/rich_text_search.h"
#include "notes/dxl/dxl_processor.h"
#include "platform/win/base64.h"
#include "platform/win/resource.h"

namespace {

// The Base64 file: lines of 76 characters (57 bytes), each ended by CR LF;
// blocks of whole lines encode on their own.
constexpr size_t kBytesPerLine = 57;
constexpr pvl::win::Base64Layout kFileBase64Layout{.lineLength = 76, .lineEnd = "\r\n"};

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// "%ld" of the low 32 bits of the size.
std::string SizeText(uint32_t size) { return std::to_string(static_cast<int32_t>(size)); }

// Where the document's own items and, with REPLACEWITHVARIABLE, the picture
// element go while the run's placeholders are filled, and where the field's
// name goes: it is written as the caller gave it, after every placeholder,
// so a "$(...)" in it is never expanded.
constexpr const char kItemsMark[] = "<!--pvl:items-->";
constexpr const char kPictureMark[] = "<!--pvl:picture-->";
constexpr const char kFieldNameMark[] = "<!--pvl:fieldname-->";

}  // namespace

void CImportEngine::JoinDocumentItems(std::string& dxl, DocumentItems& items) const {
  std::string joined = std::move(items.carried);
  if (items.replacing) {
    // The picture element, filled, stands after its mark at the end.
    const size_t picture = dxl.find(kPictureMark);
    if (picture == std::string::npos) return;
    const std::string element = dxl.substr(picture + std::strlen(kPictureMark));
    dxl.erase(picture);
    pvl::engine::ReplaceReadableText(items.field, GetOption("REPLACEWITHVARIABLE"), element);
    joined += items.field;
  }
  const size_t at = dxl.find(kItemsMark);
  if (at == std::string::npos) return;
  pvl::ReplaceAll(joined, "\r\n", "\n");
  dxl.replace(at, std::strlen(kItemsMark), joined);
}

namespace pvl::engine {

std::string XmlValue(const std::string& value) {
  return CImportEngine::EscapeVariableValue(value, CImportEngine::VariableContext::kXml, false);
}

std::string BuildDocumentDxl(const std::string& documentTemplate, const std::string& items,
                             const std::string& replicaIdText, const std::string& unidText,
                             const std::string& formName) {
  std::string dxl = documentTemplate;
  pvl::ReplaceAll(dxl, "\r\n", "\n");
  pvl::ReplaceAll(dxl, "$(REPLICAID)", XmlValue(replicaIdText));
  pvl::ReplaceAll(dxl, "$(UNID)", XmlValue(unidText));
  if (formName.empty())
    pvl::ReplaceAll(dxl, "form='$(FORMNAME)'", "");
  else
    pvl::ReplaceAll(dxl, "$(FORMNAME)", XmlValue(formName));
  std::string itemText = items;
  pvl::ReplaceAll(itemText, "\r\n", "\n");
  pvl::ReplaceAll(dxl, "$(TEMPLATE_FIELD_DATA)", itemText);
  return dxl;
}

}  // namespace pvl::engine

void EncodeBase64Block(char* out, const unsigned char* bytes, size_t count) {
  const std::string text = pvl::win::EncodeBase64(std::string_view(reinterpret_cast<const char*>(bytes), count));
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = '\0';
}

bool EncodeFileBase64(const std::string& targetPath, const std::string& sourcePath) {
  FilePtr source(std::fopen(sourcePath.c_str(), "rb"));
  if (!source) return false;
  std::FILE* target = std::fopen(targetPath.c_str(), "wb");
  if (target == nullptr) return false;

  // Whole lines are encoded a block of lines at a time. Every write is
  // checked: a short file would import as a picture without its data.
  constexpr size_t kLinesPerBlock = 1024;
  std::string input(kBytesPerLine * kLinesPerBlock, '\0');
  std::string output;
  bool ok = true;
  while (ok) {
    const size_t got = std::fread(input.data(), 1, input.size(), source.get());
    if (got < input.size() && std::ferror(source.get())) ok = false;
    if (got == 0) break;
    output.clear();
    pvl::win::AppendBase64(std::string_view(input).substr(0, got), kFileBase64Layout, &output);
    if (std::fwrite(output.data(), 1, output.size(), target) != output.size()) ok = false;
    if (got < input.size()) break;
  }
  if (std::fflush(target) != 0) ok = false;
  const int saved = errno;
  if (std::fclose(target) != 0) ok = false;
  else if (!ok) errno = saved;
  return ok;
}

std::string CImportEngine::LoadHtmlResource(int number) {
  std::optional<std::string_view> bytes =
      pvl::win::FindResource(pvl::win::kResourceTypeHtml, static_cast<uint32_t>(number));
  if (!bytes) return std::string();
  const size_t zero = bytes->find('\0');
  return std::string(zero == std::string_view::npos ? *bytes : bytes->substr(0, zero));
}

int CImportEngine::EncodeImageAsBase64() {
  Log(this, kLogDetail, "Encode image as Base64: Start");
  const std::string& base64Path = m_run.Add(CRunWorkFiles::Kind::kBase64, m_run.PathOf(CRunWorkFiles::Kind::kBase64));
  RemoveFileQuietly(base64Path);
  errno = 0;
  const bool encoded = EncodeFileBase64(base64Path, m_importFilePath);
  const int cause = errno;
  Log(this, kLogDetail, "Encode image as Base64: Finish");
  if (encoded) return 0;
  Error(this, kErrorBase64WorkFile, base64Path.c_str(),
        cause != 0 ? std::strerror(cause) : "the picture could not be encoded");
  m_run.Discard(base64Path);
  return 1;
}

int CImportEngine::EmbedImportFile(const std::string& fieldName, const std::string& noteIdText,
                                   const std::string& unidText, const std::string& replicaIdText,
                                   const std::string& formName) {
  const bool attachMode = IsOptionGiven("ATTACHIMAGE");
  if (!attachMode && EncodeImageAsBase64() != 0) return kResultNothingChanged;

  DocumentItems documentItems;
  std::string dxl;
  if (const int built = BuildImportTemplate(attachMode, fieldName, noteIdText, dxl, documentItems); built != 0)
    return built;

  std::string base64;
  if (!attachMode) {
    std::string message;
    if (ReadTextFile(m_run.PathOf(CRunWorkFiles::Kind::kBase64), base64, message) != 0) {
      Error(this, kErrorDxlWorkFile, message.c_str());
      return kResultNothingChanged;
    }
  }

  Log(this, kLogDetail, "Replace variables: Start.");
  ReplaceDocumentVariables(dxl, fieldName, noteIdText, unidText, replicaIdText, formName);
  ReplaceFileStamps(dxl, "ORIGINAL_", m_originalFilePath);
  ReplaceFileStamps(dxl, "IMPORT_", m_importFilePath);
  constexpr VariableContext kXml = VariableContext::kXml;
  ReplaceImageVariables("ORIGINAL_", dxl, m_originalFilePath, m_original.width, m_original.height,
                        m_original.bitsPerPixel, m_original.formatCode, m_original.xResolution,
                        m_original.yResolution, m_original.resolutionUnit, kXml);
  ReplaceImageVariables("IMPORT_", dxl, m_importFilePath, static_cast<int32_t>(GetWidth()),
                        static_cast<int32_t>(GetHeight()), static_cast<int32_t>(GetBitsPerPixel()),
                        m_importFormatCode, static_cast<int32_t>(GetFileXResolution()),
                        static_cast<int32_t>(GetFileYResolution()), GetFileResolutionUnit(), kXml);
  ReplaceIptcVariables(dxl, kXml);
  ReplaceExifVariables(dxl, kXml);
  ReplaceUserVariables(dxl, kXml);
  ReplaceDisplayedSize(dxl);
  pvl::ReplaceAll(dxl, "$(METADATA_FIELD)", "");
  pvl::ReplaceAll(dxl, kFieldNameMark, pvl::engine::XmlValue(fieldName));
  // The Base64 text holds no "$(": it goes in last, after every other
  // placeholder has been replaced, so the later replacements do not walk it.
  pvl::ReplaceAll(dxl, "$(IMPORT_BASE64_DATA)", base64);
  Log(this, kLogDetail, "Replace variables: Finish.");
  JoinDocumentItems(dxl, documentItems);
  return ImportDxlWorkFile(dxl);
}

int CImportEngine::BuildImportTemplate(bool attachMode, const std::string& fieldName, const std::string& noteIdText,
                                       std::string& dxl, DocumentItems& items) {
  // The run fills the placeholders only in the text it writes itself: the
  // document template and the picture's item or element. The items that the
  // document already holds join afterwards as they are, so that a "$(UNID)"
  // a user typed into one of them stays. Marks stand for them meanwhile:
  // substituted values are XML-escaped, so no value can make a mark.
  Log(this, kLogDetail, "DXL Template: Start.");
  dxl = LoadHtmlResource(pvl::engine::kDocumentTemplate);
  items = DocumentItems{};
  // An import that replaces the whole note takes the document's other items
  // with it, as they are now (the target field is gone already): the call
  // puts a picture into one field and leaves the rest as it was.
  if (!attachMode && IsOptionGiven("DXLIMPORTUSEREPLACE")) {
    if (const int exported = ExportCurrentItems(noteIdText, items.carried); exported != 0) return exported;
  }
  std::string fieldContent = kItemsMark;
  std::string pictureElement;
  if (!attachMode && IsOptionGiven("REPLACEWITHVARIABLE")) {
    Log(this, kLogDetail, "DXL Template: ReplaceWithVariable template will be used.");
    // The text is replaced inside the named field's rich text only, where a
    // reader sees it: the document's other items, the field's markup and
    // its Base64 data keep it as they hold it.
    std::string recorded;
    const int answer = ExtractItemElements(m_firstExport, recorded, 0);
    const std::string value = GetOption("REPLACEWITHVARIABLE");
    const std::string_view field = pvl::engine::FindItemElement(recorded, fieldName);
    if (field.find("<richtext>") == std::string_view::npos || !pvl::engine::ContainsReadableText(field, value)) {
      // The analysis has reported a text the whole document lacks already.
      if (pvl::engine::ContainsReadableText(m_firstExport, value))
        Error(this, kErrorReplaceVariableNotFound, value.c_str());
      return kResultNothingChanged;
    }
    items.field = field;
    pictureElement = answer == 2 ? pvl::engine::kParagraphPictureElement : pvl::engine::kPictureElement;
    items.replacing = true;
  } else if (!attachMode) {
    fieldContent += LoadHtmlResource(pvl::engine::kPictureFieldTemplate);
    Log(this, kLogDetail, "DXL Template: New field template will be used.");
  } else {
    // The document as it was: the items of the backup.
    items.carried = m_backupItems;
    Log(this, kLogDetail, "DXL Template: Empty field template will be used.");
  }
  pvl::ReplaceAll(dxl, "$(TEMPLATE_FIELD_DATA)", fieldContent);
  if (items.replacing) dxl += kPictureMark + pictureElement;
  pvl::ReplaceAll(dxl, "\r\n", "\n");
  Log(this, kLogDetail, "DXL Template: Finish.");
  return 0;
}

void CImportEngine::ReplaceDocumentVariables(std::string& dxl, const std::string& fieldName,
                                             const std::string& noteIdText, const std::string& unidText,
                                             const std::string& replicaIdText, const std::string& formName) {
  using pvl::engine::XmlValue;
  auto replaceLogged = [&](const char* name, const std::string& value) {
    pvl::ReplaceAll(dxl, name, XmlValue(value));
    Log(this, kLogDetail, "Replace variables: Variable '%s' contain '%s'", name, value.c_str());
  };
  replaceLogged("$(REPLICAID)", replicaIdText);
  replaceLogged("$(NOTEID)", noteIdText);
  replaceLogged("$(UNID)", unidText);
  if (formName.empty())
    pvl::ReplaceAll(dxl, "form='$(FORMNAME)'", "");
  else
    pvl::ReplaceAll(dxl, "$(FORMNAME)", XmlValue(formName));
  pvl::ReplaceAll(dxl, "$(IMPORT_FIELDNAME)", kFieldNameMark);
  Log(this, kLogDetail, "Replace variables: Variable '%s' contain '%s'", "$(IMPORT_FIELDNAME)", fieldName.c_str());
  replaceLogged("$(IMPORT_TYPE)", m_importFormatCode == CImageObject::kGif ? "gif" : "jpeg");
}

void CImportEngine::SetLoggedVariable(std::string& dxl, const std::string& name, const std::string& value,
                                      bool escaped) {
  pvl::ReplaceAll(dxl, name, escaped ? pvl::engine::XmlValue(value) : value);
  m_variables.Set(name, value);
  Log(this, kLogDetail, "Replace variables: Variable '%s' contain '%s'", name.c_str(), value.c_str());
}

void CImportEngine::ReplaceFileStamps(std::string& dxl, const std::string& prefix, const std::string& path) {
  CFileInfo record;
  record.ReadFrom(path, 0);
  SetLoggedVariable(dxl, "$(" + prefix + "IMG_CREATION_TIMESTAMP)",
                    record.GetCreationTime().Format("%d.%m.%Y %H:%M:%S"), true);
  SetLoggedVariable(dxl, "$(" + prefix + "IMG_LASTWRITE_TIMESTAMP)",
                    record.GetLastWriteTime().Format("%d.%m.%Y %H:%M:%S"), true);
  SetLoggedVariable(dxl, "$(" + prefix + "IMG_FILESIZE)", SizeText(record.GetSize()), true);
}

void CImportEngine::ReplaceDisplayedSize(std::string& dxl) {
  // The displayed size: the image's own, or fitted into OUTPUTSIZE's box.
  const int32_t imageWidth = static_cast<int32_t>(GetWidth());
  const int32_t imageHeight = static_cast<int32_t>(GetHeight());
  std::string widthText = std::to_string(imageWidth) + "px";
  std::string heightText = std::to_string(imageHeight) + "px";
  if (!IsOptionGiven("OUTPUTSIZE")) {
    SetLoggedVariable(dxl, "$(IMPORT_HEIGHT)", heightText, false);
    SetLoggedVariable(dxl, "$(IMPORT_WIDTH)", widthText, false);
    return;
  }
  const std::vector<std::string> pieces = SplitString(GetOption("OUTPUTSIZE"), ",", true, true);
  if (pieces.size() == 2) {
    int32_t boxWidth = std::atoi(pieces[0].c_str());
    int32_t boxHeight = std::atoi(pieces[1].c_str());
    if (boxWidth == 0 && boxHeight > 0 && imageHeight > 0)
      boxWidth = static_cast<int32_t>(static_cast<double>(imageWidth) * boxHeight / imageHeight);
    if (boxHeight == 0 && boxWidth > 0 && imageWidth > 0)
      boxHeight = static_cast<int32_t>(static_cast<double>(imageHeight) * boxWidth / imageWidth);
    const Size size = FitWithin(boxWidth, boxHeight);
    // A box that gives no size leaves the picture at its own size.
    if (size.cx > 0 && size.cy > 0) {
      widthText = std::to_string(size.cx) + "px";
      heightText = std::to_string(size.cy) + "px";
    }
  }
  SetLoggedVariable(dxl, "$(IMPORT_WIDTH)", widthText, false);
  SetLoggedVariable(dxl, "$(IMPORT_HEIGHT)", heightText, false);
}

int CImportEngine::ImportDxlWorkFile(std::string& dxl) {
  const std::string importPath =
      m_run.Add(CRunWorkFiles::Kind::kDxlImport, m_run.PathOf(CRunWorkFiles::Kind::kDxlImport));
  std::string message;
  const int written = WriteTextFile(importPath, dxl, message, 0, false, false);
  dxl.clear();
  dxl.shrink_to_fit();
  if (written != 0) {
    Error(this, kErrorDxlWorkFile, message.c_str());
    m_run.Discard(importPath);
    return kResultNothingChanged;
  }
  const int result = ImportDxlFile(importPath);
  m_run.Done(importPath);
  return result;
}

namespace {

// One import through a processor of its own, with the engine's options.
int RunDxlImport(CImportEngine* engine, const std::string& database, const std::string& server,
                 const std::string& textOrPath, bool fromFile) {
  DXLProcessor processor;
  processor.SetNotesInitialised(1);
  processor.SetDatabase(database, server);
  processor.ImportOptions().SetDocumentsImportOption(engine->IsOptionGiven("DXLIMPORTUSEREPLACE") ? 6 : 10);
  processor.ImportOptions().SetReplicaRequiredForReplaceOrUpdate(0);
  processor.ImportOptions().SetInputValidationOption(0);
  const int result = fromFile ? processor.ImportFile(textOrPath) : processor.Import(textOrPath);
  if (result != 0)
    CImportEngine::Error(engine, kErrorReimport, processor.GetLastErrorText().c_str());
  return result;
}

}  // namespace

int CImportEngine::ImportDxlText(const std::string& text) {
  Log(this, kLogDetail, "DXL Import: Start");
  const int result = RunDxlImport(this, m_database, m_server, text, false);
  Log(this, kLogDetail, "DXL Import: Finish,  Return code=%ld", static_cast<long>(result));
  return result;
}

int CImportEngine::ImportDxlFile(const std::string& path) {
  Log(this, kLogDetail, "DXL Import File: Start");
  const int result = RunDxlImport(this, m_database, m_server, path, true);
  Log(this, kLogDetail, "DXL Import File: Finish,  Return code=%ld", static_cast<long>(result));
  return result;
}

void CImportEngine::RollbackDocument(const std::string& unidText, const std::string& replicaIdText,
                                     const std::string& formName) {
  Log(this, kLogDetail, "Rollback - reimport of orginal DXL: Start.");
  std::string items;
  ExtractItemElements(m_secondExport, items, 0);
  // Without the document's items the backup would make the document empty:
  // it is kept for the user instead of being imported.
  int result = 1;
  if (!items.empty()) {
    const std::string backup = pvl::engine::BuildDocumentDxl(LoadHtmlResource(pvl::engine::kDocumentTemplate),
                                                             items, replicaIdText, unidText, formName);
    result = ImportDxlText(backup);
  }
  if (result != 0) {
    // The backup is the user's copy of the document now: it leaves the run's
    // folder for the work folder.
    m_backupDxlPath = m_run.HandOver(m_backupDxlPath);
    Error(this, kErrorRollbackFailed, m_backupDxlPath.c_str());
    return;
  }
  Log(this, kLogDetail, "Rollback - reimport of orginal DXL: Finish. Return code=%ld", static_cast<long>(result));
  m_run.Discard(m_backupDxlPath);
}
