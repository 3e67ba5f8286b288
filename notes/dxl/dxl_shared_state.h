// The objects every DXL processor of the process shares. Only the processor
// that holds them (the one alive; see DXLProcessor) may touch them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "notes/dxl/virtual_memory_stream.h"

class CLogFile;
class DXLProcessor;

namespace pvl::dxl {

struct SharedState {
  CLogFile* logSink = nullptr;  // nothing in this system connects one
  std::unique_ptr<CVirtualMemoryStream> memoryStream;
  std::unique_ptr<std::vector<std::string>> elementNames;
  std::string thousandsSeparator;

  // Progress facility.
  void* progressWindow = nullptr;
  uint32_t countMessage = 0;
  uint32_t progressMessage = 0;
  int32_t* cancelFlag = nullptr;
  int32_t progressTotal = 0;
  int32_t elementCount = 0;
  int32_t lastReportedBytes = 0;  // kept for the process's life
  bool progressStarted = false;   // never cleared
  bool insideTag = false;
  std::string tagText;

  // Bytes delivered to the importer or written by the exporter in the
  // current operation.
  int32_t byteCounter = 0;
  // The output file name as the export opens it (at most 259 characters).
  std::string outputFileName;
};

SharedState& Shared();

// Claims the shared objects for a processor; false when another holds them.
bool ClaimSharedState(const DXLProcessor* owner);
void ReleaseSharedState(const DXLProcessor* owner);

// Posts a progress message to the window (nothing to post to here).
void PostProgressMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace pvl::dxl
