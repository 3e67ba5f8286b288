// The DXL templates the engine library carries and the building blocks of
// the DXL it imports into a document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pvl::engine {

// Resource numbers of the templates (HTML resources of the library).
constexpr int kDocumentTemplate = 101;       // the document
constexpr int kMetadataFieldTemplate = 102;  // a text-list item (carried, not used)
constexpr int kPictureFieldTemplate = 104;   // the rich-text item with the picture

// The picture element used in place of the REPLACEWITHVARIABLE text, and the
// same wrapped in a paragraph.
inline constexpr const char* kPictureElement =
    "<picture height='$(IMPORT_HEIGHT)' width='$(IMPORT_WIDTH)'><$(IMPORT_TYPE)>$(IMPORT_BASE64_DATA)"
    "</$(IMPORT_TYPE)></picture>";
inline constexpr const char* kParagraphPictureElement =
    "<pardef id='1'/><par def='1'><picture height='$(IMPORT_HEIGHT)' width='$(IMPORT_WIDTH)'><$(IMPORT_TYPE)>"
    "$(IMPORT_BASE64_DATA)</$(IMPORT_TYPE)></picture></par>";

// The item elements of an exported note: from the first item's start to the
// last item's end; empty when it has none.
std::string ItemElementsOf(const std::string& dxl);
// The element of the item named `name` (any case) among exported item
// elements; empty when there is none.
std::string_view FindItemElement(std::string_view items, const std::string& name);

// A value as it is written into the DXL: XML-escaped.
std::string XmlValue(const std::string& value);

// The document template with the document's identity and items, CR LF made
// LF. The template's own placeholders are filled before the items go in, so
// item text that looks like a placeholder stays as the document holds it.
// Without a form name the form attribute is left out.
std::string BuildDocumentDxl(const std::string& documentTemplate, const std::string& items,
                             const std::string& replicaIdText, const std::string& unidText,
                             const std::string& formName);

}  // namespace pvl::engine

// Writes the Base64 text of the source file to the target: lines of 76
// characters (57 bytes), each ended by CR LF, the rest on a last line. False
// when either file cannot be opened.
bool EncodeFileBase64(const std::string& targetPath, const std::string& sourcePath);
// Base64 of up to 57 bytes, padded with "=", ended by a zero byte; `out`
// holds at least 77 characters.
void EncodeBase64Block(char* out, const unsigned char* bytes, size_t count);
