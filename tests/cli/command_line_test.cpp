/*
 * Checks the command-line parser against tables of cases: the tokenizer's split of one line into
 * tokens and its cap, switch lookup by long and short form, switch values read as text or as
 * numbers, help requests, parameter collection, joining arguments back into one line, and the "--"
 * marker. Each table case builds a fresh CCommandLine with '-' and '/' (or only '-') as switch
 * characters. It compares one accessor's answer and prints the input on a mismatch, so a failure
 * names the line that broke.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads back every token below GetArgCount, so a case compares the whole split at once. For
// example, "prog x" gives {"prog", "x"}.
std::vector<std::string> Tokens(const std::string& line) {
  CCommandLine cl("-/", line);
  std::vector<std::string> out;
  for (int i = 0; i < cl.GetArgCount(); ++i) out.push_back(cl.GetArg(i, false));
  return out;
}

using V = std::vector<std::string>;

TEST(TokenizeCommandLine, SplitsOnBlanksAndQuotes) {
  struct Case { std::string line; V tokens; };
  // A quote groups only when it opens a token: "a\"b c\"" still splits at the blank and keeps both
  // quotes. A closing quote ends the token, so "\"ab\"cd" gives "ab" and "cd". A tab is no
  // separator, an unclosed quote runs to the end, and "\"\"" is one empty token.
  const Case cases[] = {
      {"prog \"C:/My Pictures/a.jpg\" word", {"prog", "C:/My Pictures/a.jpg", "word"}},
      {"prog a\"b c\"", {"prog", "a\"b", "c\""}},
      {"prog \"ab\"cd", {"prog", "ab", "cd"}},
      {"prog a\tb", {"prog", "a\tb"}},
      {"prog   spaced   out  ", {"prog", "spaced", "out"}},
      {"prog \"unterminated quote", {"prog", "unterminated quote"}},
      {"prog \"\" x", {"prog", "", "x"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.line), c.tokens) << c.line;
}

TEST(TokenizeCommandLine, StopsAtCapacity) {
  std::string line = "prog";
  // 120 words after "prog" make 121 tokens, but the count stops at 100: "prog" at index 0, then w1
  // to w99. Index 100 reads as "".
  for (int i = 1; i <= 120; ++i) line += " w" + std::to_string(i);
  CCommandLine cl("-/", line);
  EXPECT_EQ(cl.GetArgCount(), 100);
  EXPECT_EQ(cl.GetArg(99, false), "w99");
  EXPECT_EQ(cl.GetArg(100, false), "");
  EXPECT_EQ(cl.GetArg(99, true), "w99");
  // A null line with a null output gives a count of 0 instead of a split.
  EXPECT_EQ(TokenizeCommandLine(nullptr, nullptr, 100), 0);
}

TEST(CCommandLine, FindsSwitchesByLongAndShortForm) {
  struct Case { std::string args; int index; };
  // With "t*arget", the text before '*' is the short form and the whole name without '*' is the
  // long form. Either may be written in any case and may carry ":value". Partial ("/ta") and
  // longer ("/targets", "/targetpath") names do not match. The result is the token's index, and 0
  // means not found, as for a bare "/" or an empty token.
  const Case cases[] = {
      {"/t", 1}, {"-T", 1}, {"/target", 1}, {"/target:x.jpg", 1}, {"/TARGET", 1}, {"/t:a", 1},
      {"/ta", 0}, {"/targets", 0}, {"/targetpath", 0}, {"/targetpath:x", 0},
      {"/", 0}, {"/:x", 0}, {"plain /t", 2}, {"\"\"", 0},
  };
  for (const auto& c : cases) {
    CCommandLine cl("-/", "prog " + c.args);
    EXPECT_EQ(cl.FindSwitch("t*arget", false), c.index) << c.args;
  }
  CCommandLine cl("-/", "prog /Debug");
  // A switch character written in the name is still found. With the second argument true, "debug"
  // does not find "/Debug".
  EXPECT_EQ(cl.FindSwitch("/debug", false), 1);
  EXPECT_EQ(cl.FindSwitch("debug", true), 0);
  EXPECT_EQ(cl.FindSwitch("", false), 0);
  EXPECT_EQ(cl.FindSwitch(nullptr, false), 0);
}

TEST(CCommandLine, ReadsSwitchValues) {
  struct Case { std::string args; std::string value; };
  const Case cases[] = {
      {"/loglevel:3", "3"},        {"/loglevel 3", "3"},      {"/loglevel /x", "0"},
      {"/loglevel", "0"},          {"/loglevel:", ""},        {"/loglevel: 7", ""},
      {"/loglevel \"\"", "0"},     {"-t:C:/out/a.jpg", "0"},
  };
  for (const auto& c : cases) {
    CCommandLine cl("-/", "prog " + c.args);
    EXPECT_EQ(cl.GetSwitchValue("loglevel", "0", false), c.value) << c.args;
  }
  // The value is everything after the first ':', so the drive's own colon stays in it.
  CCommandLine drive("-/", "prog /t:C:\\out\\a.jpg");
  EXPECT_EQ(drive.GetSwitchValue("t*arget", "", false), "C:\\out\\a.jpg");

  // The value token stays a positional parameter.
  CCommandLine positional("-/", "prog /loglevel 3 src.jpg");
  EXPECT_EQ(positional.GetFirstParameter(), "3");
  EXPECT_EQ(positional.GetFirstParameterIndex(), 2);
}

TEST(CCommandLine, ReadsIntegersLikeAtoi) {
  struct Case { std::string args; int value; };
  // Leading digits after an optional sign are read and the rest ignored, so "99abc" is 99 and
  // "jpg" is 0.
  const Case cases[] = {{"/convert:jpg", 0}, {"/convert:99abc", 99}, {"/convert:-5", -5},
                        {"", 0}, {"/convert:+12", 12},
                        // A negative number in the next token is the value,
                        // though it starts with a switch character; a token
                        // with more than digits is a switch.
                        {"-convert -5", -5}, {"-convert -0", 0}, {"-convert -5x", 0}, {"-convert -- -5", 0},
                        // Blanks after it, as after ':'; none between the
                        // sign and the digits.
                        {"-convert \"-5 \"", -5}, {"-convert \"-007\t \"", -7}, {"-convert \"- 5\"", 0},
                        {"-convert \"-5 x\"", 0}};
  for (const auto& c : cases) {
    CCommandLine cl("-/", "prog " + c.args);
    EXPECT_EQ(cl.GetSwitchInt("convert", 0, false), c.value) << c.args;
  }
  // A text switch takes no such token.
  EXPECT_EQ(CCommandLine("-/", "prog -t -5").GetSwitchValue("t", "", false), "");
  EXPECT_EQ(CCommandLine("-/", "prog -t \"-5 \"").GetSwitchValue("t", "", false), "");
  CCommandLine missing("-/", "prog");
  EXPECT_EQ(missing.GetSwitchInt("convert", 42, false), 42);
  CCommandLine arg("-/", "prog 17x");
  EXPECT_EQ(arg.GetArgInt(1), 17);
}

TEST(CCommandLine, AnswersHelpRequests) {
  // With the flag true, a line without arguments counts as a help request; "-?", "/?" and "?"
  // count either way.
  EXPECT_TRUE(CCommandLine("-/", "prog").IsHelpRequested(true));
  EXPECT_FALSE(CCommandLine("-/", "prog").IsHelpRequested(false));
  for (const char* t : {"-?", "/?", "?"}) EXPECT_TRUE(CCommandLine("-/", std::string("prog ") + t).IsHelpRequested(false));
  EXPECT_FALSE(CCommandLine("-/", "prog /?x").IsHelpRequested(true));
  EXPECT_FALSE(CCommandLine("-/", "prog a.jpg").IsHelpRequested(true));
}

TEST(CCommandLine, CollectsParametersAndRawText) {
  // Quotes are stripped from parameters: "\"c d\"" joins as "c d". Either flag set gives only the
  // first parameter, "a".
  CCommandLine cl("-/", "prog a /s b \"c d\"");
  EXPECT_EQ(cl.CollectParameters(false, false), "a b c d");
  EXPECT_EQ(cl.CollectParameters(true, false), "a");
  EXPECT_EQ(cl.CollectParameters(false, true), "a");
  EXPECT_EQ(cl.CountSwitches(), 1);
  // The raw text after the program's name keeps its quotes and blanks as typed.
  EXPECT_EQ(cl.GetArgumentsText(), "a /s b \"c d\"");
  EXPECT_EQ(cl.GetCommandLineText(), "prog a /s b \"c d\"");
  EXPECT_EQ(CCommandLine("-/", "prog").GetArgumentsText(), "");
  EXPECT_EQ(CCommandLine("-/", "prog -x").GetFirstParameterIndex(), 0);
}

TEST(JoinCommandLine, QuotesEmptyAndBlankArguments) {
  // Arguments with blanks, and empty ones, come back quoted, so the tokenizer splits the joined
  // line into the same four arguments.
  const char* argv[] = {"pvlcli", "my file.jpg", "", "-t:out.png"};
  EXPECT_EQ(pvl::cli::JoinCommandLine(4, argv), "pvlcli \"my file.jpg\" \"\" -t:out.png");
  // Round trip through the tokenizer gives the arguments back.
  CCommandLine cl("-", pvl::cli::JoinCommandLine(4, argv));
  ASSERT_EQ(cl.GetArgCount(), 4);
  EXPECT_EQ(cl.GetArg(1, false), "my file.jpg");
  EXPECT_EQ(cl.GetArg(2, false), "");
  EXPECT_EQ(cl.GetSwitchValue("t", "", false), "out.png");
}

TEST(CCommandLine, TakesEachArgumentAsOneToken) {
  // The vector form takes each string whole: blanks and quotes inside one argument never split it
  // or get stripped.
  const std::vector<std::string> args = {"prog", "x y\".jpg", "\"q.jpg", "-t:a \"b\" c.png", "", "-debug"};
  CCommandLine cl("-", args);
  ASSERT_EQ(cl.GetArgCount(), 6);
  EXPECT_EQ(cl.GetFirstParameter(), "x y\".jpg");
  EXPECT_EQ(cl.GetArg(2, false), "\"q.jpg");
  EXPECT_EQ(cl.GetSwitchValue("t", "", false), "a \"b\" c.png");
  EXPECT_NE(cl.FindSwitch("debug", false), 0);
  // An empty argument is still no parameter.
  EXPECT_TRUE(cl.IsSwitch(cl.GetArg(4, false).c_str()));
  // Every argument counts, also past the hundredth: a switch at the end
  // is still found.
  std::vector<std::string> many(120, "w");
  // The vector form has no 100-token cap: 121 arguments all count, and "-rr" is found at index
  // 120.
  many.push_back("-rr");
  CCommandLine long_line("-", many);
  EXPECT_EQ(long_line.GetArgCount(), 121);
  EXPECT_EQ(long_line.FindSwitch("rr", false), 120);
}

// "--" ends the switches: it is neither a switch nor a parameter, and what
// follows it is a parameter, also when it starts with '-'.
TEST(CCommandLine, DoubleDashEndsTheSwitches) {
  // The first "--" (index 2) ends the switches; a later "--" is a plain parameter. This is why
  // IsEndOfSwitches(5) is false and "--" appears among the collected parameters.
  CCommandLine cl("-", std::vector<std::string>{"prog", "-t", "--", "-rr", "-x.jpg", "--"});
  EXPECT_EQ(cl.FindSwitch("rr", false), 0);
  EXPECT_EQ(cl.FindSwitch("t", false), 1);
  EXPECT_EQ(cl.GetSwitchValue("t", "none", false), "none");
  EXPECT_EQ(cl.GetFirstParameter(), "-rr");
  EXPECT_EQ(cl.CollectParameters(false, false), "-rr -x.jpg --");
  EXPECT_EQ(cl.CountSwitches(), 1);
  EXPECT_TRUE(cl.IsEndOfSwitches(2));
  EXPECT_FALSE(cl.IsEndOfSwitches(5));
  EXPECT_FALSE(cl.IsSwitchAt(3));

  // A switch's value in the next argument stops at "--" as well.
  CCommandLine value("-", std::vector<std::string>{"prog", "-loglevel", "3", "-eo", "--", "4"});
  // The token after "-loglevel" is its value at index 2; after "-eo" the next token is "--", so no
  // value index (0) and the default "1" come back.
  EXPECT_EQ(value.NextTokenValueIndex(1), 2);
  EXPECT_EQ(value.NextTokenValueIndex(3), 0);
  EXPECT_EQ(value.GetSwitchValue("eo", "1", false), "1");
}

TEST(ProcessCommandLine, StartsWithTheProgram) {
  // The command line of the running process begins with the test program's name.
  std::string line = pvl::cli::ProcessCommandLine();
  EXPECT_NE(line.find("cli_tests"), std::string::npos) << line;
}

}  // namespace
