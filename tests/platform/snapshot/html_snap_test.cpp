#include "platform/snapshot/html_snap.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/imaging/gif_codec.h"
#include "platform/imaging/jpeg_codec.h"
#include "platform/imaging/kit_io.h"
#include "platform/imaging/png_codec.h"
#include "platform/imaging/raster_formats.h"
#include "platform/snapshot/devtools_pipe.h"
#include "platform/snapshot/snapshot_picture.h"
#include "platform/win/temp_folder.h"
#include "tests/platform/snapshot/http_test_server.h"
#include "tests/support/browser_hang_guard.h"
#include "tests/support/temp_dir.h"

namespace pvl::snapshot {
namespace {

// A page of known colours: red, with a blue 50 x 40 box in the top-left corner.
constexpr const char* kBoxPage =
    "<html><head><title>Box page</title><style>body{margin:0;background:#ff0000}"
    "div{width:50px;height:40px;background:#0000ff}</style></head><body><div></div></body></html>";

std::unique_ptr<HtmlSnapComponent> Create() {
  auto component = CreateHtmlSnapComponent(kHtmlSnapProgId);
  if (!component) ADD_FAILURE() << "chromium is not installed";
  else component->SetTimeout(test::kBrowserHangGuardMilliseconds);
  return component;
}

// The PNG file's pixels.
SnapshotPicture ReadPng(const std::string& path) {
  SnapshotPicture picture;
  std::string bytes = test::ReadFileBytes(path);
  EXPECT_TRUE(DecodePngPicture(bytes, picture)) << path;
  return picture;
}

std::array<int, 3> PixelAt(const SnapshotPicture& p, uint32_t x, uint32_t y) {
  const uint8_t* px = p.rgb.data() + (static_cast<size_t>(y) * p.width + x) * 3;
  return {px[0], px[1], px[2]};
}

bool Near(std::array<int, 3> a, std::array<int, 3> b) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > 40) return false;
  return true;
}

// The temporary folder of one test, so that browsers of tests running at the
// same time do not show in it.
class PrivateTmpdir {
 public:
  PrivateTmpdir() : had_(std::getenv("TMPDIR") != nullptr), saved_(had_ ? std::getenv("TMPDIR") : "") {
    ::setenv("TMPDIR", dir_.str().c_str(), 1);
  }
  ~PrivateTmpdir() {
    if (had_) ::setenv("TMPDIR", saved_.c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

 private:
  test::TempDir dir_;
  bool had_;
  std::string saved_;
};

// No profile folder of a browser is left in the temporary folder.
int LeftoverProfiles() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(*pvl::win::TempFolder()))
    if (entry.path().filename().string().rfind("pvl-browser-", 0) == 0) ++count;
  return count;
}

TEST(HtmlSnap, FileIsSnappedWithSizeClipAndFormats) {
  test::TempDir dir;
  PrivateTmpdir tmpdir;
  const std::string page = dir.write("box.htm", kBoxPage);
  auto snap = Create();
  ASSERT_TRUE(snap);
  snap->SetBrowserSize(300, 200);
  snap->SnapUrl("file://" + page, "*");
  ASSERT_EQ(snap->GetSnapStatus(), kSnapDone);
  EXPECT_EQ(snap->GetPageTitle(), "Box page");
  EXPECT_NE(snap->GetPageHtml().find("<div></div>"), std::string::npos);

  snap->SaveSnapshot(dir.file("whole.png"));
  SnapshotPicture whole = ReadPng(dir.file("whole.png"));
  EXPECT_EQ(whole.width, 300u);
  EXPECT_EQ(whole.height, 200u);
  EXPECT_TRUE(Near(PixelAt(whole, 10, 10), {0, 0, 255}));
  EXPECT_TRUE(Near(PixelAt(whole, 200, 100), {255, 0, 0}));

  snap->SetClipRect(0, 0, 50, 40);
  snap->SaveSnapshot(dir.file("box.png"));
  SnapshotPicture box = ReadPng(dir.file("box.png"));
  EXPECT_EQ(box.width, 50u);
  EXPECT_EQ(box.height, 40u);
  EXPECT_TRUE(Near(PixelAt(box, 49, 39), {0, 0, 255}));

  // The format follows the extension.
  snap->SaveSnapshot(dir.file("box.JPG"));
  snap->SaveSnapshot(dir.file("box.gif"));
  snap->SaveSnapshot(dir.file("box.bmp"));
  uint32_t w = 0, h = 0, bits = 0;
  auto jpg = IS40_OpenFileSource(dir.file("box.JPG"));
  ASSERT_TRUE(jpg);
  EXPECT_TRUE(IS40_GetJPGDims(*jpg, w, h, bits, nullptr));
  EXPECT_EQ(w * 1000 + h, 50040u);
  auto gif = IS40_OpenFileSource(dir.file("box.gif"));
  ASSERT_TRUE(gif);
  imaging::PaletteEntry palette[256];
  EXPECT_TRUE(IS40_GetGIFDims(*gif, w, h, bits, palette));
  EXPECT_EQ(w * 1000 + h, 50040u);
  auto bmp = IS40_OpenFileSource(dir.file("box.bmp"));
  ASSERT_TRUE(bmp);
  EXPECT_TRUE(IS40_GetBMPDims(*bmp, w, h, bits, nullptr));
  EXPECT_EQ(w * 1000 + h, 50040u);

  snap->SaveSnapshot(dir.file("no-such-folder/x.jpg"));
  EXPECT_EQ(snap->GetSnapStatus(), kSnapSaveFailed);
  EXPECT_EQ(LeftoverProfiles(), 0);
}

TEST(HtmlSnap, DefaultSizeTakesThePageLengthAndZoomEnlarges) {
  test::TempDir dir;
  const std::string page =
      dir.write("long.htm", "<html><body style='margin:0'><div style='height:1500px;background:#00ff00'></div>"
                            "<div style='width:50px;height:40px;background:#0000ff'></div></body></html>");
  auto snap = Create();
  ASSERT_TRUE(snap);
  snap->SetBrowserSize(0, 0);
  snap->SnapUrl("file://" + page, "*");
  ASSERT_EQ(snap->GetSnapStatus(), kSnapDone);
  EXPECT_EQ(snap->GetPageTitle(), "");
  snap->SaveSnapshot(dir.file("long.png"));
  SnapshotPicture whole = ReadPng(dir.file("long.png"));
  EXPECT_EQ(whole.width, 1024u);
  EXPECT_EQ(whole.height, 1540u);

  const std::string box = dir.write("box.htm", kBoxPage);
  snap->SetBrowserSize(300, 200);
  snap->SetZoom(2.0);
  snap->SnapUrl("file://" + box, "*");
  ASSERT_EQ(snap->GetSnapStatus(), kSnapDone);
  snap->SaveSnapshot(dir.file("zoom.png"));
  SnapshotPicture zoomed = ReadPng(dir.file("zoom.png"));
  EXPECT_EQ(zoomed.width, 300u);
  EXPECT_TRUE(Near(PixelAt(zoomed, 95, 75), {0, 0, 255}));
  EXPECT_TRUE(Near(PixelAt(zoomed, 105, 85), {255, 0, 0}));
}

TEST(HtmlSnap, ServerGetsCookiePostDataAndLogOn) {
  test::HttpTestServer server([](const test::HttpRequest& request) {
    test::HttpReply reply;
    if (request.path == "/private" && request.Header("authorization").empty()) {
      reply.status = 401;
      reply.extraHeaders = "WWW-Authenticate: Basic realm=\"test\"\r\n";
      return reply;
    }
    reply.body = "<html><head><title>Served " + request.method + "</title></head><body>ok</body></html>";
    return reply;
  });
  auto snap = Create();
  ASSERT_TRUE(snap);
  snap->SetBrowserSize(200, 100);
  snap->SetCookie(server.Url("/form"), "session", "abc123");
  snap->SetPostData("name=value&x=1");
  snap->SnapUrl(server.Url("/form"), "*");
  ASSERT_EQ(snap->GetSnapStatus(), kSnapDone);
  EXPECT_EQ(snap->GetPageTitle(), "Served POST");

  snap->SetPostData("");
  snap->SetLogonUser("alice", "s3cret", "");
  snap->SnapUrl(server.Url("/private"), "*");
  ASSERT_EQ(snap->GetSnapStatus(), kSnapDone);
  EXPECT_EQ(snap->GetPageTitle(), "Served GET");

  bool sawPost = false, sawLogOn = false;
  for (const test::HttpRequest& r : server.Requests()) {
    if (r.path == "/form" && r.method == "POST") {
      sawPost = true;
      EXPECT_EQ(r.body, "name=value&x=1");
      EXPECT_EQ(r.Header("content-type"), "application/x-www-form-urlencoded");
      EXPECT_NE(r.Header("cookie").find("session=abc123"), std::string::npos);
    }
    // "alice:s3cret" in Base64.
    if (r.path == "/private" && r.Header("authorization") == "Basic YWxpY2U6czNjcmV0") sawLogOn = true;
  }
  EXPECT_TRUE(sawPost);
  EXPECT_TRUE(sawLogOn);
}

TEST(HtmlSnap, WrongPasswordDoesNotLoop) {
  test::HttpTestServer server([](const test::HttpRequest&) {
    test::HttpReply reply;
    reply.status = 401;
    reply.extraHeaders = "WWW-Authenticate: Basic realm=\"test\"\r\n";
    reply.body = "<html><head><title>Denied</title></head></html>";
    return reply;
  });
  auto snap = Create();
  ASSERT_TRUE(snap);
  snap->SetLogonUser("bob", "wrong", "CORP");
  snap->SnapUrl(server.Url("/"), "*");
  EXPECT_EQ(snap->GetSnapStatus(), kSnapDone);
  EXPECT_EQ(snap->GetPageTitle(), "Denied");
  EXPECT_LE(server.Requests().size(), 4u);
}

TEST(HtmlSnap, DelayAndScriptsDecideWhatIsSeen) {
  test::TempDir dir;
  const std::string page =
      dir.write("late.htm", "<html><head><title>early</title><script>setTimeout(function(){document.title="
                            "'late'},200)</script></head><body></body></html>");
  auto snap = Create();
  ASSERT_TRUE(snap);
  snap->SetDelay(3000);  // far past the script's 200 ms, however busy the machine
  snap->SnapUrl("file://" + page, "*");
  EXPECT_EQ(snap->GetPageTitle(), "late");
  snap->EnableScript(0);
  snap->SnapUrl("file://" + page, "*");
  EXPECT_EQ(snap->GetPageTitle(), "early");
}

TEST(HtmlSnap, FailuresGiveTheirStatusAndEndTheBrowser) {
  test::HttpTestServer server([](const test::HttpRequest&) {
    test::HttpReply reply;
    reply.holdMilliseconds = 60000;  // let go when the server stops
    return reply;
  });
  PrivateTmpdir tmpdir;
  auto snap = Create();
  ASSERT_TRUE(snap);
  snap->SetTimeout(700);
  snap->SnapUrl(server.Url("/slow"), "*");
  EXPECT_EQ(snap->GetSnapStatus(), kSnapTimedOut);
  EXPECT_EQ(LeftoverProfiles(), 0);

  snap->SetTimeout(test::kBrowserHangGuardMilliseconds);
  snap->SnapUrl("http://127.0.0.1:1/", "*");  // a port no browser may open
  EXPECT_EQ(snap->GetSnapStatus(), kSnapOpenFailed);
  test::TempDir dir;
  snap->SaveSnapshot(dir.file("nothing.jpg"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("nothing.jpg")));
}

TEST(HtmlSnap, NotRegisteredWithoutABrowser) {
  EXPECT_EQ(CreateHtmlSnapComponent("Other.Component.1"), nullptr);
  const char* before = std::getenv(kBrowserVariable);
  const std::string saved = before ? before : "";
  ::setenv(kBrowserVariable, "/nonexistent/chromium", 1);
  EXPECT_EQ(CreateHtmlSnapComponent(kHtmlSnapProgId), nullptr);
  EXPECT_FALSE(FindSnapshotBrowser());
  if (before) ::setenv(kBrowserVariable, saved.c_str(), 1); else ::unsetenv(kBrowserVariable);
}

TEST(SnapshotPicture, ClipIsCutToThePicture) {
  SnapshotPicture p;
  p.width = 4;
  p.height = 3;
  for (uint8_t i = 0; i < 36; ++i) p.rgb.push_back(i);
  SnapshotPicture c = ClipPicture(p, 2, 1, 10, 10);
  EXPECT_EQ(c.width, 2u);
  EXPECT_EQ(c.height, 2u);
  EXPECT_EQ(c.rgb[0], (1 * 4 + 2) * 3);
  EXPECT_EQ(ClipPicture(p, 0, 0, 0, 0).width, 4u);
  EXPECT_EQ(ClipPicture(p, 5, 5, 9, 9).width, 4u);  // nothing of the picture: whole
}

}  // namespace
}  // namespace pvl::snapshot

namespace pvl::snapshot {
namespace {

// The component with a stand-in "browser": a shell script.
std::unique_ptr<HtmlSnapComponent> CreateWithFakeBrowser(const test::TempDir& dir, const std::string& script) {
  const std::string fake = dir.write("fake-browser", "#!/bin/sh\n" + script);
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  const char* before = std::getenv(kBrowserVariable);
  const std::string saved = before ? before : "";
  ::setenv(kBrowserVariable, fake.c_str(), 1);
  auto snap = CreateHtmlSnapComponent(kHtmlSnapProgId);
  if (before) ::setenv(kBrowserVariable, saved.c_str(), 1); else ::unsetenv(kBrowserVariable);
  return snap;
}

// A "browser" that closes its end of the protocol at once: the component
// reports the failure and the calling program goes on.
TEST(HtmlSnap, BrowserThatGoesAwayIsAFailureNotACrash) {
  test::TempDir dir;
  auto snap = CreateWithFakeBrowser(dir, "exec 3<&- 4>&-\nsleep 1\n");
  ASSERT_TRUE(snap);
  for (int i = 0; i < 3; ++i) {
    snap->SnapUrl("file:///nonexistent.htm", "*");
    EXPECT_EQ(snap->GetSnapStatus(), kSnapOpenFailed);
  }
}

// A "browser" that starts but never answers is given as long as the page
// timeout allows, not a shorter bound of its own, and then the time is out;
// nothing of it is left after the call.
TEST(HtmlSnap, SilentBrowserIsGivenThePageTimeout) {
  test::TempDir dir;
  PrivateTmpdir tmpdir;
  auto snap = CreateWithFakeBrowser(dir, "exec sleep 600\n");
  ASSERT_TRUE(snap);
  constexpr int32_t kTimeout = 32000;  // above the default of 30 s
  snap->SetTimeout(kTimeout);
  const auto start = std::chrono::steady_clock::now();
  snap->SnapUrl("file:///nonexistent.htm", "*");
  EXPECT_EQ(snap->GetSnapStatus(), kSnapTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kTimeout));
  EXPECT_EQ(LeftoverProfiles(), 0);
}

}  // namespace
}  // namespace pvl::snapshot
