/*
 * Parses and evaluates formula text with a recursive-descent Evaluator that pulls one token at a
 * time from a Lexer and computes Values while it parses. Run handles statements separated by ";",
 * Statement handles FIELD, SELECT and temporary assignments, Expr handles + and -, List handles
 * ":", and Primary and Function read single values. With run off, the same descent only checks
 * syntax, which is what SetText uses. Evaluate runs it for real, optionally against a note whose
 * items FIELD statements replace or add, and turns the last statement's Value into a stand-alone
 * LNItem through ToItem.
 */
#include "platform/notes/ln_formula.h"

#include <strings.h>

#include <cctype>
#include <map>
#include <optional>

#include "platform/notes/ln_support.h"
#include "platform/notes/note_state.h"
#include "platform/notes/time_text.h"

using pvl::notes::LnResult;

namespace {

// Elements live in numbers when kind is kNumber, otherwise in texts, with kTime keeping DXL texts;
// size counts only the vector that matches kind.
struct Value {
  enum Kind { kText, kNumber, kTime } kind = kText;
  std::vector<std::string> texts;  // texts, or DXL date-times
  std::vector<double> numbers;
  size_t size() const { return kind == kNumber ? numbers.size() : texts.size(); }
};

// A default Token is kEnd with empty text; number is filled only for kNumber.
struct Token {
  enum Type { kEnd, kString, kNumber, kName, kAt, kOp } type = kEnd;
  std::string text;
  double number = 0;
};

// Keeps a pointer to the text, not a copy, so the string must outlive the lexer; copying a Lexer
// copies only the position, which Statement relies on to back up one token.
class Lexer {
 public:
  explicit Lexer(const std::string& s) : text_(&s) {}
  bool Next(Token* t) {
    const std::string& s_ = *text_;
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    *t = Token{};
    // End of input is reported as a kEnd token with true, not as a failure.
    if (pos_ >= s_.size()) return true;
    char c = s_[pos_];
    if (c == '"' || c == '{') {
      char close = c == '"' ? '"' : '}';
      ++pos_;
      t->type = Token::kString;
      while (pos_ < s_.size() && s_[pos_] != close) {
        // Only double-quoted strings have escapes: a backslash takes the next character as is, so
        // "a\"b" gives a"b, while in braces a backslash is kept.
        if (close == '"' && s_[pos_] == '\\' && pos_ + 1 < s_.size()) ++pos_;
        t->text.push_back(s_[pos_++]);
      }
      // An unterminated string fails the lex, which every caller turns into ERR_FORMULA_SYNTAX.
      if (pos_ >= s_.size()) return false;
      ++pos_;
      return true;
    }
    // Digits and dots are taken greedily, so ".5" and "1.2.3" each form one token and ParseNumber
    // decides whether it is a number.
    if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && pos_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_ + 1])))) {
      size_t start = pos_;
      while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.')) ++pos_;
      t->type = Token::kNumber;
      t->text = s_.substr(start, pos_ - start);
      return pvl::notes::ParseNumber(t->text, &t->number);
    }
    // "@Now" becomes a kAt token with text "@Now"; a leading letter, "_" or "$" makes a name.
    if (c == '@' || std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$') {
      size_t start = pos_++;
      while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_' || s_[pos_] == '$')) ++pos_;
      t->type = c == '@' ? Token::kAt : Token::kName;
      t->text = s_.substr(start, pos_ - start);
      return true;
    }
    // Checked before the single ":" so an assignment is not read as the list operator.
    if (c == ':' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '=') {
      t->type = Token::kOp;
      t->text = ":=";
      pos_ += 2;
      return true;
    }
    if (std::string(";:+-(),").find(c) != std::string::npos) {
      t->type = Token::kOp;
      t->text = std::string(1, c);
      ++pos_;
      return true;
    }
    // Any other character fails the lex.
    return false;
  }

 private:
  const std::string* text_;
  size_t pos_ = 0;
};

bool Is(const Token& t, const char* op) { return t.type == Token::kOp && t.text == op; }
// Case-insensitive, so "select" and "Field" both match.
bool Keyword(const Token& t, const char* word) {
  return t.type == Token::kName && strcasecmp(t.text.c_str(), word) == 0;
}

// One Evaluator serves one run: every parse method expects tok_ to hold the current unconsumed
// token and leaves the next one there.
class Evaluator {
 public:
  Evaluator(const std::string& text, pvl::notes::NoteState* note) : lexer_(text), note_(note) {}

  // Parses (and, with run set, evaluates) the whole formula.
  STATUS Run(bool run, Value* result) {
    // Set before parsing starts because every level checks run_ to decide whether to compute.
    run_ = run;
    if (!Advance()) return ERR_FORMULA_SYNTAX;
    while (tok_.type != Token::kEnd) {
      if (Is(tok_, ";")) {
        // Empty statements are skipped, so ";;" and a trailing ";" are accepted.
        if (!Advance()) return ERR_FORMULA_SYNTAX;
        continue;
      }
      STATUS st = Statement(result);
      if (st != NOERROR) return st;
      // Only ";" or the end may follow a statement, so "1 2" fails.
      if (tok_.type != Token::kEnd && !Is(tok_, ";")) return ERR_FORMULA_SYNTAX;
    }
    return NOERROR;
  }

 private:
  bool Advance() { return lexer_.Next(&tok_); }

  STATUS Statement(Value* result) {
    if (Keyword(tok_, "FIELD")) {
      if (!Advance() || tok_.type != Token::kName) return ERR_FORMULA_SYNTAX;
      std::string name = tok_.text;
      if (!Advance() || !Is(tok_, ":=") || !Advance()) return ERR_FORMULA_SYNTAX;
      Value v;
      if (STATUS st = Expr(&v)) return st;
      // Without a note, or in a syntax check, the value is still computed and returned but no
      // field is written.
      if (run_ && note_) SetField(name, v);
      *result = v;
      return NOERROR;
    }
    if (Keyword(tok_, "SELECT")) {
      if (!Advance()) return ERR_FORMULA_SYNTAX;
      return Expr(result);
    }
    if (tok_.type == Token::kName) {
      Token name = tok_;
      // Lookahead: if the name is not followed by ":=", the saved lexer and token are restored and
      // the name is parsed again as a value.
      Lexer save = lexer_;
      if (!Advance()) return ERR_FORMULA_SYNTAX;
      if (Is(tok_, ":=")) {
        if (!Advance()) return ERR_FORMULA_SYNTAX;
        Value v;
        if (STATUS st = Expr(&v)) return st;
        // Stored under the upper-case name so later lookups ignore case.
        temps_[Upper(name.text)] = v;
        *result = v;
        return NOERROR;
      }
      lexer_ = save;
      tok_ = name;
    }
    return Expr(result);
  }

  STATUS Expr(Value* out) {
    if (STATUS st = List(out)) return st;
    // Left-associative, with each operand a List, so ":" binds tighter: 1:2 + 10 gives 11:12.
    while (Is(tok_, "+") || Is(tok_, "-")) {
      bool plus = Is(tok_, "+");
      if (!Advance()) return ERR_FORMULA_SYNTAX;
      Value rhs;
      if (STATUS st = List(&rhs)) return st;
      if (!run_) continue;
      // Both sides must have the same kind, "-" works only on numbers, and time values cannot be
      // combined; for text "+" joins.
      if (out->kind != rhs.kind || (!plus && out->kind != Value::kNumber) || out->kind == Value::kTime)
        return ERR_FORMULA_EVAL;
      // Element-wise, the shorter side repeating its last element: (1:2:3) + 10 gives 11:12:13. An
      // empty side counts as 0 or as empty text.
      size_t n = std::max(out->size(), rhs.size());
      Value r;
      r.kind = out->kind;
      for (size_t i = 0; i < n; ++i) {
        size_t a = std::min(i, out->size() ? out->size() - 1 : 0), b = std::min(i, rhs.size() ? rhs.size() - 1 : 0);
        if (r.kind == Value::kNumber) {
          double x = out->numbers.empty() ? 0 : out->numbers[a], y = rhs.numbers.empty() ? 0 : rhs.numbers[b];
          r.numbers.push_back(plus ? x + y : x - y);
        } else {
          r.texts.push_back((out->texts.empty() ? "" : out->texts[a]) + (rhs.texts.empty() ? "" : rhs.texts[b]));
        }
      }
      *out = r;
    }
    return NOERROR;
  }

  STATUS List(Value* out) {
    if (STATUS st = Primary(out)) return st;
    // Appends both vectors; since kinds match, only the vector that belongs to the kind grows.
    while (Is(tok_, ":")) {
      if (!Advance()) return ERR_FORMULA_SYNTAX;
      Value rhs;
      if (STATUS st = Primary(&rhs)) return st;
      if (!run_) continue;
      if (rhs.kind != out->kind) return ERR_FORMULA_EVAL;
      out->texts.insert(out->texts.end(), rhs.texts.begin(), rhs.texts.end());
      out->numbers.insert(out->numbers.end(), rhs.numbers.begin(), rhs.numbers.end());
    }
    return NOERROR;
  }

  STATUS Primary(Value* out) {
    *out = Value{};
    switch (tok_.type) {
      case Token::kString:
        out->texts.push_back(tok_.text);
        return Advance() ? NOERROR : ERR_FORMULA_SYNTAX;
      case Token::kNumber:
        out->kind = Value::kNumber;
        out->numbers.push_back(tok_.number);
        return Advance() ? NOERROR : ERR_FORMULA_SYNTAX;
      case Token::kName: {
        std::string name = tok_.text;
        if (!Advance()) return ERR_FORMULA_SYNTAX;
        // Names are resolved only when running; a syntax check leaves an empty text value.
        if (run_) *out = Lookup(name);
        return NOERROR;
      }
      case Token::kAt: return Function(out);
      case Token::kOp:
        if (Is(tok_, "(")) {
          if (!Advance()) return ERR_FORMULA_SYNTAX;
          if (STATUS st = Expr(out)) return st;
          if (!Is(tok_, ")")) return ERR_FORMULA_SYNTAX;
          return Advance() ? NOERROR : ERR_FORMULA_SYNTAX;
        }
        // Unary minus applies only directly to a numeric literal, so "-x" and "-(1)" fail.
        if (Is(tok_, "-")) {
          if (!Advance() || tok_.type != Token::kNumber) return ERR_FORMULA_SYNTAX;
          out->kind = Value::kNumber;
          out->numbers.push_back(-tok_.number);
          return Advance() ? NOERROR : ERR_FORMULA_SYNTAX;
        }
        return ERR_FORMULA_SYNTAX;
      default: return ERR_FORMULA_SYNTAX;
    }
  }

  STATUS Function(Value* out) {
    std::string name = Upper(tok_.text);
    if (!Advance()) return ERR_FORMULA_SYNTAX;
    // These take no argument list. @Today keeps the first 8 characters of the DXL text, the
    // yyyymmdd date part.
    if (name == "@NOW" || name == "@TODAY") {
      out->kind = Value::kTime;
      std::string now = LNDatetime::Now().GetDxlText();
      out->texts.push_back(name == "@TODAY" ? now.substr(0, 8) : now);
      return NOERROR;
    }
    if (name == "@ALL" || name == "@TRUE" || name == "@FALSE") {
      out->kind = Value::kNumber;
      // @All and @True give 1, @False gives 0.
      out->numbers.push_back(name == "@FALSE" ? 0 : 1);
      return NOERROR;
    }
    if (name == "@TEXT") {
      if (!Is(tok_, "(") || !Advance()) return ERR_FORMULA_SYNTAX;
      Value arg;
      if (STATUS st = Expr(&arg)) return st;
      if (!Is(tok_, ")") || !Advance()) return ERR_FORMULA_SYNTAX;
      out->kind = Value::kText;
      if (arg.kind == Value::kNumber)
        for (double d : arg.numbers) out->texts.push_back(pvl::notes::NumberText(d));
      else if (arg.kind == Value::kTime)
        for (const auto& t : arg.texts) {
          LNDatetime dt;
          LNString s;
          // When the text does not parse as a date-time, s stays default-constructed and that is
          // what is pushed.
          if (LNDatetime::FromText(t, &dt)) dt.GetText(&s);
          out->texts.push_back(s.str());
        }
      else
        out->texts = arg.texts;
      return NOERROR;
    }
    // An unknown @-function is a syntax error, caught already by SetText.
    return ERR_FORMULA_SYNTAX;
  }

  // Local: platform/ cannot call common/'s ToUpperAscii.
  static std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }

  // Temporaries win over note items. With no note the result is an empty text value; a missing
  // item gives one empty text. Other item types become one text joined with ";".
  Value Lookup(const std::string& name) {
    auto it = temps_.find(Upper(name));
    if (it != temps_.end()) return it->second;
    Value v;
    if (!note_) return v;
    auto item = note_->FindItem(name);
    if (!item) {
      v.texts.push_back("");
      return v;
    }
    if (item->type == LNITEMTYPE_NUMBERS) {
      v.kind = Value::kNumber;
      v.numbers = LNNumbers(LNItem(item)).GetValues();
    } else if (item->type == LNITEMTYPE_DATETIMES) {
      v.kind = Value::kTime;
      v.texts = pvl::notes::ElementTexts(item->value, "datetime");
    } else {
      LNString text;
      LNItem(item).GetValueText(&text, ";");
      v.texts = item->type == LNITEMTYPE_TEXT ? pvl::notes::ElementTexts(item->value, "text")
                                              : std::vector<std::string>{text.str()};
    }
    return v;
  }

  // An existing item of the name lends its stored name and flags; a new field gets SUMMARY. A
  // match in note_->items is changed in place, keeping its position, name and flags; otherwise the
  // new item is appended and adopted. The note is marked dirty in both cases.
  void SetField(const std::string& name, const Value& v) {
    auto item = std::make_shared<pvl::notes::ItemData>();
    item->name = name;
    item->flags = LNITEMFLAGS_SUMMARY;
    if (auto old = note_->FindItem(name)) {
      item->name = old->name;
      item->flags = old->flags;
    }
    if (v.kind == Value::kNumber) {
      item->type = LNITEMTYPE_NUMBERS;
      item->value = pvl::notes::NumberRecords(v.numbers);
    } else if (v.kind == Value::kTime) {
      item->type = LNITEMTYPE_DATETIMES;
      item->value = pvl::notes::DatetimeRecords(v.texts);
    } else {
      item->type = LNITEMTYPE_TEXT;
      item->value = pvl::notes::TextRecords(v.texts);
    }
    // The field keeps its place among the note's items.
    for (auto& existing : note_->items)
      if (pvl::notes::SameItemName(existing->name, name)) {
        existing->type = item->type;
        existing->value = item->value;
        note_->dirty = true;
        return;
      }
    note_->items.push_back(item);
    note_->Adopt(item);
    note_->dirty = true;
  }

  Lexer lexer_;
  Token tok_;
  pvl::notes::NoteState* note_;
  bool run_ = false;
  // Keyed by upper-case name.
  std::map<std::string, Value> temps_;
};

// Builds a stand-alone item with an empty name and flags 0 from the Value's kind.
LNItem ToItem(const Value& v) {
  if (v.kind == Value::kNumber) return LNNumbers(LNItem(std::make_shared<pvl::notes::ItemData>(pvl::notes::ItemData{
      "", LNITEMTYPE_NUMBERS, 0, pvl::notes::NumberRecords(v.numbers), {}})));
  if (v.kind == Value::kTime)
    return LNItem(std::make_shared<pvl::notes::ItemData>(
        pvl::notes::ItemData{"", LNITEMTYPE_DATETIMES, 0, pvl::notes::DatetimeRecords(v.texts), {}}));
  return LNItem(std::make_shared<pvl::notes::ItemData>(
      pvl::notes::ItemData{"", LNITEMTYPE_TEXT, 0, pvl::notes::TextRecords(v.texts), {}}));
}

}  // namespace

LNSTATUS LNFormula::SetText(const LNString& text) {
  Value ignored;
  Evaluator check(text.str(), nullptr);
  // The check runs with no note and without computing, so field names, value kinds and @Text
  // arguments are not checked here; text_ keeps its old value on failure.
  if (STATUS st = check.Run(false, &ignored)) return LnResult(st);
  text_ = text;
  return LNNOERROR;
}

LNSTATUS LNFormula::Evaluate(const LNNote& note, LNItem* result) const {
  // A closed note is refused before any parsing.
  if (!note.IsOpen()) return LnResult(ERR_NOTE_NOT_OPEN);
  Value v;
  Evaluator e(text_.str(), note.state().get());
  if (STATUS st = e.Run(true, &v)) return LnResult(st);
  // result is optional and is left untouched on any error.
  if (result) *result = ToItem(v);
  return LNNOERROR;
}

LNSTATUS LNFormula::Evaluate(LNItem* result) const {
  Value v;
  // Without a note, names resolve only to temporaries, and FIELD computes its value without
  // writing anything.
  Evaluator e(text_.str(), nullptr);
  if (STATUS st = e.Run(true, &v)) return LnResult(st);
  if (result) *result = ToItem(v);
  return LNNOERROR;
}
