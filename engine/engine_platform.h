// The services of lower layers that the engine reaches, gathered in one
// place: the error box and the kits' set-up and shutdown. The text, path and
// temp-folder helpers are called where they live, in common/ and
// platform/win/.
#pragma once

#include <string>

namespace pvl::engine {

// The error box: the text under the title, never waiting.
void ShowErrorBox(const std::string& text, const std::string& title);

// The effects kit's drawing objects are cleared when an engine is made; the
// imaging and effects kits are shut down when the last engine of the thread
// goes.
void ClearDrawingObjects();
void ShutdownKits();

}  // namespace pvl::engine
