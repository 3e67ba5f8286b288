// CFolderBrowseDialog: the dialog in which a user picks a folder. With a
// display it is the desktop's folder chooser (zenity); without one there is
// no one to ask and the dialog counts as cancelled.
#pragma once

#include <cstdint>
#include <string>

class CFolderBrowseDialog {
 public:
  static constexpr int kOk = 1;
  static constexpr int kCancel = 2;
  // Browse flags: file-system folders only, their ancestors, new style.
  static constexpr uint32_t kDefaultFlags = 0x49;
  static constexpr uint32_t kFlagStatusText = 0x04;
  static constexpr uint32_t kFlagBrowseForComputer = 0x1000;

  CFolderBrowseDialog() = default;
  virtual ~CFolderBrowseDialog() = default;

  // Runs the chooser, starting at the path buffer (the current folder when
  // it is empty). kOk with the chosen folder in the path buffer, or kCancel.
  virtual int DoModal();

  // What the chooser reports back while it runs: when it is ready, the
  // folder to preselect; on a selection change, the status text (only with
  // kFlagStatusText). Returns the text to hand to the chooser, if any.
  enum class BrowseEvent { kInitialised, kSelectionChanged };
  static std::string BrowseCallback(const CFolderBrowseDialog& dialog, BrowseEvent event,
                                    const std::string& selection);

  // The path buffer: the start folder in, the chosen folder out.
  void SetPath(const std::string& path);
  const std::string& GetPath() const { return m_path; }

  std::string m_title;
  uint32_t m_flags = kDefaultFlags;

 protected:
  // The chooser program's run; the chosen folder, or empty when cancelled.
  virtual std::string RunChooser(const std::string& startFolder);

 private:
  std::string m_path;
};
