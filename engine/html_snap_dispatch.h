// The engine's driver of the web-snapshot component. It holds the component
// when it could be created; without one, the web grab and the HTML
// templates report that no snapshot can be made.
#pragma once

#include <memory>
#include <string_view>

#include "platform/snapshot/html_snap.h"

class CHtmlSnapDispatch {
 public:
  // Creates the component by its registered name; false when it is not
  // registered (the driver then stays detached).
  bool CreateDispatch(std::string_view progId) {
    m_component = pvl::snapshot::CreateHtmlSnapComponent(progId);
    return m_component != nullptr;
  }
  void ReleaseDispatch() { m_component.reset(); }
  bool IsAttached() const { return m_component != nullptr; }
  pvl::snapshot::HtmlSnapComponent* GetComponent() const { return m_component.get(); }

 private:
  std::unique_ptr<pvl::snapshot::HtmlSnapComponent> m_component;
};
