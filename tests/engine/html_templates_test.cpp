// HTML templates found through the registry, filled, rendered by the browser
// and imported in place of the processed image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/registry_key.h"
#include "engine/import_engine.h"
#include "platform/snapshot/html_snap.h"
#include "tests/support/browser_hang_guard.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A registry store of its own, holding the template root or install path.
class TemplateRegistry {
 public:
  // Remembers the caller's PICTAVEL_REGISTRY_DIR, then points the variable at this object's own
  // directory, so the engine reads and writes only this store. The template path value is written
  // even when empty. With an empty template path the tests expect a lookup under the install path,
  // and with no install path either, error 3120.
  TemplateRegistry(const std::string& templatePath, const std::string& installPath) {
    // The value is copied into previous_ before setenv runs, because setenv may change the string
    // that getenv returned.
    if (const char* old = std::getenv("PICTAVEL_REGISTRY_DIR")) previous_ = old;
    ::setenv("PICTAVEL_REGISTRY_DIR", dir_.str().c_str(), 1);
    WriteRegistryString(1, 0, "Software\\Quenlor\\Pictavel", "HTMlTemplatePath", templatePath,
                        static_cast<int32_t>(templatePath.size()));
    // The install key is written only when a path is given, so "" leaves it absent rather than
    // empty.
    if (!installPath.empty())
      WriteRegistryString(2, 0, "Software\\Quenlor\\Pictavel\\Install", "Path", installPath,
                          static_cast<int32_t>(installPath.size()));
  }
  // Restores the variable, or unsets it if it was unset, so the next test's store starts from the
  // environment as it was. dir_ is destroyed only after this body has run.
  ~TemplateRegistry() {
    if (previous_) ::setenv("PICTAVEL_REGISTRY_DIR", previous_->c_str(), 1);
    else ::unsetenv("PICTAVEL_REGISTRY_DIR");
  }

 private:
  pvl::test::TempDir dir_;
  // nullopt means the variable was unset, so the destructor unsets it rather than setting it
  // empty.
  std::optional<std::string> previous_;
};

// The template page: the image on a grey page, with the original's name.
constexpr const char* kCard =
    "<html><head><title>Card</title></head><body style=\"margin:0;background:#808080\">\n"
    "<img src=\"$(FULLPATH)\" style=\"display:block\"><p id=\"n\">$(ORIGINAL_IMG_FILENAME)</p></body></html>\n";

// Writes root/name/Index.htm with kCard and returns its path. create_directories also makes any
// missing parents and accepts directories that already exist.
std::string WriteTemplate(const std::string& root, const std::string& name) {
  fs::create_directories(fs::path(root) / name);
  const std::string index = (fs::path(root) / name / "Index.htm").string();
  std::ofstream(index) << kCard;
  return index;
}

// A 60 x 40 red picture named with characters HTML must escape.
std::string WriteSource(const pvl::test::TempDir& dir) {
  CImageObject image;
  image.Allocate(60, 40, 24);
  image.Fill(0x0000FF);
  // The "&" in the name is what the filled page has to show as "&amp;". Each Render writes this
  // file again in the same directory.
  const std::string path = dir.file("a&b.png");
  EXPECT_EQ(image.Save(path, CImageObject::kPng), 0);
  return path;
}

struct Outcome {
  int result = -1;
  uint32_t width = 0, height = 0;
  std::vector<std::string> log;
  std::map<std::string, std::string> options;
  // True when any line contains the piece; false on an empty log.
  bool Logged(const std::string& piece) const {
    for (const std::string& line : log)
      if (line.find(piece) != std::string::npos) return true;
    return false;
  }
};

// Each call uses a fresh engine with kit type 2, a work directory under dir and level-5 logging,
// then appends the test's own options. The source is written and imported before size, options and
// log are read.
Outcome Render(const pvl::test::TempDir& dir, const std::string& options) {
  Outcome out;
  CImportEngine engine;
  engine.SetKitType(2);
  fs::create_directories(dir.file("work"));
  engine.ParseImportOptions(0, "", "", "SETLOGLEVEL:5;WORKINGPATH:" + dir.file("work") + ";PROCESSIMAGE:" +
                                           dir.file("work/result.jpg") + ";" +
                                           pvl::test::kBrowserHangGuardOption + options,
                            "", "");
  out.result = engine.RunImport(WriteSource(dir), "Body", 0, "", "", "", "");
  out.width = engine.GetWidth();
  out.height = engine.GetHeight();
  out.options = engine.GetOptionMap();
  engine.GetLogLines(out.log);
  return out;
}

bool BrowserInstalled() { return pvl::snapshot::FindSnapshotBrowser().has_value(); }

TEST(HtmlTemplate, FoundByRegistryPathFilledAndRendered) {
  pvl::test::TempDir dir;
  const std::string root = dir.file("templates");
  WriteTemplate(root, "Card");
  TemplateRegistry registry(root, "");
  Outcome clipped = Render(dir, "USEHTMLTEMPLATE:Card;LEAVEHTMLTEMPLATEHTMLFILE:1");
  // Checked after the run, so without a browser the test stops here instead of comparing a result
  // it cannot reach.
  ASSERT_TRUE(BrowserInstalled());
  ASSERT_EQ(clipped.result, 0);
  EXPECT_EQ(clipped.width, 60u);  // cut to the image's size
  EXPECT_EQ(clipped.height, 40u);
  EXPECT_EQ(clipped.options["HTMLTEMPLATEROOTPATH"], root);
  // The full path ends in "/" even though the root given has none.
  EXPECT_EQ(clipped.options["HTMLTEMPLATEFULLPATH"], root + "/Card/");
  EXPECT_EQ(clipped.options["HTMLTEMPLATEFINDEXFILEPATH"], root + "/Card/Index.htm");
  // The clip is the source picture's 60 x 40 at the page's origin.
  EXPECT_EQ(clipped.options["SETWEBGRABCLIPRECT"], "0,0,60,40");
  EXPECT_TRUE(clipped.Logged("Process HTML Template: End"));
  // The page stays, filled and escaped.
  const std::string page = pvl::test::ReadFileBytes(dir.file("work/QLPVL_Snap.htm"));
  EXPECT_NE(page.find("src=\"" + dir.file("work/result.jpg") + "\""), std::string::npos);
  EXPECT_NE(page.find(">a&amp;b.png<"), std::string::npos);

  // Without the clip the rendering keeps the browser's page size.
  Outcome whole = Render(dir, "USEHTMLTEMPLATE:Card;NOCLIPRECTONHTMLTEMPLATE:1");
  ASSERT_EQ(whole.result, 0);
  // Without the clip the width is the browser's page width, and the height is larger than the
  // picture's because the page adds the name paragraph below it.
  EXPECT_EQ(whole.width, 1024u);
  EXPECT_GT(whole.height, 40u);
  EXPECT_EQ(whole.options.count("SETWEBGRABCLIPRECT"), 0u);
  // The first run left this page, so its absence shows that a run without
  // LEAVEHTMLTEMPLATEHTMLFILE removes it.
  EXPECT_FALSE(fs::exists(dir.file("work/QLPVL_Snap.htm")));
}

TEST(HtmlTemplate, FoundUnderTheInstallPath) {
  pvl::test::TempDir dir;
  WriteTemplate(dir.file("prog/HTML Templates"), "Card");
  TemplateRegistry registry("", dir.file("prog"));
  Outcome out = Render(dir, "USEHTMLTEMPLATE:Card");
  EXPECT_EQ(out.options["HTMLTEMPLATEFINDEXFILEPATH"], dir.file("prog/HTML Templates/Card/Index.htm"));
  // Whether or not a browser exists, the index path shows the template was found under
  // "<install>/HTML Templates".
  EXPECT_EQ(out.result, BrowserInstalled() ? 0 : 2003);
}

TEST(HtmlTemplate, MissingRootOrIndexEndTheRunWith2003) {
  pvl::test::TempDir dir;
  {
    TemplateRegistry registry("", "");
    Outcome out = Render(dir, "USEHTMLTEMPLATE:Card");
    EXPECT_EQ(out.result, 2003);
    // The spaces after the colon are part of the logged text; the match is exact.
    EXPECT_TRUE(out.Logged("ERROR 3120: Error during preprocessing of HTML Templates:    The registry value"));
    EXPECT_FALSE(out.Logged("Process HTML Template: End"));
  }
  // The root keeps its trailing "/" as given, as HTMLTEMPLATEROOTPATH shows.
  TemplateRegistry registry(dir.file("templates/"), "");
  WriteTemplate(dir.file("templates"), "Card");
  // "../templates/Card" would lead back to the existing Card, yet it is refused with 3121 just
  // like a name that does not exist.
  for (const char* name : {"Missing", "../templates/Card"}) {
    Outcome out = Render(dir, std::string("USEHTMLTEMPLATE:") + name);
    EXPECT_EQ(out.result, 2003) << name;
    EXPECT_TRUE(out.Logged(std::string("ERROR 3121: Error during preprocessing of HTML Templates: The HTML Template "
                                       "\"") + name + "\" is specified"))
        << name;
    EXPECT_EQ(out.options["HTMLTEMPLATEROOTPATH"], dir.file("templates/"));
  }
}

TEST(HtmlTemplate, WithoutABrowserNothingIsRendered) {
  pvl::test::TempDir dir;
  WriteTemplate(dir.file("templates"), "Card");
  TemplateRegistry registry(dir.file("templates"), "");
  const char* before = std::getenv(pvl::snapshot::kBrowserVariable);
  // Copied before setenv for the same reason as in TemplateRegistry.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv(pvl::snapshot::kBrowserVariable, "none", 1);
  Outcome out = Render(dir, "USEHTMLTEMPLATE:Card");
  if (saved) ::setenv(pvl::snapshot::kBrowserVariable, saved->c_str(), 1);
  else ::unsetenv(pvl::snapshot::kBrowserVariable);
  EXPECT_EQ(out.result, 2003);
  // The template stage ends, and the run still fails with 2003 once no browser can render the
  // page.
  EXPECT_TRUE(out.Logged("Process HTML Template: End"));
}

}  // namespace
