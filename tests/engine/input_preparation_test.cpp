// PDF, EPS and PostScript through Ghostscript; web pages and HTML files
// through the snapshot component, real (headless Chromium) and stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/process_helpers.h"
#include "engine/import_engine.h"
#include "engine/web_address.h"
#include "platform/snapshot/html_snap.h"
#include "tests/platform/snapshot/http_test_server.h"
#include "tests/support/browser_hang_guard.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A 200 x 100 point page, red.
constexpr const char* kPostScript =
    "%!PS\n<< /PageSize [200 100] >> setpagedevice\n1 0 0 setrgbcolor 0 0 200 100 rectfill showpage\n";
// An EPS with a 60 x 40 point bounding box filled blue and no showpage, so the conversion must
// still make a page of it.
constexpr const char* kEps =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 60 40\n0 0 1 setrgbcolor 0 0 60 40 rectfill\n";

// The run's results are copied out of the engine while it is still alive, so tests can check them
// after Process returns.
struct Outcome {
  int result = -1;
  int32_t width = 0, height = 0;
  std::vector<std::string> log;
  std::string forcedName;
  std::string webGrabHtml;
  // Only .jpg files in the private temp folder are counted, so pictures left there by other runs
  // can't change the count.
  int workPicturesLeft = 0;  // in the temporary folder after the run

  // This is a substring search over every log line; it is true as soon as any line contains piece.
  bool Logged(const std::string& piece) const {
    for (const std::string& line : log)
      if (line.find(piece) != std::string::npos) return true;
    return false;
  }
};

// Work pictures are named after their sources in the temporary folder: each
// run gets a folder of its own, so tests running at the same time never meet.
class PrivateTmpdir {
 public:
  // had_ is declared before saved_, so it is set before saved_ reads from it; dir_ comes first of
  // all, so its path is ready in the body. TMPDIR is changed for the whole process until the
  // destructor puts back the old value or removes it.
  PrivateTmpdir() : had_(std::getenv("TMPDIR") != nullptr), saved_(had_ ? std::getenv("TMPDIR") : "") {
    ::setenv("TMPDIR", dir_.str().c_str(), 1);
  }
  ~PrivateTmpdir() {
    if (had_) ::setenv("TMPDIR", saved_.c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  std::string str() const { return dir_.str(); }

 private:
  pvl::test::TempDir dir_;
  bool had_;
  std::string saved_;
};

// The options turn on full logging, put the work folder in dir, send output to out/result.jpg and
// add the browser hang guard; extra is appended last.
Outcome Process(const std::string& source, const pvl::test::TempDir& dir, const std::string& extra = "") {
  Outcome run;
  PrivateTmpdir tmpdir;
  CImportEngine engine;
  engine.SetKitType(2);
  engine.ParseImportOptions(0, "", "", "SETLOGLEVEL:5;WORKINGPATH:" + dir.str() + ";PROCESSIMAGE:" +
                                           dir.file("out/result.jpg") + ";" +
                                           pvl::test::kBrowserHangGuardOption + extra,
                            "", "");
  // out is created after parsing but before RunImport, since the processed picture is saved there
  // at the end of the run.
  fs::create_directories(dir.file("out"));
  run.result = engine.RunImport(source, "Body", 0, "", "", "", "");
  run.width = engine.GetImportWidth();
  run.height = engine.GetImportHeight();
  run.forcedName = engine.GetOption("FORCEIMPORTFILENAME");
  run.webGrabHtml = engine.GetWebGrabHtmlPath();
  engine.GetLogLines(run.log);
  // The private temp folder is read while tmpdir is still alive; it is removed when Process
  // returns.
  for (const auto& entry : fs::directory_iterator(tmpdir.str()))
    if (entry.path().extension() == ".jpg") ++run.workPicturesLeft;
  return run;
}

// The browser hidden from the component for the life of the object.
class NoBrowser {
 public:
  // Setting the variable to "none" hides the browser from the snapshot component; the destructor
  // puts back the earlier value or removes the variable.
  NoBrowser() : had_(std::getenv(pvl::snapshot::kBrowserVariable) != nullptr) {
    if (had_) saved_ = std::getenv(pvl::snapshot::kBrowserVariable);
    ::setenv(pvl::snapshot::kBrowserVariable, "none", 1);
  }
  ~NoBrowser() {
    if (had_) ::setenv(pvl::snapshot::kBrowserVariable, saved_.c_str(), 1);
    else ::unsetenv(pvl::snapshot::kBrowserVariable);
  }

 private:
  bool had_;
  std::string saved_;
};

// The page is 200 x 100 points and is imported as 200 x 100 pixels.
TEST(PrepareInputFile, PostScriptEpsAndPdfAreConvertedAndImported) {
  pvl::test::TempDir dir;
  const std::string ps = dir.write("page.ps", kPostScript);
  Outcome fromPs = Process(ps, dir);
  EXPECT_EQ(fromPs.result, 0);
  EXPECT_EQ(fromPs.width, 200);
  EXPECT_EQ(fromPs.height, 100);
  EXPECT_TRUE(fromPs.Logged("PS File Deteched - Attempting to use user's existing Ghostscript install"));
  EXPECT_TRUE(fromPs.Logged("PS Conversion - second attempt - finished: rc=OK"));
  EXPECT_TRUE(fs::exists(dir.file("out/result.jpg")));
  // The Ghostscript work picture in the temp folder must be gone once the image is loaded.
  EXPECT_EQ(fromPs.workPicturesLeft, 0);  // removed once loaded

  EXPECT_EQ(Process(dir.write("figure.eps", kEps), dir).result, 0);

  const std::string pdf = dir.file("Annual report.pdf");
  // The PDF is made by running gs directly, with each argument passed as its own item; 0 means it
  // succeeded. The name contains a space.
  ASSERT_EQ(RunShellCommand("gs", std::vector<std::string>{"-dSAFER", "-q", "-dNOPAUSE", "-dBATCH",
                                                          "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, ps}),
            0u);
  Outcome fromPdf = Process(pdf, dir, "SETGHOSTSCRIPTPARAMETERS:-r36");
  EXPECT_EQ(fromPdf.result, 0);
  EXPECT_EQ(fromPdf.width, 100);  // 36 dots per inch: half of 72
}

// Each name holds shell syntax, a leading dash or a percent sequence, and must convert like any
// other file. The current folder is dir, so a command run from such a name would leave files that
// the checks below look for.
TEST(PrepareInputFile, ShellCharactersInNamesRunNothing) {
  pvl::test::TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  for (const char* name : {"x; touch pwned.ps", "$(touch pwned).ps", "-dNOSAFER.ps", "100%d.ps"}) {
    const std::string source = dir.write(name, kPostScript);
    EXPECT_EQ(Process(source, dir).result, 0) << name;
  }
  fs::current_path(before);
  EXPECT_FALSE(fs::exists(dir.file("pwned")));
  EXPECT_FALSE(fs::exists(dir.file("pwned.ps")));
}

// Each of these parameters must end the run with a non-zero code and a 3010 message naming the
// Ghostscript parameter.
TEST(PrepareInputFile, ParametersThatLiftSafeModeAreRefused) {
  pvl::test::TempDir dir;
  const std::string ps = dir.write("page.ps", kPostScript);
  for (const char* parameter : {"-dNOSAFER", "-DNOSAFER", "-dDELAYSAFER", "-dSAFER=false", "-r36 @more.txt",
                                "--permit-file-read=/", "\"-dNOSAFER\""}) {
    Outcome run = Process(ps, dir, std::string("SETGHOSTSCRIPTPARAMETERS:") + parameter);
    EXPECT_NE(run.result, 0) << parameter;
    EXPECT_TRUE(run.Logged("ERROR 3010: The Ghostscript parameter")) << parameter;
  }
}

// A source that cannot be prepared ends the run with the preparation's
// error; no later step reports a failure of its own.
TEST(PrepareInputFile, GhostscriptFailuresAreReported) {
  // There are four ways to fail: a PostScript error, a processor that can't start, a PostScript
  // file with no page, and a PDF with zero pages. Each must stop at 3010, with no save error and
  // no output file.
  pvl::test::TempDir dir;
  const struct {
    std::string source;
    const char* options;
    const char* error;
  } cases[] = {
      {dir.write("broken.ps", "%!PS\n/foo bar baz\n"), "", "ERROR 3010: Ghostscript could not convert"},
      {dir.write("page.ps", kPostScript), "SETGHOSTSCRIPTPROCESSOR:/nonexistent/gs",
       "ERROR 3010: The Ghostscript processor '/nonexistent/gs' could not be started"},
      {dir.write("nopage.ps", "%!PS\n"), "", "ERROR 3010: Ghostscript made no picture of"},
      {dir.write("nopage.pdf",
                 "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\n"
                 "trailer<</Root 1 0 R>>\n%%EOF\n"),
       "", "ERROR 3010: Ghostscript made no picture of"},
  };
  for (const auto& c : cases) {
    Outcome run = Process(c.source, dir, c.options);
    EXPECT_EQ(run.result, 3010) << c.source;
    EXPECT_TRUE(run.Logged(c.error)) << c.source;
    EXPECT_FALSE(run.Logged("ERROR 3032")) << c.source;
    EXPECT_FALSE(fs::exists(dir.file("out/result.jpg"))) << c.source;
  }
}

// An empty result means the source needs no conversion, whether it has an extension or not.
// FileAddress percent-encodes the space, #, ? and %. IsWebAddress matches the scheme in any case,
// but only at the very start.
TEST(PrepareInputFile, OtherSourcesNeedNoPreparation) {
  CImportEngine engine;
  EXPECT_EQ(engine.PrepareInputFile("/some/page.bmp"), "");
  EXPECT_EQ(engine.PrepareInputFile("/some/noextension"), "");
  EXPECT_EQ(pvl::engine::FileAddress("/a b/c#d?%.htm"), "file:///a%20b/c%23d%3F%25.htm");
  EXPECT_TRUE(pvl::engine::IsWebAddress("hTTps://x"));
  EXPECT_FALSE(pvl::engine::IsWebAddress("/http://x"));
}

// ---- the web grab with a stand-in component --------------------------------

struct Recorded {
  // In these tests, status 1 is the one that succeeds; 0 and -1 to -4 are turned into error 3020.
  std::vector<std::string> calls;
  int32_t status = 1;
  std::string title;
  bool writePicture = false;  // SaveSnapshot writes a 10 x 10 green JPEG
};

// Each override records a line of text in Recorded, so a test can check which settings reached the
// component and in what order.
class StandInSnap : public pvl::snapshot::HtmlSnapComponent {
 public:
  explicit StandInSnap(Recorded& r) : r_(r) {}
  void SetBrowserSize(int32_t w, int32_t h) override { Add("size " + N(w) + "," + N(h)); }
  void SetBrowserSizeFlag(int32_t f) override { Add("sizeflag " + N(f)); }
  void SetTimeout(int32_t v) override { Add("timeout " + N(v)); }
  void SetDelay(int32_t v) override { Add("delay " + N(v)); }
  void EnableScript(int32_t v) override { Add("script " + N(v)); }
  void EnableJava(int32_t v) override { Add("java " + N(v)); }
  void EnableActiveX(int32_t v) override { Add("activex " + N(v)); }
  void SetPostData(const std::string& d) override { Add("post " + d); }
  void SetCookie(const std::string& u, const std::string& n, const std::string& v) override {
    Add("cookie " + u + " " + n + "=" + v);
  }
  // The zoom is recorded as a truncated integer, so 7.0 is recorded as "zoom 7".
  void SetZoom(double z) override { Add("zoom " + N(static_cast<int32_t>(z))); }
  void SetLogonUser(const std::string& u, const std::string& p, const std::string& d) override {
    Add("logon " + u + "," + p + "," + d);
  }
  void SetPreSnapFlag(int32_t f) override { Add("presnap " + N(f)); }
  void SetClipRect(int32_t l, int32_t t, int32_t r, int32_t b) override {
    Add("clip " + N(l) + "," + N(t) + "," + N(r) + "," + N(b));
  }
  void SnapUrl(const std::string& url, const std::string& frame) override { Add("snap " + url + " " + frame); }
  int32_t GetSnapStatus() override { return r_.status; }
  std::string GetPageTitle() override { return r_.title; }
  std::string GetPageHtml() override { return "<html>page</html>"; }
  // The path is always recorded; a picture is written only when the test asks for one.
  void SaveSnapshot(const std::string& path) override {
    Add("save " + path);
    if (!r_.writePicture) return;
    CImageObject picture;
    picture.Allocate(10, 10, 24);
    picture.Fill(0x00FF00);
    picture.Save(path, CImageObject::kJpg);
  }

 private:
  static std::string N(int32_t v) { return std::to_string(v); }
  void Add(const std::string& call) { r_.calls.push_back(call); }
  Recorded& r_;
};

struct StandInEngine : CImportEngine {
  using CImportEngine::m_snapshot;
};

TEST(WebGrab, OptionsReachTheComponentInOrderAndMalformedOnesAreIgnored) {
  pvl::test::TempDir dir;
  Recorded r;
  r.title = "Title: a/b \"x\"";
  StandInEngine engine;
  engine.SetKitType(2);
  engine.m_snapshot.AttachDispatch(std::make_unique<StandInSnap>(r));
  // SETWEBGRABZOOM:7 and SETWEBGRABTIMEOUT:1,2 never reach the component. The cookie value ' 42 '
  // arrives as 42, and &amp; in the post data arrives as &.
  engine.ParseImportOptions(0, "", "", "PROCESSIMAGE:x.jpg;WORKINGPATH:" + dir.str() +
                                           ";SETWEBGRABBROWSERSIZE:1024;SETWEBGRABZOOM:7;SETWEBGRABDELAY:250;"
                                           "SETWEBGRABTIMEOUT:1,2;SETWEBGRABCOOKIE:sid, 42 ;SETWEBGRABPOSTDATA:a=1"
                                           "&amp;b=2;SETWEBGRABLOGONUSER:bob,pw,CORP;SETWEBGRABENABLESCRIPT:0;"
                                           "SETWEBGRABCLIPRECT:1,2,3,4;ATTACHWEBGRABHTMLFILE:1",
                            "", "");
  const std::string saved = engine.WebGrab("http://h/p", "");
  // The page title maps to the file name: "Title: a/b \"x\"" becomes "Title- a-b 'x'", with : and
  // / turned into - and double quotes into single quotes, between "QLPVL " and " SiteImage".
  const std::string name = "QLPVL Title- a-b 'x' SiteImage";
  EXPECT_EQ(saved, dir.file(name + ".jpg"));
  const std::vector<std::string> expected = {
      "size 0,0", "sizeflag 1", "delay 250", "post a=1&b=2", "cookie http://h/p sid=42", "logon bob,pw,CORP",
      "script 0", "presnap 1", "snap http://h/p *", "clip 1,2,3,4", "save " + saved};
  // The order of the settings between the browser size and the snap is
  // the option table's; compare as the component saw them.
  EXPECT_EQ(r.calls.front(), "size 0,0");
  EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "zoom 7"), 0);
  EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "timeout 1"), 0);
  for (const std::string& call : expected)
    EXPECT_NE(std::find(r.calls.begin(), r.calls.end(), call), r.calls.end()) << call;
  // The clip rectangle reaches the component after the snap.
  EXPECT_LT(std::find(r.calls.begin(), r.calls.end(), "snap http://h/p *"),
            std::find(r.calls.begin(), r.calls.end(), "clip 1,2,3,4"));
  EXPECT_EQ(engine.GetOption("FORCEIMPORTFILENAME"), name);
  // ATTACHWEBGRABHTMLFILE makes the engine write the component's page HTML into the working
  // folder.
  EXPECT_EQ(engine.GetWebGrabHtmlPath(), dir.file("QLPVLWebGrab.Htm"));
  EXPECT_EQ(pvl::test::ReadFileBytes(dir.file("QLPVLWebGrab.Htm")), "<html>page</html>");
  // The log-on password and the cookie never reach the log.
  std::vector<std::string> lines;
  engine.GetLogLines(lines);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(",pw,"), std::string::npos) << line;
    EXPECT_EQ(line.find("42"), std::string::npos) << line;
  }
}

// Each status is mapped to a fixed message, and 0 gives an empty one. On failure WebGrab returns
// an empty path and leaves the caller's forced name alone.
TEST(WebGrab, StatusesBecomeError3020) {
  struct Case {
    int32_t status;
    const char* message;
  } cases[] = {{-1, "Fail to take the snapshot of the page"},
               {-2, "Fail to save to file."},
               {-3, "Fail to open the URL."},
               {-4, "Time is out before taking a snapshot"},
               {0, ""}};
  for (const Case& c : cases) {
    Recorded r;
    r.status = c.status;
    StandInEngine engine;
    engine.SetKitType(2);
    engine.m_snapshot.AttachDispatch(std::make_unique<StandInSnap>(r));
    engine.ParseImportOptions(0, "", "", "PROCESSIMAGE:x.jpg;FORCEIMPORTFILENAME:mine", "", "");
    EXPECT_EQ(engine.WebGrab("http://h/", "/fixed/out.jpg"), "");
    std::vector<std::string> lines;
    engine.GetLogLines(lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::string("ERROR 3020: Error during import of web site. Message is '") + c.message + "'");
    EXPECT_EQ(engine.GetOption("FORCEIMPORTFILENAME"), "mine");
  }
  // A page without a title, saved where the caller says.
  Recorded r;
  // No kit type is set and no options are parsed; with the default status 1 and an empty title,
  // the name falls back to "QLPVL Web SiteImage".
  StandInEngine engine;
  engine.m_snapshot.AttachDispatch(std::make_unique<StandInSnap>(r));
  // When a save path is given, it is returned as is instead of a name built from the title.
  EXPECT_EQ(engine.WebGrab("http://h/", "/fixed/out.jpg"), "/fixed/out.jpg");
  EXPECT_EQ(engine.GetOption("FORCEIMPORTFILENAME"), "QLPVL Web SiteImage");
}

TEST(WebGrab, OverlaysAndFramesByAddressUseTheSnapshot) {
  pvl::test::TempDir dir;
  Recorded r;
  r.title = "Logo";
  r.writePicture = true;
  StandInEngine engine;
  engine.SetKitType(2);
  engine.m_snapshot.AttachDispatch(std::make_unique<StandInSnap>(r));
  engine.ParseImportOptions(0, "", "", "PROCESSIMAGE:x.jpg;WORKINGPATH:" + dir.str(), "", "");
  // The engine is itself the image that the overlay and frame commands work on: a 40 x 30 white
  // picture.
  engine.Allocate(40, 30, 24);
  engine.Fill(0xFFFFFF);
  // The scheme is upper case, and the address is followed by the command's other parameters after
  // commas.
  EXPECT_EQ(engine.OverlayImage("HTTP://h/logo,9,100"), 0);
  const uint8_t* corner = engine.GetPixels();
  // The snapshot's 10 x 10 green picture lands at the top left, so the first byte is low and the
  // second is high.
  EXPECT_LT(corner[0], 30);  // green from the snapshot, top left
  EXPECT_GT(corner[1], 220);
  EXPECT_EQ(engine.GetOption("FORCEIMPORTFILENAME"), "QLPVL Logo SiteImage");
  EXPECT_EQ(engine.ProcessPhotoFrame("https://h/frame"), 0);
  EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "snap https://h/frame *"), 1);
  // The snapshots served their command and are gone from the work folder.
  ASSERT_NE(std::count(r.calls.begin(), r.calls.end(), "save " + dir.str() + "/QLPVL Logo SiteImage.jpg"), 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find("SiteImage"), std::string::npos) << entry.path();

  // A snapshot that fails leaves no picture: the overlay cannot be loaded.
  r.status = -3;
  // The status -3 makes the snapshot fail, so no picture is written and the overlay returns 3.
  EXPECT_EQ(engine.OverlayImage("http://h/none,4"), 3);
}

// ---- the web grab with the browser ------------------------------------------

constexpr const char* kBoxPage =
    "<html><head><title>Box page</title><style>body{margin:0;background:#ff0000}"
    "div{width:50px;height:40px;background:#0000ff}</style></head><body><div></div></body></html>";

// The page name has a space and a #. The 300 x 200 browser is clipped to 120 x 80, which becomes
// the import size, and the snapshot file is removed after loading.
TEST(WebSources, HtmlFileIsSnappedClippedAndImported) {
  pvl::test::TempDir dir;
  const std::string page = dir.write("box #1.htm", kBoxPage);
  Outcome run = Process(page, dir, "SETWEBGRABBROWSERSIZE:300,200;SETWEBGRABCLIPRECT:0,0,120,80");
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(run.width, 120);
  EXPECT_EQ(run.height, 80);
  EXPECT_EQ(run.forcedName, "QLPVL Box page SiteImage");
  EXPECT_FALSE(fs::exists(dir.file("QLPVL Box page SiteImage.jpg")));  // removed once loaded

  // The browser stays hidden until the end of the test, so the second run fails with 3020 and an
  // empty message.
  NoBrowser hidden;
  Outcome without = Process(page, dir, "SETWEBGRABBROWSERSIZE:300,200");
  EXPECT_NE(without.result, 0);
  EXPECT_TRUE(without.Logged("ERROR 3020: Error during import of web site. Message is ''"));
}

// The server puts the request method into the page title, so the name shows that the post data
// made the browser send a POST: "Served/POST" becomes "Served-POST".
TEST(WebSources, ServedPageGetsCookiePostDataAndDelay) {
  pvl::test::HttpTestServer server([](const pvl::test::HttpRequest& request) {
    pvl::test::HttpReply reply;
    reply.body = "<html><head><title>Served/" + request.method +
                 "</title></head><body style='margin:0;background:#00ff00'>ok</body></html>";
    return reply;
  });
  pvl::test::TempDir dir;
  Outcome run = Process(server.Url("/form"), dir,
                    "SETWEBGRABBROWSERSIZE:200,150;SETWEBGRABDELAY:100;SETWEBGRABCOOKIE:sid,abc;"
                    "SETWEBGRABPOSTDATA:a=1&amp;b=2;ATTACHWEBGRABHTMLFILE:yes");
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(run.width, 200);
  EXPECT_EQ(run.height, 150);
  EXPECT_EQ(run.forcedName, "QLPVL Served-POST SiteImage");
  // ATTACHWEBGRABHTMLFILE:yes makes the run keep the page HTML, whose path the engine reports.
  EXPECT_NE(pvl::test::ReadFileBytes(run.webGrabHtml).find("<body"), std::string::npos);
  bool sawPost = false;
  for (const pvl::test::HttpRequest& r : server.Requests())
    if (r.path == "/form" && r.method == "POST") {
      sawPost = true;
      EXPECT_EQ(r.body, "a=1&b=2");
      EXPECT_NE(r.Header("cookie").find("sid=abc"), std::string::npos);
    }
  EXPECT_TRUE(sawPost);

  // Without a browser the address reaches the loader unchanged and fails.
  NoBrowser hidden;
  // Without a browser no snapshot is taken, so the run fails before an image is loaded and the
  // width stays 0.
  Outcome without = Process(server.Url("/form"), dir);
  EXPECT_NE(without.result, 0);
  EXPECT_EQ(without.width, 0);
}

}  // namespace
