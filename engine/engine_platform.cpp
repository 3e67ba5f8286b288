/*
 * Thin forwarders to the platform and kits; ShowErrorBox swaps its arguments because the message
 * box takes the title first.
 */
#include "engine/engine_platform.h"

#include "platform/effects/effects_kit.h"
#include "platform/imaging/kit_init.h"
#include "platform/win/message_box.h"

namespace pvl::engine {

void ShowErrorBox(const std::string& text, const std::string& title) { pvl::win::ShowMessageBox(title, text); }

// The global qualifier calls the kit's function, not this one.
void ClearDrawingObjects() { ::ClearDrawingObjects(); }

void ShutdownKits() {
  IS40_Shutdown();
  ShutdownEffects();
}

}  // namespace pvl::engine
