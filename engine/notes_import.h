// The Notes road: importing an image into a rich-text field of a document,
// with the post-steps (attachments, preview, metadata items, image
// resource, processing time, log item), and its two variants that attach
// the processed file or store it as an image resource.
//
// The exported functions of the engine library are thin wrappers over these.
// Calls are serialised: the DXL processor and the LN classes' throw switch
// are process-wide, so one import runs at a time in a process.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/option_language.h"
#include "platform/notes/ln_classes.h"

namespace pvl::engine {

// What the engine library tells the road about itself and its installation.
struct LibraryFacts {
  void* moduleHandle = nullptr;
  int kitType = 1;  // NOTES.INI "KitType"
  uint32_t majorVersion = 0;
  uint32_t minorVersion = 0;
  uint32_t buildNumber = 0;
};

// 0 success, 2001 (backup DXL not written), the pipeline's result, or the
// Notes status that ended the call. ownEntries are the variants' entries,
// registered after the caller's options with their values as given.
int RunImportImage(const LibraryFacts& facts, const std::string& server, const std::string& database,
                   const std::string& unidText, const std::string& fieldName, const std::string& sourceFile,
                   const std::string& options, std::span<const pvl::AddedOptionEntry> ownEntries = {});
// ImportImage with the processed file attached to the field instead.
int RunAttachImage(const LibraryFacts& facts, const std::string& server, const std::string& database,
                   const std::string& unidText, const std::string& fieldName, const std::string& sourceFile,
                   const std::string& options);
// Renders a resized JPEG and imports it as an image resource named
// resourceName; 999 when the rendering fails.
int RunImportImageAsResource(const LibraryFacts& facts, const std::string& server, const std::string& database,
                             const std::string& unidText, const std::string& resourceName, int32_t width,
                             int32_t height, const std::string& fieldName, const std::string& sourceFile,
                             const std::string& options);

// For tests: a function the road calls once it has read the document and
// made the picture, before the call's transaction begins; null for none.
void SetDocumentReadHook(void (*hook)());

// The entries the two variants add to the caller's options for ImportImage.
std::vector<pvl::AddedOptionEntry> AttachImageOptions(const std::string& fieldName);
std::vector<pvl::AddedOptionEntry> ImageResourceOptions(int32_t width, int32_t height, const std::string& renderedPath,
                                                   const std::string& resourceName);
// The caller's options for the rendering run: metadata work, the caller's log
// settings and resize are kept out; the entries add the target and the box.
std::string RenderingOptions(const std::string& options);
std::vector<pvl::AddedOptionEntry> RenderingEntries(const std::string& path, int32_t width, int32_t height);

}  // namespace pvl::engine

// Renders the source into path as a JPEG fitted into width x height; on
// success path, width and height become the rendered file and its size.
bool PrepareImageResource(const std::string& sourceFile, std::string& path, int32_t& width, int32_t& height,
                          const std::string& options, void* moduleHandle);

void InitNotesSession(LNNotesSession& session);
void GetFormNoteName(LNDocument& document, std::string& formName);
void AppendText(LNText& value, const std::string& text);
void AppendNumber(LNNumbers& value, double number);
