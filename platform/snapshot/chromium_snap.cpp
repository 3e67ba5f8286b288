// The web-snapshot component on headless Chromium.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <thread>

#include "platform/snapshot/devtools_pipe.h"
#include "platform/snapshot/html_snap.h"
#include "platform/snapshot/snapshot_picture.h"
#include "platform/win/base64.h"
#include "platform/win/search_path.h"

namespace pvl::snapshot {
namespace {

using Clock = DevToolsPipe::Clock;
using nlohmann::json;

// Window size used when SetBrowserSize leaves a side at 0. The width default always applies. A 0
// height still loads the page at this height, and Render then resizes to the measured page length.
constexpr int32_t kDefaultWidth = 1024;
constexpr int32_t kDefaultHeight = 768;
// A full-length page is cut here, so a runaway page cannot ask for a
// picture of unbounded size.
constexpr int32_t kLongestPage = 16384;
// Page-load time used when SetTimeout gets 0 or less, and the floor that StepTime puts under the
// browser's start and each single step.
constexpr int32_t kDefaultTimeout = 30000;

// True only for an existing regular file that this process may execute. A directory, a missing
// path or a file without execute permission gives false, and stat follows a symbolic link to its
// target.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// One SetCookie call. Cookies are kept in the order given, duplicates included, and each is sent
// with its own Network.setCookie before every navigation.
struct Cookie {
  std::string url, name, value;
};

// Setters only store fields. Render reads them on each SnapUrl with a DevToolsPipe that lives only
// for that call, so a setting changed between snapshots applies from the next one.
class ChromiumHtmlSnap final : public HtmlSnapComponent {
 public:
  explicit ChromiumHtmlSnap(std::string browser) : browser_(std::move(browser)) {}

  // A negative size becomes 0, which selects the defaults in Render.
  void SetBrowserSize(int32_t width, int32_t height) override {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
  }
  void SetBrowserSizeFlag(int32_t) override {}
  void SetTimeout(int32_t milliseconds) override { timeout_ = milliseconds > 0 ? milliseconds : kDefaultTimeout; }
  void SetDelay(int32_t milliseconds) override { delay_ = std::max(milliseconds, 0); }
  void EnableScript(int32_t enable) override { script_ = enable != 0; }
  void EnableJava(int32_t) override {}
  void EnableActiveX(int32_t) override {}
  void SetPostData(const std::string& data) override { postData_ = data; }
  void SetCookie(const std::string& url, const std::string& name, const std::string& value) override {
    cookies_.push_back({url, name, value});
  }
  // A zoom outside 1 to 5 is ignored and the previous value stays (1.0 at first); 0.5 or 6, for
  // example, changes nothing.
  void SetZoom(double zoom) override {
    if (zoom >= 1.0 && zoom <= 5.0) zoom_ = zoom;
  }
  void SetLogonUser(const std::string& user, const std::string& password, const std::string& domain) override {
    user_ = domain.empty() ? user : domain + "\\" + user;
    password_ = password;
  }
  void SetPreSnapFlag(int32_t) override {}
  // Stored as given. ClipPicture applies it at each save, treating all zeros as the whole picture
  // and cutting the rectangle to the picture's bounds.
  void SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override {
    clip_[0] = left;
    clip_[1] = top;
    clip_[2] = right;
    clip_[3] = bottom;
  }

  // The previous picture, title and source are cleared first, so a failed snapshot leaves them
  // empty rather than stale.
  void SnapUrl(const std::string& url, const std::string&) override {
    picture_ = SnapshotPicture();
    title_.clear();
    html_.clear();
    DevToolsPipe pipe;  // the browser ends with this call, whatever happens
    status_ = Render(pipe, url);
    pipe.End();
  }
  int32_t GetSnapStatus() override { return status_; }
  std::string GetPageTitle() override { return title_; }
  std::string GetPageHtml() override { return html_; }
  // The kept picture stays whole, so it can be saved again with another rectangle. A successful
  // save leaves the status as it was. An empty picture, for example after a failed snap, makes
  // WritePicture fail and sets kSnapSaveFailed.
  void SaveSnapshot(const std::string& path) override {
    if (!WritePicture(ClipPicture(picture_, clip_[0], clip_[1], clip_[2], clip_[3]), path))
      status_ = kSnapSaveFailed;
  }

 private:
  int32_t Render(DevToolsPipe& pipe, const std::string& url);
  // Serves the requests the browser holds for us until the deadline or, with
  // a navigation id, until the page has loaded: kSnapDone, kSnapOpenFailed
  // or kSnapTimedOut.
  int32_t Serve(DevToolsPipe& pipe, const std::string& session, Clock::time_point deadline,
                int64_t navigationId);
  // Runs a page expression with returnByValue. It returns the expression's JSON value, or empty
  // when the call fails, times out or its answer has no result.result.value.
  std::optional<json> Evaluate(DevToolsPipe& pipe, const std::string& session, const std::string& expression);
  // How long the browser's start and each single step may take: as long as
  // the page may take to load, never less than the default, so that a short
  // page timeout does not cut a browser that starts slowly on a busy machine.
  std::chrono::milliseconds StepTime() const { return std::chrono::milliseconds(std::max(timeout_, kDefaultTimeout)); }

  std::string browser_;
  int32_t width_ = 0, height_ = 0;
  int32_t timeout_ = kDefaultTimeout;
  int32_t delay_ = 0;
  bool script_ = true;
  std::string postData_;
  std::vector<Cookie> cookies_;
  double zoom_ = 1.0;
  std::string user_, password_;
  int32_t clip_[4] = {0, 0, 0, 0};

  // Request ids already given credentials in the current navigation. Render clears it, together
  // with postSent_, before each Page.navigate.
  std::set<std::string> answeredAuth_;
  bool postSent_ = false;

  int32_t status_ = kSnapNone;
  SnapshotPicture picture_;
  std::string title_, html_;
};

// A missing answer (time ran out or browser gone) and an answer carrying "error" both count as
// failure.
bool Succeeded(const std::optional<json>& answer) { return answer && !answer->contains("error"); }

// Returns the answer's "result" object, or a shared empty object, so callers can chain .value()
// with defaults instead of checking each level. The function-local static outlives every caller,
// so the returned reference stays valid.
const json& ResultOf(const std::optional<json>& answer) {
  static const json kEmpty = json::object();
  if (!answer) return kEmpty;
  auto it = answer->find("result");
  return it == answer->end() ? kEmpty : *it;
}

std::optional<json> ChromiumHtmlSnap::Evaluate(DevToolsPipe& pipe, const std::string& session,
                                               const std::string& expression) {
  auto answer = pipe.Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session,
                          Clock::now() + StepTime());
  const json& result = ResultOf(answer);
  // The answer nests as result.result.value: the outer level comes from the protocol answer, the
  // inner one from the evaluated remote object.
  if (!result.contains("result") || !result["result"].contains("value")) return std::nullopt;
  return result["result"]["value"];
}

// A negative navigationId is delay mode: the loop runs until the deadline and only serves paused
// requests and auth challenges. Any other id is load mode, which also watches for that command's
// answer and the load event.
int32_t ChromiumHtmlSnap::Serve(DevToolsPipe& pipe, const std::string& session, Clock::time_point deadline,
                                int64_t navigationId) {
  for (;;) {
    std::optional<json> message = pipe.NextMessage(deadline);
    // An empty read means the deadline passed or the pipe closed. In delay mode, reaching the
    // deadline is the goal, so it counts as done.
    if (!message) return navigationId < 0 ? kSnapDone : kSnapTimedOut;
    if (message->contains("id")) {
      // Answers to other commands are skipped. A successful navigate answer does not end the wait;
      // only Page.loadEventFired does.
      if (message->value("id", int64_t{-1}) != navigationId) continue;
      // A navigation the browser refuses (no connection, a forbidden port)
      // answers with an error text.
      if (message->contains("error") || (*message)["result"].contains("errorText")) return kSnapOpenFailed;
      continue;
    }
    // Only events of this page's session are acted on.
    if (message->value("sessionId", "") != session) continue;
    const std::string method = message->value("method", "");
    const json params = message->value("params", json::object());
    // During the delay a later load event is ignored, and the wait lasts until the deadline.
    if (method == "Page.loadEventFired" && navigationId >= 0) return kSnapDone;
    // Fetch.enable with the "*" pattern pauses every request, so each one must be continued here,
    // or the page never loads.
    if (method == "Fetch.requestPaused") {
      json answer = {{"requestId", params.value("requestId", "")}};
      // The first document request carries the form data.
      if (!postSent_ && !postData_.empty() && params.value("resourceType", "") == "Document") {
        // Only the first Document request gets the body. Later documents, for example frames, go
        // unchanged.
        postSent_ = true;
        json headers = json::array();
        // The browser's own headers are carried over except Content-Type, which is replaced by the
        // form type; the body is sent base64-encoded.
        if (params.contains("request") && params["request"].contains("headers"))
          for (const auto& [name, value] : params["request"]["headers"].items())
            if (name != "Content-Type" && value.is_string()) headers.push_back({{"name", name}, {"value", value}});
        headers.push_back({{"name", "Content-Type"}, {"value", "application/x-www-form-urlencoded"}});
        answer["method"] = "POST";
        answer["postData"] = pvl::win::EncodeBase64(postData_);
        answer["headers"] = headers;
      }
      pipe.Send("Fetch.continueRequest", answer, session);
    } else if (method == "Fetch.authRequired") {
      const std::string id = params.value("requestId", "");
      // Credentials are offered once; a site that refuses them gets a cancel,
      // so a wrong password cannot loop.
      json response = {{"response", "CancelAuth"}};
      // insert().second is true only the first time a request id is seen, so a second challenge
      // for the same request is cancelled. Without a user, every challenge is cancelled.
      if (!user_.empty() && answeredAuth_.insert(id).second)
        response = {{"response", "ProvideCredentials"}, {"username", user_}, {"password", password_}};
      pipe.Send("Fetch.continueWithAuth", {{"requestId", id}, {"authChallengeResponse", response}}, session);
    }
  }
}

// The steps run in a fixed order: start the browser, open a blank target, attach for a session id
// that every later page command uses, set up events, size, scripts, cookies and interception, then
// navigate and serve. After that it reads the title and source, sizes to the page and takes the
// picture. The first failure returns its status at once.
int32_t ChromiumHtmlSnap::Render(DevToolsPipe& pipe, const std::string& url) {
  if (!pipe.Start(browser_)) return kSnapOpenFailed;
  // One deadline covers both target creation and attaching, so the whole start is bounded by a
  // single StepTime.
  const auto startDeadline = Clock::now() + StepTime();
  // A browser that has not answered by then ran out of time; one that went
  // away or refused could not open the page.
  const auto startFailed = [&] { return Clock::now() >= startDeadline ? kSnapTimedOut : kSnapOpenFailed; };
  auto target = pipe.Call("Target.createTarget", {{"url", "about:blank"}}, "", startDeadline);
  const std::string targetId = ResultOf(target).value("targetId", "");
  if (targetId.empty()) return startFailed();
  auto attached =
      pipe.Call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, "", startDeadline);
  const std::string session = ResultOf(attached).value("sessionId", "");
  if (session.empty()) return startFailed();

  Clock::time_point stepDeadline;
  // step() sets and returns a fresh deadline for each call, so stepFailed can judge whether the
  // most recent call ran out of time.
  const auto step = [&] { return stepDeadline = Clock::now() + StepTime(); };
  // Likewise a step that got no answer in its time ran out of time.
  const auto stepFailed = [&] { return Clock::now() >= stepDeadline ? kSnapTimedOut : kSnapFailed; };
  // Its answer is not checked. Page.loadEventFired depends on Page events, which this call turns
  // on.
  pipe.Call("Page.enable", json::object(), session, step());
  // Sizes are given in CSS pixels and scaled back up by deviceScaleFactor. For example, width 1200
  // at zoom 2 gives 600 CSS pixels, drawn 1200 pixels wide, and the default 1024 at zoom 1.5
  // truncates to 682.
  const int32_t cssWidth = static_cast<int32_t>((width_ > 0 ? width_ : kDefaultWidth) / zoom_);
  const int32_t cssHeight = static_cast<int32_t>((height_ > 0 ? height_ : kDefaultHeight) / zoom_);
  // Each side is kept at least 1, and every call takes its own step deadline.
  auto metrics = [&](int32_t w, int32_t h) {
    return pipe.Call("Emulation.setDeviceMetricsOverride",
                     {{"width", std::max(w, 1)}, {"height", std::max(h, 1)}, {"deviceScaleFactor", zoom_},
                      {"mobile", false}},
                     session, step());
  };
  if (!Succeeded(metrics(cssWidth, cssHeight))) return stepFailed();
  if (!script_) pipe.Call("Emulation.setScriptExecutionDisabled", {{"value", true}}, session, step());
  // Cookie answers are not checked, so a refused cookie does not stop the snapshot.
  if (!cookies_.empty()) {
    pipe.Call("Network.enable", json::object(), session, step());
    for (const Cookie& c : cookies_)
      pipe.Call("Network.setCookie", {{"name", c.name}, {"value", c.value}, {"url", c.url}}, session, step());
  }
  // Interception is turned on only when a POST body or credentials need it, because it pauses
  // every request until Serve continues it.
  if (!postData_.empty() || !user_.empty())
    pipe.Call("Fetch.enable",
              {{"patterns", json::array({{{"urlPattern", "*"}}})}, {"handleAuthRequests", !user_.empty()}},
              session, step());

  // The load time starts only after setup, so slow setup steps do not use up the page's timeout.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_);
  answeredAuth_.clear();
  postSent_ = false;
  // Sent without waiting. Serve picks out this id's answer itself while it serves the paused
  // requests that arrive in between.
  const int64_t navigation = pipe.Send("Page.navigate", {{"url", url}}, session);
  if (navigation < 0) return kSnapOpenFailed;
  if (const int32_t loaded = Serve(pipe, session, deadline, navigation); loaded != kSnapDone) return loaded;
  // Requests the page makes while we wait are still served.
  if (delay_ > 0) Serve(pipe, session, Clock::now() + std::chrono::milliseconds(delay_), -1);

  // A failed or non-string result leaves the title or source empty without failing the snapshot.
  if (auto title = Evaluate(pipe, session, "document.title"); title && title->is_string()) title_ = *title;
  if (auto html = Evaluate(pipe, session,
                           "document.documentElement ? document.documentElement.outerHTML : ''");
      html && html->is_string())
    html_ = *html;

  // For example, a content height of 2500.3 at zoom 2 becomes 2501, within the limit 16384 / 2 =
  // 8192. A 20000-pixel page is cut to 8192, which is drawn 16384 pixels high. A missing size
  // gives 0, which is clamped to 1.
  if (height_ == 0) {
    // The page's full length decides the height.
    auto layout = pipe.Call("Page.getLayoutMetrics", json::object(), session, step());
    const json& r = ResultOf(layout);
    double contentHeight = 0;
    if (r.contains("cssContentSize")) contentHeight = r["cssContentSize"].value("height", 0.0);
    const int32_t longest = static_cast<int32_t>(kLongestPage / zoom_);
    const int32_t pageHeight = std::clamp(static_cast<int32_t>(std::ceil(contentHeight)), 1, longest);
    if (pageHeight != cssHeight && !Succeeded(metrics(cssWidth, pageHeight))) return stepFailed();
  }
  // The picture comes back as base64 PNG text in the answer's "data".
  auto shot = pipe.Call("Page.captureScreenshot", {{"format", "png"}}, session, step());
  std::string png;
  if (!Succeeded(shot)) return stepFailed();
  // Damaged picture data counts as a failed snapshot, not as a timeout.
  if (!pvl::win::DecodeBase64(ResultOf(shot).value("data", ""), &png)) return kSnapFailed;
  if (!DecodePngPicture(png, picture_)) return kSnapFailed;
  return kSnapDone;
}

}  // namespace

// A set variable decides alone: if it does not name an executable file, the result is empty and no
// other place is searched.
std::optional<std::string> FindSnapshotBrowser() {
  if (const char* named = std::getenv(kBrowserVariable); named != nullptr) {
    if (IsExecutableFile(named)) return std::string(named);
    return std::nullopt;
  }
  // The browser itself rather than the distribution's start script, which
  // only adds desktop settings.
  for (const char* path : {"/usr/lib/chromium/chromium", "/usr/lib/chromium-browser/chromium-browser"})
    if (IsExecutableFile(path)) return std::string(path);
  // Each search result is checked again, so only an executable regular file is returned.
  for (const char* name : {"chromium", "chromium-browser"}) {
    std::optional<std::string> found = pvl::win::SearchPath(name);
    if (found && IsExecutableFile(*found)) return found;
  }
  return std::nullopt;
}

// The browser is looked up once, at creation, and that path is used for every snapshot of the
// instance.
std::unique_ptr<HtmlSnapComponent> CreateHtmlSnapComponent(std::string_view progId) {
  if (progId != kHtmlSnapProgId) return nullptr;
  std::optional<std::string> browser = FindSnapshotBrowser();
  if (!browser) return nullptr;
  return std::make_unique<ChromiumHtmlSnap>(*browser);
}

}  // namespace pvl::snapshot
