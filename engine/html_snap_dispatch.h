// The engine's driver of the web-snapshot component. It holds the component
// when it could be created; without one every call does nothing and gives 0
// or an empty text, so the web grab and the HTML templates report that no
// snapshot can be made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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
  // Puts a component in place of the registered one (tests use stand-ins).
  void AttachDispatch(std::unique_ptr<pvl::snapshot::HtmlSnapComponent> component) {
    m_component = std::move(component);
  }

  void SnapUrl(const std::string& url, const std::string& frame) {
    if (m_component) m_component->SnapUrl(url, frame);
  }
  void SetTimeout(int32_t value) {
    if (m_component) m_component->SetTimeout(value);
  }
  void SetDelay(int32_t value) {
    if (m_component) m_component->SetDelay(value);
  }
  void EnableActiveX(int32_t value) {
    if (m_component) m_component->EnableActiveX(value);
  }
  void EnableJava(int32_t value) {
    if (m_component) m_component->EnableJava(value);
  }
  void EnableScript(int32_t value) {
    if (m_component) m_component->EnableScript(value);
  }
  std::string GetPageTitle() { return m_component ? m_component->GetPageTitle() : std::string(); }
  std::string GetPageHtml() { return m_component ? m_component->GetPageHtml() : std::string(); }
  void SetBrowserSize(int32_t width, int32_t height) {
    if (m_component) m_component->SetBrowserSize(width, height);
  }
  void SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (m_component) m_component->SetClipRect(left, top, right, bottom);
  }
  void SaveSnapshot(const std::string& path) {
    if (m_component) m_component->SaveSnapshot(path);
  }
  void SetPostData(const std::string& data) {
    if (m_component) m_component->SetPostData(data);
  }
  void SetCookie(const std::string& url, const std::string& name, const std::string& value) {
    if (m_component) m_component->SetCookie(url, name, value);
  }
  void SetBrowserSizeFlag(int32_t value) {
    if (m_component) m_component->SetBrowserSizeFlag(value);
  }
  int32_t GetSnapStatus() { return m_component ? m_component->GetSnapStatus() : 0; }
  void SetPreSnapFlag(int32_t value) {
    if (m_component) m_component->SetPreSnapFlag(value);
  }
  void SetZoom(double zoom) {
    if (m_component) m_component->SetZoom(zoom);
  }
  void SetLogonUser(const std::string& user, const std::string& password, const std::string& domain) {
    if (m_component) m_component->SetLogonUser(user, password, domain);
  }

 private:
  std::unique_ptr<pvl::snapshot::HtmlSnapComponent> m_component;
};
