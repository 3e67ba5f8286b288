// The web-snapshot component: renders a web page or HTML file and saves a
// picture of it. It is created by its registered name; a machine without a
// renderer (no Chromium installed) has no such component, and its callers go
// on without web snapshots.
//
// The renderer is headless Chromium driven over the DevTools protocol on a
// private pipe. Each SnapUrl starts a browser with a fresh, private profile,
// renders the page, takes the picture, title and source, and ends the browser
// again (also when the time runs out), so no browser outlives a call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pvl::snapshot {

// Results of GetSnapStatus.
enum SnapStatus : int32_t {
  kSnapNone = 0,           // no snapshot taken yet
  kSnapDone = 1,
  kSnapFailed = -1,        // the page was loaded but no picture could be taken
  kSnapSaveFailed = -2,    // the picture could not be written
  kSnapOpenFailed = -3,    // the address could not be opened
  kSnapTimedOut = -4,      // the time ran out before the picture was taken
};

// One instance of the component. Settings stay until changed, so they apply
// to every later snapshot of the same instance.
class HtmlSnapComponent {
 public:
  virtual ~HtmlSnapComponent() = default;

  // Width and height of the browser window in pixels; 0 for a default: a
  // width of 1024 and, for the height, the page's full length.
  virtual void SetBrowserSize(int32_t width, int32_t height) = 0;
  // Accepted for callers that set it; the size given is always the window.
  virtual void SetBrowserSizeFlag(int32_t flag) = 0;
  // Milliseconds the page may take to load (0 or less: 30000). The
  // browser's start and each further step of a snapshot may take as long,
  // and never less than 30000, so a slow machine is given the time the
  // caller allows.
  virtual void SetTimeout(int32_t milliseconds) = 0;
  // Milliseconds to wait after loading before the picture is taken.
  virtual void SetDelay(int32_t milliseconds) = 0;
  // Page scripts on (non-zero) or off.
  virtual void EnableScript(int32_t enable) = 0;
  // Java applets and ActiveX controls do not exist in the renderer: accepted
  // and ignored.
  virtual void EnableJava(int32_t enable) = 0;
  virtual void EnableActiveX(int32_t enable) = 0;
  // Form data sent with the next page request (which becomes a POST).
  virtual void SetPostData(const std::string& data) = 0;
  // A cookie sent to the address's site.
  virtual void SetCookie(const std::string& url, const std::string& name, const std::string& value) = 0;
  // Page zoom, 1 to 5: the window keeps its size in pixels and the page is
  // drawn larger.
  virtual void SetZoom(double zoom) = 0;
  // Credentials answered when the site asks for HTTP log-on; a non-empty
  // domain is sent as "domain\user".
  virtual void SetLogonUser(const std::string& user, const std::string& password,
                            const std::string& domain) = 0;
  // Accepted for callers that set it: the picture is always taken after
  // loading (and the delay).
  virtual void SetPreSnapFlag(int32_t flag) = 0;
  // Part of the picture that SaveSnapshot writes: left, top, right, bottom in
  // pixels (right and bottom outside), cut to the picture; all 0 for the
  // whole picture.
  virtual void SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;

  // Renders the address and keeps its picture, title and source. The
  // second argument is accepted for callers that pass it ("*").
  virtual void SnapUrl(const std::string& url, const std::string& frame) = 0;
  virtual int32_t GetSnapStatus() = 0;
  virtual std::string GetPageTitle() = 0;
  virtual std::string GetPageHtml() = 0;
  // Writes the picture as its extension says: .gif, .png, .bmp, otherwise
  // JPEG. A failure sets the status to kSnapSaveFailed.
  virtual void SaveSnapshot(const std::string& path) = 0;
};

// The name the component is registered under.
inline constexpr std::string_view kHtmlSnapProgId = "HTMLSNAP2.HtmlSnap.1";

// The environment variable that names the browser program. Set to a path,
// that program is used; set to anything that is not an executable file
// (for example "none"), the component counts as not registered.
inline constexpr const char* kBrowserVariable = "PICTAVEL_CHROMIUM";

// The browser program the component runs; empty when none is installed.
std::optional<std::string> FindSnapshotBrowser();

// Creates the component registered under progId; null when it is not
// registered (unknown name, or no browser installed).
std::unique_ptr<HtmlSnapComponent> CreateHtmlSnapComponent(std::string_view progId);

}  // namespace pvl::snapshot
