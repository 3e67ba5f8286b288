// Parses and walks a DXL-like document of about 50 MB and 200,000 elements
// (made here) with CXmlDocument, and parses the same text with expat in the
// same run, so that the two can be compared on one machine.
//
//   xml_bench [megabytes]      default 50
#include <expat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "notes/xml/xml_document.h"

namespace {

// One note of a database export: note information, text items and one file
// attachment whose data is Base64, as an exporter writes them.
void AppendDocument(std::string& out, int number, const std::string& fileData) {
  char line[256];
  std::snprintf(line, sizeof line,
                "<document form='Memo'>\r\n<noteinfo noteid='%x' unid='%032X' sequence='1'>\r\n"
                "<created><datetime>20261214T093000,00+01</datetime></created>\r\n</noteinfo>\r\n",
                number, number);
  out += line;
  for (int i = 0; i < 8; ++i) {
    std::snprintf(line, sizeof line, "<item name='Field%d'><text>Value %d of note %d &amp; more text</text></item>\r\n", i,
                  i, number);
    out += line;
  }
  out += "<item name='$FILE' summary='true'><object><file hosttype='msdos' name='picture.jpg'>";
  out += "<filedata>";
  out += fileData;
  out += "</filedata></file></object></item>\r\n</document>\r\n";
}

struct ExpatCounts {
  long elements = 0;
  long textBytes = 0;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 50.0;
  // 8,334 notes of 24 elements each give 200,000 elements; the attachment
  // size fills the text up to the requested size.
  const int notes = 8334;
  const size_t perNote = static_cast<size_t>(megabytes * 1024 * 1024 / notes);
  std::string probe;
  AppendDocument(probe, 0, "");
  const size_t dataBytes = perNote > probe.size() ? (perNote - probe.size()) * 3 / 4 : 0;
  std::string raw(dataBytes, '\0');
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<char>(i * 131 + 7);
  const std::string fileData = CXmlDocument::EncodeBase64(raw.data(), raw.size());

  std::string text = "<?xml version='1.0' encoding='utf-8'?>\r\n<database title='bench'>\r\n";
  text.reserve(static_cast<size_t>(megabytes * 1.05 * 1024 * 1024));
  for (int n = 0; n < notes; ++n) AppendDocument(text, n, fileData);
  text += "</database>\r\n";
  std::printf("document: %.1f MB, %d notes\n", static_cast<double>(text.size()) / (1024 * 1024), notes);

  // CXmlDocument: parse, then walk every element reading its name, the item
  // names and the data of elements without children.
  auto start = std::chrono::steady_clock::now();
  CXmlDocument doc;
  const bool wellFormed = doc.SetDocumentText(text);
  const double parseSeconds = Seconds(start);
  start = std::chrono::steady_clock::now();
  long elements = 0;
  long dataBytesRead = 0;
  long nameBytes = 0;
  for (;;) {
    if (doc.FindElement()) {
      ++elements;
      nameBytes += static_cast<long>(doc.GetElementName(doc.GetElementIndex()).size());
      if (doc.Entry(doc.GetElementIndex()).firstChild == 0) {
        dataBytesRead += static_cast<long>(doc.GetData().size());
      } else {
        nameBytes += static_cast<long>(doc.GetAttribute("name").size());
      }
      doc.EnterElement();
      continue;
    }
    if (!doc.LeaveElement()) break;
  }
  const double walkSeconds = Seconds(start);
  start = std::chrono::steady_clock::now();
  const size_t formattedSize = doc.GetFormattedDocument(3).size();
  const double formatSeconds = Seconds(start);

  // expat on the same text: elements counted, character data summed.
  start = std::chrono::steady_clock::now();
  ExpatCounts counts;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &counts);
  XML_SetStartElementHandler(parser, [](void* data, const XML_Char*, const XML_Char**) {
    ++static_cast<ExpatCounts*>(data)->elements;
  });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char*, int length) {
    static_cast<ExpatCounts*>(data)->textBytes += length;
  });
  const bool expatOk = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  const double expatSeconds = Seconds(start);

  const double mb = static_cast<double>(text.size()) / (1024 * 1024);
  std::printf("CXmlDocument: parse %.3f s (%.0f MB/s), walk %.3f s, total %.3f s; %ld elements, %ld data bytes, %s\n",
              parseSeconds, mb / parseSeconds, walkSeconds, parseSeconds + walkSeconds, elements, dataBytesRead,
              wellFormed ? "well-formed" : "NOT well-formed");
  std::printf("CXmlDocument: formatted with an indent of 3 in %.3f s (%.1f MB)\n", formatSeconds,
              static_cast<double>(formattedSize) / (1024 * 1024));
  std::printf("expat:        parse %.3f s (%.0f MB/s); %ld elements, %ld character bytes, %s\n", expatSeconds,
              mb / expatSeconds, counts.elements, counts.textBytes, expatOk ? "ok" : "FAILED");
  return wellFormed && expatOk && elements == counts.elements ? 0 : 1;
}
