#include "platform/snapshot/html_snap.h"

namespace pvl::snapshot {

std::unique_ptr<HtmlSnapComponent> CreateHtmlSnapComponent(std::string_view /*progId*/) {
  // No renderer is registered yet.
  return nullptr;
}

}  // namespace pvl::snapshot
