// Steps of a run that other parts of the engine provide: the input
// preparation, HTML templates, the preview and the remaining option
// commands. Until each arrives, its entry here answers as the run expects
// when the feature is absent; the part that provides it removes its entry
// here.
#include "engine/import_engine.h"

// ---- input preparation, HTML templates, preview ------------------------------

// No preparation: the source goes to the loader unchanged.
std::string CImportEngine::PrepareInputFile(const std::string&) { return std::string(); }

// Without the snapshot component no template can be rendered.
int CImportEngine::ProcessHtmlTemplate() { return 9; }

void CImportEngine::CreatePreview(const std::string&, const std::string&) {}

// ---- option commands: not done and not reported -------------------------------

int CImportEngine::OverlayText(const std::string&) { return -1; }
int CImportEngine::OverlayImage(const std::string&) { return -1; }
int CImportEngine::ProcessPhotoFrame(const std::string&) { return -1; }
int CImportEngine::Reflection(const std::string&) { return -1; }

