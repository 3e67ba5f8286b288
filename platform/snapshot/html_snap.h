// The web-snapshot component: renders a web page or HTML file to an image.
// It is created by its registered name; a machine where it is not
// registered (no renderer installed) gets no component, and its callers go
// on without web snapshots.
#pragma once

#include <memory>
#include <string_view>

namespace pvl::snapshot {

// One instance of the component. The operations callers drive are added
// with the renderer behind it.
class HtmlSnapComponent {
 public:
  virtual ~HtmlSnapComponent() = default;
};

// The name the component is registered under.
inline constexpr std::string_view kHtmlSnapProgId = "HTMLSNAP2.HtmlSnap.1";

// Creates the component registered under progId; null when it is not
// registered.
std::unique_ptr<HtmlSnapComponent> CreateHtmlSnapComponent(std::string_view progId);

}  // namespace pvl::snapshot
