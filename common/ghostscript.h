// A bridge to the Ghostscript interpreter's programming interface: finds the
// API library (an installation named in the registry, else the system's
// libgs), binds its functions by name, builds the interpreter's arguments
// from a parameter object, runs PostScript text or files, collects what the
// interpreter writes, and receives rendered pages through its display
// device as bitmaps, optionally cropped to their non-white area.
//
// Without a usable Ghostscript the bridge is simply not installed: no
// instance is made and every run function returns -1.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/registry_store.h"

// Pixel formats of the page bitmaps (the values the bitmap library uses).
inline constexpr int32_t PixelFormat1bppIndexed = 196865;
inline constexpr int32_t PixelFormat4bppIndexed = 197634;
inline constexpr int32_t PixelFormat8bppIndexed = 198659;
inline constexpr int32_t PixelFormat16bppGrayScale = 1052676;
inline constexpr int32_t PixelFormat16bppARGB1555 = 397319;
inline constexpr int32_t PixelFormat16bppRGB555 = 135173;
inline constexpr int32_t PixelFormat16bppRGB565 = 135174;
inline constexpr int32_t PixelFormat24bppRGB = 137224;
inline constexpr int32_t PixelFormat32bppRGB = 139273;
inline constexpr int32_t PixelFormat32bppPARGB = 925707;
inline constexpr int32_t PixelFormat32bppARGB = 2498570;

namespace pvl {

// A page bitmap: rows top-down, `stride` bytes each.
struct GsBitmap {
  int width = 0;
  int height = 0;
  int32_t pixelFormat = PixelFormat24bppRGB;
  size_t stride = 0;
  std::vector<uint8_t> pixels;
};

// Bytes per pixel of a pixel format; 0 for a format this code does not know.
int BytesPerPixel(int32_t pixelFormat);

// Everything the interpreter has written to its output and error streams,
// in order, since the process started (or the last clear).
std::string GhostscriptOutputText();
void ClearGhostscriptOutputText();

}  // namespace pvl

// The receiver of rendered pages. The callbacks arrive on the thread that
// runs the interpreter; the current bitmap and the pages are guarded.
class CGsDisplayDevice {
 public:
  static constexpr uint32_t kCropWhiteBorder = 0x1;

  CGsDisplayDevice() = default;
  virtual ~CGsDisplayDevice();
  CGsDisplayDevice(const CGsDisplayDevice&) = delete;
  CGsDisplayDevice& operator=(const CGsDisplayDevice&) = delete;

  virtual int Open(void* handle, void* device);
  virtual int PreClose(void* handle, void* device);
  virtual int Close(void* handle, void* device);
  virtual int PreSize(void* handle, void* device, int width, int height, int raster,
                      uint32_t format);
  virtual int Size(void* handle, void* device, int width, int height, int raster, uint32_t format,
                   unsigned char* image);
  virtual int Sync(void* handle, void* device);
  virtual int OnPage(void* handle, void* device, int copies, int flush);
  virtual uint32_t GetDisplayFormat() const;

  void EnsureBitmap();
  void CropWhiteBorder();
  void ClearPages();

  void SetPixelFormat(int32_t pixelFormat) { pixelFormat_ = pixelFormat; }
  int32_t GetPixelFormat() const { return pixelFormat_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }
  // Copies of the pages received so far.
  std::vector<pvl::GsBitmap> GetPages() const;

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<pvl::GsBitmap> current_;
  int32_t pixelFormat_ = PixelFormat24bppRGB;
  std::vector<std::unique_ptr<pvl::GsBitmap>> pages_;
  unsigned char* image_ = nullptr;
  int raster_ = -1;
  int width_ = -1;
  int height_ = -1;
  uint32_t flags_ = 0;
};

class CGhostscriptParams {
 public:
  CGhostscriptParams() = default;
  virtual ~CGhostscriptParams() = default;

  void AddArgument(const std::string& text);
  void SetOutputFile(const std::string& path) { outputFile_ = path; }
  // A device selects the display device (0) and its display format.
  void SetDisplayDevice(CGsDisplayDevice* device);
  CGsDisplayDevice* GetDisplayDevice() const { return displayDevice_; }
  void SetDevice(int device) { device_ = device; }
  void SetResolution(int dpi) { resolution_ = dpi; }
  void SetAlphaBits(int graphics, int text) { graphicsAlphaBits_ = graphics, textAlphaBits_ = text; }
  // Bits 0x1 -dNOPAUSE, 0x2 -dBATCH, 0x4 -dSAFER.
  void SetSwitches(uint32_t switches) { switches_ = switches; }

  int GetArgumentCount() const;
  // The argument vector, valid until the next build or the object's end.
  char** BuildArgv();
  const std::vector<std::string>& GetArguments() const { return arguments_; }

 private:
  std::vector<std::string> Arguments() const;

  std::vector<std::string> extraArguments_;
  int quality_ = 75;  // kept for callers that set it; it gives no argument
  int graphicsAlphaBits_ = 4;
  int textAlphaBits_ = 4;
  int resolution_ = 72;
  int32_t displayFormat_ = 0;
  int device_ = 1;
  std::string outputFile_;
  uint32_t switches_ = 7;
  CGsDisplayDevice* displayDevice_ = nullptr;
  std::vector<std::string> arguments_;
  std::vector<char*> argv_;
};

std::string GetGhostscriptDeviceName(int number);

class CGhostscriptDll {
 public:
  CGhostscriptDll() = default;
  virtual ~CGhostscriptDll();
  CGhostscriptDll(const CGhostscriptDll&) = delete;
  CGhostscriptDll& operator=(const CGhostscriptDll&) = delete;

  // Loads once: the newest registered installation of at least 5.50, else
  // the system's libgs. Null when there is none.
  void* Load();
  void* GetHandle();

 protected:
  void* module_ = nullptr;
  bool triedLoad_ = false;
};

class CGhostscript : public CGhostscriptDll {
 public:
  explicit CGhostscript(CGhostscriptParams& params);
  ~CGhostscript() override;

  bool CanRun() const;
  int RunString(const std::string& text, uint32_t length);
  int RunStringBegin();
  int RunStringContinue(const std::string& text, uint32_t length);
  int RunStringEnd();
  int RunFile(const std::string& path);
  int GetLastStatus() const { return lastStatus_; }
  int GetExitCode() const { return exitCode_; }
  bool HasInstance() const { return instance_ != nullptr; }

  // The interpreter's display callbacks, as it calls them.
  struct DisplayCallback {
    int size;
    int versionMajor;
    int versionMinor;
    int (*open)(void*, void*);
    int (*preclose)(void*, void*);
    int (*close)(void*, void*);
    int (*presize)(void*, void*, int, int, int, unsigned int);
    int (*size_)(void*, void*, int, int, int, unsigned int, unsigned char*);
    int (*sync)(void*, void*);
    int (*page)(void*, void*, int, int);
    void* update;
    void* memalloc;
    void* memfree;
  };

 private:
  struct Api;
  void* instance_ = nullptr;
  int lastStatus_ = 0;
  DisplayCallback callback_{};
  int exitCode_ = 0;
  bool initialised_ = false;
  std::unique_ptr<Api> api_;
  bool ownsFlag_ = false;
};

// Registry look-up of installed versions (HKEY_LOCAL_MACHINE
// "Software\<product>\<major>.<minor>") and their values.
bool FindGhostscriptDll(std::string& path, int minimumVersion);
// Appends the versions of the product (8.54 gives 854); returns the count.
int EnumGhostscriptVersions(std::vector<int>& versions, const std::string& product);
bool CountGhostscriptVersions(std::vector<int>& versions);
bool FindGhostscriptRegistryValue(int version, const std::string& valueName, std::string& value);
bool ReadGhostscriptRegistryValue(int version, const std::string& valueName, std::string& value,
                                  const std::string& product);
// 0 read, 1 not found, -1 larger than `size` bytes.
int ReadRegistryString(HKEY root, const std::string& key, const std::string& valueName,
                       std::string& value, uint32_t size);
