/*
 * Looks up a window's direct children, in the order they were added, by class name and, if wanted,
 * by text. Both searches use one class test and stop at the first child that passes it; they
 * differ in how a negative control identifier is handled.
 */
#include "common/child_window.h"

namespace {

// Only the child's class name is cut to 31 characters. With exactMatch 1, a longer searched name
// therefore never matches; with any other value, it must appear within those 31 characters.
bool ClassMatches(const CWnd& child, const std::string& className, int exactMatch) {
  const std::string kept = child.GetClassName().substr(0, 31);
  return exactMatch == 1 ? kept == className : kept.find(className) != std::string::npos;
}

}  // namespace

CWnd* CWnd::AddChild(std::string className, std::string text, int controlId) {
  children_.push_back(std::make_unique<CWnd>(std::move(className), std::move(text), controlId));
  return children_.back().get();
}

CWnd* CWnd::GetWindow(size_t childIndex) const {
  return childIndex < children_.size() ? children_[childIndex].get() : nullptr;
}

CWnd* FindChildWindowByClass(const CWnd* parent, const std::string& className, int exactMatch) {
  if (parent == nullptr) return nullptr;
  for (size_t i = 0; i < parent->GetChildCount(); ++i) {
    CWnd* child = parent->GetWindow(i);
    if (ClassMatches(*child, className, exactMatch)) {
      return child->GetDlgCtrlID() == -1 ? nullptr : child;
    }
  }
  return nullptr;
}

CWnd* FindChildWindowByClassAndText(const CWnd* parent, const std::string& className,
                                    const std::string& text, int exactMatch) {
  if (parent == nullptr) return nullptr;
  for (size_t i = 0; i < parent->GetChildCount(); ++i) {
    CWnd* child = parent->GetWindow(i);
    if (ClassMatches(*child, className, exactMatch) && child->GetDlgCtrlID() >= 0 &&
        child->GetWindowText().find(text) != std::string::npos) {
      return child;
    }
  }
  return nullptr;
}
