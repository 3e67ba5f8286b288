// Finding a child window by its class name (and text). There is no window
// system: windows are an in-process model of a class name, a text, a control
// identifier and child windows in their order, which whoever builds a window
// tree fills in.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CWnd {
 public:
  CWnd(std::string className, std::string text, int controlId)
      : className_(std::move(className)), text_(std::move(text)), controlId_(controlId) {}

  // Adds a child at the end of the child list; returns it.
  CWnd* AddChild(std::string className, std::string text, int controlId);

  const std::string& GetClassName() const { return className_; }
  const std::string& GetWindowText() const { return text_; }
  int GetDlgCtrlID() const { return controlId_; }
  CWnd* GetWindow(size_t childIndex) const;
  size_t GetChildCount() const { return children_.size(); }

 private:
  std::string className_;
  std::string text_;
  int controlId_;
  std::vector<std::unique_ptr<CWnd>> children_;
};

// The first child whose class name equals (exactMatch 1) or contains (any
// other value) the given name; null when none, or when that child's control
// identifier is -1. Class names are compared as the system keeps them: at
// most 31 characters.
CWnd* FindChildWindowByClass(const CWnd* parent, const std::string& className, int exactMatch);
// The first child whose class matches as above, whose control identifier is
// not negative and whose text contains the given text; null when none.
CWnd* FindChildWindowByClassAndText(const CWnd* parent, const std::string& className,
                                    const std::string& text, int exactMatch);
