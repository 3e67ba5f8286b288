// The window-side services without a window system: status records, menus
// and keystroke macros.
#include <gtest/gtest.h>

#include "common/menu.h"
#include "common/send_keys.h"
#include "common/status_notifier.h"

namespace {

struct RecordingWindow : StatusWindow {
  void PostMessage(uint32_t message, uint32_t wParam, std::unique_ptr<StatusRecord> record) override {
    messages.push_back(message);
    wParams.push_back(wParam);
    records.push_back(std::move(record));
  }
  std::vector<uint32_t> messages, wParams;
  std::vector<std::unique_ptr<StatusRecord>> records;
};

TEST(StatusNotifier, RecordIsPackedAsLaidOut) {
  RecordingWindow window;
  CStatusNotifier notifier;
  notifier.Set(std::string(80, 'N'), &window, 0x8123);
  notifier.Post("TAGTOOLONG", 42, "Title", 3, 10, 20, 999, 30, 40, 50, "text of the message");
  ASSERT_EQ(window.records.size(), 1u);
  const StatusRecord& r = *window.records[0];
  EXPECT_EQ(window.messages[0], 0x8123u);
  EXPECT_EQ(window.wParams[0], 3u);
  EXPECT_EQ(r.Kind(), 3u);
  EXPECT_EQ(r.ValueA(), 10u);
  EXPECT_EQ(r.ValueB(), 20u);
  EXPECT_EQ(r.Tag(), "TAGTOOLON");  // 9 characters and a zero
  EXPECT_EQ(r.Number(), 42u);
  EXPECT_EQ(r.SenderName(), std::string(63, 'N'));
  EXPECT_EQ(r.Title(), "Title");
  EXPECT_GE(r.TimeField(0), 2000);
  EXPECT_EQ(r.ValueC(), 30u);
  EXPECT_EQ(r.ValueD(), 40u);
  EXPECT_EQ(r.ValueE(), 50u);
  EXPECT_EQ(r.TextLength(), 19u);
  EXPECT_EQ(r.text, "text of the message");
  EXPECT_EQ(r.bytes[21], 0);
  EXPECT_EQ(r.ReadU32(182), 0u);
}

TEST(StatusNotifier, TextPostsAndFormats) {
  RecordingWindow window;
  CStatusNotifier notifier;
  notifier.Set("n", &window, 1);
  notifier.PostText("T", "%d files", 3);
  notifier.PostFormatted("g", 1, "t", 2, 0, 0, 0, 0, 0, "%s!", std::string(2000, 'x').c_str());
  notifier.PostResourceText("R", 5);  // "Copied %d files", used as it stands
  notifier.PostFromResource("g", 1, "t", 2, 0, 0, 0, 0, 0, 5, 12);
  ASSERT_EQ(window.records.size(), 4u);
  EXPECT_EQ(window.records[0]->text, "3 files");
  EXPECT_EQ(window.records[0]->Kind(), 1u);
  EXPECT_EQ(window.records[0]->ValueC(), 1u);
  EXPECT_EQ(window.records[1]->text.size(), 1023u);
  EXPECT_EQ(window.records[2]->text, "Copied %d files");
  EXPECT_EQ(window.records[3]->text, "Copied 12 files");
}

MenuItem Command(uint32_t id, const std::string& text) {
  MenuItem item;
  item.id = id;
  item.text = text;
  return item;
}

MenuItem Popup(const std::string& text, std::vector<MenuItem> items) {
  MenuItem item;
  item.text = text;
  item.submenu = std::make_shared<Menu>();
  item.submenu->items = std::move(items);
  return item;
}

TEST(MergeMenu, MatchingPopupsMergeOthersGoBeforeHelp) {
  Menu target;
  target.Append(Popup("&File", {Command(1, "Open")}));
  target.Append(Popup("&Help", {Command(9, "About")}));
  Menu source;
  source.Append(Popup("File", {Command(2, "Import")}));
  source.Append(Popup("&Tools", {Command(3, "Options")}));
  ASSERT_TRUE(MergeMenu(&target, &source, true));
  ASSERT_EQ(target.items.size(), 3u);
  EXPECT_EQ(target.items[0].text, "&File");
  const auto& file = target.items[0].submenu->items;
  ASSERT_EQ(file.size(), 3u);
  EXPECT_TRUE(file[1].separator);
  EXPECT_EQ(file[2].id, 2u);
  EXPECT_EQ(target.items[1].text, "&Tools");
  EXPECT_EQ(target.items[1].submenu->items[0].text, "Options");
  EXPECT_EQ(target.items[2].text, "&Help");
  // The copy is the target's own: changing the source leaves it alone.
  source.items[1].submenu->items.clear();
  EXPECT_EQ(target.items[1].submenu->items.size(), 1u);
  Menu empty;
  EXPECT_TRUE(MergeMenu(&target, &empty, true));
  EXPECT_FALSE(MergeMenu(nullptr, &source, true));
}

std::vector<KeyInput> Keys(const std::string& macro) {
  std::vector<KeyInput> sent;
  KeyInputSink previous = SetKeyInputSink([&](const std::vector<KeyInput>& inputs) { sent = inputs; });
  EXPECT_EQ(SendKeys(macro), 0);
  SetKeyInputSink(previous);
  return sent;
}

std::vector<std::pair<int, bool>> Strokes(const std::vector<KeyInput>& inputs) {
  std::vector<std::pair<int, bool>> out;
  for (const KeyInput& k : inputs) out.emplace_back(k.virtualKey, k.keyUp);
  return out;
}

TEST(SendKeys, MacrosGiveTheirKeys) {
  using S = std::vector<std::pair<int, bool>>;
  struct Case {
    const char* macro;
    S strokes;
  } cases[] = {
      {"+a", {{16, false}, {'A', false}, {'A', true}, {16, true}}},
      {"[^ab]", {{17, false}, {'A', false}, {'A', true}, {'B', false}, {'B', true}, {17, true}}},
      {"{TAB 3}", {{9, false}, {9, true}, {9, false}, {9, true}, {9, false}, {9, true}}},
      {"{F5}", {{116, false}, {116, true}}},
      {"B~", {{16, false}, {'B', false}, {'B', true}, {16, true}, {13, false}, {13, true}}},
      {"{tab 0}{}{NOSUCH}{PAUSE 1}x", {{9, false}, {9, true}, {'X', false}, {'X', true}}},
      {"a{TAB", {{'A', false}, {'A', true}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Strokes(Keys(c.macro)), c.strokes) << c.macro;
  EXPECT_EQ(Keys("a")[0].scanCode, 0x1E);
}

}  // namespace
