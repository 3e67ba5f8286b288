// Formulas of the small language the store evaluates: statements separated by
// ";", FIELD name := value, name := value (a temporary), SELECT value, and the
// values: "texts", numbers, {texts}, field names, @Now, @Today, @All, @True,
// @False, @Text(value), and the operators + (add or join) and : (list).
#pragma once

#include "platform/notes/ln_item.h"
#include "platform/notes/ln_note.h"

class LNFormula {
 public:
  LNFormula() = default;
  explicit LNFormula(const LNString& text) : text_(text) {}
  // Checks the syntax; ERR_FORMULA_SYNTAX when it is wrong.
  LNSTATUS SetText(const LNString& text);
  LNString GetText() const { return text_; }
  // Runs the formula on the note (FIELD assignments change its items in
  // memory) or without one; result gets the value of the last statement.
  LNSTATUS Evaluate(const LNNote& note, LNItem* result) const;
  LNSTATUS Evaluate(LNItem* result) const;

 private:
  LNString text_;
};
