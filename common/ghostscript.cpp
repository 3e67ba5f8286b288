/*
 * Loads the Ghostscript API library, binds its entry points and drives one interpreter instance
 * per process. CGhostscriptParams turns its settings into the argument vector. CGhostscript claims
 * the process-wide flag, creates the instance, sets the display and stdio callbacks, and then
 * initialises with that vector. Display callbacks arrive through free trampolines that cast the
 * handle back to the CGsDisplayDevice whose address went into -sDisplayHandle. Each page is copied
 * from the interpreter's image buffer into a bitmap, optionally cropped, and stored. Everything
 * the interpreter writes goes into one shared, mutex-guarded string.
 */
#include "common/ghostscript.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

using namespace pvl::win;

namespace {

// Only one interpreter instance may exist in a process.
std::atomic<bool> g_instanceExists{false};

std::mutex g_outputMutex;
std::string g_output;

const char* const kProducts[] = {"AFPL Ghostscript", "Aladdin Ghostscript", "GNU Ghostscript"};

// The system's API library when no installation is registered.
const char* const kSystemLibraries[] = {"libgs.so", "libgs.so.10", "libgs.so.9"};

// Fills the buffer up to a newline or until it is full, and returns the count. At end of input it
// returns 0.
int StdinCallback(void*, char* buffer, int length) {
  int count = 0;
  while (count < length) {
    const int c = std::getchar();
    if (c == EOF) return 0;
    buffer[count++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  return count;
}

// Used for both the output and the error stream, so both are appended in arrival order. Returning
// the full length tells the interpreter that everything was taken.
int OutputCallback(void*, const char* text, int length) {
  if (length <= 0) return 0;
  std::lock_guard<std::mutex> lock(g_outputMutex);
  g_output.append(text, static_cast<size_t>(length));
  return length;
}

CGsDisplayDevice* DeviceOf(void* handle) { return static_cast<CGsDisplayDevice*>(handle); }

// The handle is the device address passed as -sDisplayHandle. A null handle answers 0 without
// touching any object.
int DisplayOpen(void* h, void* d) { return h ? DeviceOf(h)->Open(h, d) : 0; }
int DisplayPreClose(void* h, void* d) { return h ? DeviceOf(h)->PreClose(h, d) : 0; }
int DisplayClose(void* h, void* d) { return h ? DeviceOf(h)->Close(h, d) : 0; }
int DisplayPreSize(void* h, void* d, int w, int ht, int r, unsigned int f) {
  return h ? DeviceOf(h)->PreSize(h, d, w, ht, r, f) : 0;
}
int DisplaySize(void* h, void* d, int w, int ht, int r, unsigned int f, unsigned char* image) {
  return h ? DeviceOf(h)->Size(h, d, w, ht, r, f, image) : 0;
}
int DisplaySync(void* h, void* d) { return h ? DeviceOf(h)->Sync(h, d) : 0; }
int DisplayPage(void* h, void* d, int copies, int flush) {
  return h ? DeviceOf(h)->OnPage(h, d, copies, flush) : 0;
}

// "8.54" gives 854: the digits before the point, then two digits after it.
int ParseVersion(const std::string& name) {
  const size_t dot = name.find('.');
  // No point, or a point first as in ".5", gives -1, and so does a non-digit before the point. A
  // missing or non-digit character after the point counts as 0. For example, "9.5" gives 950 and
  // "10.02" gives 1002.
  if (dot == std::string::npos || dot == 0) return -1;
  int major = 0;
  for (size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    major = major * 10 + (name[i] - '0');
  }
  auto digit = [&](size_t at) {
    return at < name.size() && name[at] >= '0' && name[at] <= '9' ? name[at] - '0' : 0;
  };
  return major * 100 + digit(dot + 1) * 10 + digit(dot + 2);
}

}  // namespace

namespace pvl {

// Indexed formats below 8 bits still count as one byte per pixel. The crop and stride code rely on
// 0 meaning unknown.
int BytesPerPixel(int32_t pixelFormat) {
  switch (pixelFormat) {
    case PixelFormat1bppIndexed:
    case PixelFormat4bppIndexed:
    case PixelFormat8bppIndexed: return 1;
    case PixelFormat16bppGrayScale:
    case PixelFormat16bppARGB1555:
    case PixelFormat16bppRGB555:
    case PixelFormat16bppRGB565: return 2;
    case PixelFormat24bppRGB: return 3;
    case PixelFormat32bppRGB:
    case PixelFormat32bppPARGB:
    case PixelFormat32bppARGB: return 4;
    default: return 0;
  }
}

std::string GhostscriptOutputText() {
  std::lock_guard<std::mutex> lock(g_outputMutex);
  return g_output;
}

void ClearGhostscriptOutputText() {
  std::lock_guard<std::mutex> lock(g_outputMutex);
  g_output.clear();
}

}  // namespace pvl

// --- Display device ---

CGsDisplayDevice::~CGsDisplayDevice() {
  {
    // The lock is released before ClearPages because that method takes the same non-recursive
    // mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    current_.reset();
  }
  ClearPages();
}

int CGsDisplayDevice::Open(void*, void*) { return 0; }
int CGsDisplayDevice::PreClose(void*, void*) { return 0; }
int CGsDisplayDevice::PreSize(void*, void*, int, int, int, uint32_t) { return 0; }
int CGsDisplayDevice::Sync(void*, void*) { return 0; }

int CGsDisplayDevice::Close(void*, void*) {
  std::lock_guard<std::mutex> lock(mutex_);
  current_.reset();
  return 0;
}

int CGsDisplayDevice::Size(void*, void*, int width, int height, int raster, uint32_t,
                           unsigned char* image) {
  // Only the interpreter's buffer pointer and geometry are stored. The pixels are read later, in
  // OnPage.
  width_ = width;
  height_ = height;
  raster_ = raster;
  image_ = image;
  return 0;
}

void CGsDisplayDevice::EnsureBitmap() {
  // Nothing is allocated until the size is known. A bitmap of the same size is reused.
  if (width_ <= 0 || height_ <= 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (current_ && current_->width == width_ && current_->height == height_) return;
  current_.reset();
  auto bitmap = std::make_unique<pvl::GsBitmap>();
  bitmap->width = width_;
  bitmap->height = height_;
  bitmap->pixelFormat = pixelFormat_;
  const int bpp = pvl::BytesPerPixel(pixelFormat_);
  // The stride is the width times the bytes per pixel, so width 100 in 24-bit RGB gives 300. For
  // an unknown format, the interpreter's raster is used instead.
  bitmap->stride = bpp > 0 ? static_cast<size_t>(width_) * static_cast<size_t>(bpp)
                           : static_cast<size_t>(std::max(raster_, 0));
  bitmap->pixels.assign(bitmap->stride * static_cast<size_t>(height_), 0);
  current_ = std::move(bitmap);
}

int CGsDisplayDevice::OnPage(void*, void*, int, int) {
  // EnsureBitmap locks on its own, so it runs before this scope. The scope closes before
  // CropWhiteBorder, which locks again.
  EnsureBitmap();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!current_) return 0;
    if (image_ != nullptr && raster_ > 0) {
      // Only the smaller of the two row lengths is copied. A stride of 300 against a padded raster
      // of 304 copies 300 bytes per row.
      const size_t row = std::min(current_->stride, static_cast<size_t>(raster_));
      for (int y = 0; y < current_->height; ++y) {
        std::memcpy(current_->pixels.data() + static_cast<size_t>(y) * current_->stride,
                    image_ + static_cast<size_t>(y) * static_cast<size_t>(raster_), row);
      }
    }
  }
  CropWhiteBorder();
  std::lock_guard<std::mutex> lock(mutex_);
  // A copy is stored, so current_ stays the working bitmap. After a crop its size differs, so the
  // next page's EnsureBitmap makes a new full-size one.
  if (current_) pages_.push_back(std::make_unique<pvl::GsBitmap>(*current_));
  return 0;
}

void CGsDisplayDevice::CropWhiteBorder() {
  std::lock_guard<std::mutex> lock(mutex_);
  if ((flags_ & kCropWhiteBorder) == 0 || !current_) return;
  const pvl::GsBitmap& b = *current_;
  const int bpp = pvl::BytesPerPixel(b.pixelFormat);
  // The bounds start inverted, so bottom stays -1 unless some byte is not 0xFF. With an unknown
  // format no pixel is scanned, and the page is dropped as if it were all white.
  int top = b.height, bottom = -1, left = b.width, right = -1;
  if (bpp > 0) {
    for (int y = 0; y < b.height; ++y) {
      const uint8_t* row = b.pixels.data() + static_cast<size_t>(y) * b.stride;
      for (int x = 0; x < b.width; ++x) {
        const uint8_t* pixel = row + static_cast<size_t>(x) * bpp;
        if (std::all_of(pixel, pixel + bpp, [](uint8_t v) { return v == 0xFF; })) continue;
        top = std::min(top, y), bottom = std::max(bottom, y);
        left = std::min(left, x), right = std::max(right, x);
      }
    }
  }
  if (bottom < 0) {  // nothing but white: the page yields nothing
    current_.reset();
    return;
  }
  // A page whose ink already touches all four edges is kept as it is.
  if (top == 0 && left == 0 && bottom == b.height - 1 && right == b.width - 1) return;
  auto cropped = std::make_unique<pvl::GsBitmap>();
  cropped->width = right - left + 1;
  cropped->height = bottom - top + 1;
  cropped->pixelFormat = b.pixelFormat;
  // The width is counted inclusively: ink in columns 10 through 19 gives a width of 10.
  cropped->stride = static_cast<size_t>(cropped->width) * bpp;
  cropped->pixels.resize(cropped->stride * static_cast<size_t>(cropped->height));
  for (int y = 0; y < cropped->height; ++y) {
    std::memcpy(cropped->pixels.data() + static_cast<size_t>(y) * cropped->stride,
                b.pixels.data() + static_cast<size_t>(top + y) * b.stride +
                    static_cast<size_t>(left) * bpp,
                cropped->stride);
  }
  current_ = std::move(cropped);
}

void CGsDisplayDevice::ClearPages() {
  std::lock_guard<std::mutex> lock(mutex_);
  pages_.clear();
}

std::vector<pvl::GsBitmap> CGsDisplayDevice::GetPages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<pvl::GsBitmap> copies;
  // The copies are made under the lock, so the caller gets bitmaps that later pages cannot change.
  for (const auto& page : pages_) copies.push_back(*page);
  return copies;
}

uint32_t CGsDisplayDevice::GetDisplayFormat() const {
  switch (pixelFormat_) {
    case PixelFormat32bppRGB: return 67652;
    case PixelFormat32bppPARGB:
    case PixelFormat32bppARGB: return 67604;
    case PixelFormat16bppGrayScale: return 73730;
    default: return 67588;
  }
}

// --- Parameters ---

std::string GetGhostscriptDeviceName(int number) {
  static const char* const kNames[] = {
      "display",  "png16m",   "png256",   "png16",    "pngmono",  "jpeg",     "jpeggray",
      "tiff24nc", "tiff12nc", "tiffcrle", "tiffg3",   "tiffg32d", "tiffg4",   "tifflzw",
      "tiffpack", "faxg3",    "faxg32d",  "faxg4",    "bmpmono",  "bmpgray",  "bmpsep1",
      "bmpsep8",  "bmp16",    "bmp256",   "bmp16m",   "bmp32b",   "pcxmono",  "pcxgray",
      "pcx16",    "pcx256",   "pcx24b",   "pcxcmyk",  "pdfwrite", "pswrite",  "epswrite",
      "pxlmono",  "pxlcolor", "bbox",     "bit",      "bitrgb",   "bitcmyk"};
  // Negative or too-large numbers give "unknown", which then goes into -sDEVICE as it is.
  if (number < 0 || number >= static_cast<int>(std::size(kNames))) return "unknown";
  return kNames[number];
}

void CGhostscriptParams::AddArgument(const std::string& text) {
  if (!text.empty()) extraArguments_.push_back(text);
}

void CGhostscriptParams::SetDisplayDevice(CGsDisplayDevice* device) {
  displayDevice_ = device;
  // A null device leaves the chosen device and display format unchanged.
  if (device != nullptr) {
    device_ = 0;
    displayFormat_ = static_cast<int32_t>(device->GetDisplayFormat());
  }
}

std::vector<std::string> CGhostscriptParams::Arguments() const {
  // The first slot takes the place of a program name, which the interpreter skips.
  std::vector<std::string> args = {"notused"};
  args.push_back("-dTextAlphaBits=" + std::to_string(textAlphaBits_));
  args.push_back("-dGraphicAlphaBits=" + std::to_string(graphicsAlphaBits_));
  args.push_back("-r" + std::to_string(resolution_));
  if (switches_ & 0x1) args.push_back("-dNOPAUSE");
  if (switches_ & 0x2) args.push_back("-dBATCH");
  if (switches_ & 0x4) args.push_back("-dSAFER");
  args.push_back("-sDEVICE=" + GetGhostscriptDeviceName(device_));
  // The display format is passed only with the display device (number 0).
  if (device_ == 0 && displayFormat_ != 0) {
    args.push_back("-dDisplayFormat=" + std::to_string(displayFormat_));
  }
  // Number 5 is "jpeg" and numbers 7 through 14 are the TIFF devices in the name table.
  if (device_ == 5) args.push_back("-dJPEGQ=100");
  if (device_ >= 7 && device_ <= 14) args.push_back("-dMaxStripSize=8192");
  if (displayDevice_ != nullptr) {
    // A 64-bit address does not fit the interpreter's integer parameters;
    // it takes the handle as a radix-16 text instead.
    char handle[40];
    // An address of 0x7f12 gives "-sDisplayHandle=16#7f12".
    std::snprintf(handle, sizeof handle, "-sDisplayHandle=16#%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(displayDevice_)));
    args.push_back(handle);
  }
  if (!outputFile_.empty()) args.push_back("-sOutputFile=" + outputFile_);
  // Extra arguments come last, after every generated one.
  args.insert(args.end(), extraArguments_.begin(), extraArguments_.end());
  return args;
}

int CGhostscriptParams::GetArgumentCount() const { return static_cast<int>(Arguments().size()); }

char** CGhostscriptParams::BuildArgv() {
  // The strings are kept in a member so that the char pointers into them stay valid after this
  // returns. The vector ends with a null entry.
  arguments_ = Arguments();
  argv_.clear();
  for (std::string& argument : arguments_) argv_.push_back(argument.data());
  argv_.push_back(nullptr);
  return argv_.data();
}

// --- Registry ---

int ReadRegistryString(HKEY root, const std::string& key, const std::string& valueName,
                       std::string& value, uint32_t size) {
  HKEY handle = nullptr;
  if (RegOpenKeyEx(root, key, KEY_QUERY_VALUE, &handle) != kRegSuccess) return 1;
  // The length goes in as the buffer size and comes back as the bytes read. After the resize, the
  // text is cut at its first NUL, which drops the terminator that registry strings carry.
  std::string buffer(size, '\0');
  uint32_t length = size;
  uint32_t type = 0;
  const int32_t status =
      RegQueryValueEx(handle, valueName, &type, reinterpret_cast<uint8_t*>(buffer.data()), &length);
  RegCloseKey(handle);
  if (status == kRegMoreData) return -1;
  if (status != kRegSuccess) return 1;
  buffer.resize(length);
  value = buffer.substr(0, buffer.find('\0'));
  return 0;
}

int EnumGhostscriptVersions(std::vector<int>& versions, const std::string& product) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\" + product, KEY_READ, &key) != kRegSuccess) {
    // A missing product key leaves the list unchanged and just reports its size.
    return static_cast<int>(versions.size());
  }
  std::string name;
  for (uint32_t i = 0; RegEnumKey(key, i, &name) == kRegSuccess; ++i) {
    const int version = ParseVersion(name);
    if (version >= 0) versions.push_back(version);
  }
  RegCloseKey(key);
  return static_cast<int>(versions.size());
}

bool CountGhostscriptVersions(std::vector<int>& versions) {
  // The list is cleared once here, and each product then appends to it, so the same version may
  // appear more than once.
  versions.clear();
  for (const char* product : kProducts) EnumGhostscriptVersions(versions, product);
  return !versions.empty();
}

bool ReadGhostscriptRegistryValue(int version, const std::string& valueName, std::string& value,
                                  const std::string& product) {
  char versionText[32];
  // 854 becomes "8.54" and 950 becomes "9.50", matching what ParseVersion produced.
  std::snprintf(versionText, sizeof versionText, "%d.%02d", version / 100, version % 100);
  const std::string key = "Software\\" + product + "\\" + versionText;
  // The current user's value is preferred over the machine's.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    if (ReadRegistryString(root, key, valueName, value, 256) == 0) return true;
  }
  return false;
}

bool FindGhostscriptRegistryValue(int version, const std::string& valueName, std::string& value) {
  for (const char* product : kProducts) {
    if (ReadGhostscriptRegistryValue(version, valueName, value, product)) return true;
  }
  return false;
}

bool FindGhostscriptDll(std::string& path, int minimumVersion) {
  std::vector<int> versions;
  if (!CountGhostscriptVersions(versions)) return false;
  // The newest version across all products is taken before any values are read. Its GS_DLL is then
  // looked up product by product, in table order.
  const int newest = *std::max_element(versions.begin(), versions.end());
  if (newest < minimumVersion) return false;
  return FindGhostscriptRegistryValue(newest, "GS_DLL", path);
}

// --- Library and interpreter ---

CGhostscriptDll::~CGhostscriptDll() {
  if (module_ != nullptr) ::dlclose(module_);
}

void* CGhostscriptDll::Load() {
  // Only one attempt is made: after a failed load, later calls return null without searching
  // again.
  if (triedLoad_) return module_;
  triedLoad_ = true;
  std::string path;
  // A registered installation is tried first. The system library names are tried only while
  // nothing has loaded.
  if (FindGhostscriptDll(path, 550)) module_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  for (const char* name : kSystemLibraries) {
    if (module_ != nullptr) break;
    module_ = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  }
  return module_;
}

void* CGhostscriptDll::GetHandle() { return module_ != nullptr ? module_ : Load(); }

struct CGhostscript::Api {
  int (*new_instance)(void**, void*) = nullptr;
  void (*delete_instance)(void*) = nullptr;
  int (*set_stdio)(void*, int (*)(void*, char*, int), int (*)(void*, const char*, int),
                   int (*)(void*, const char*, int)) = nullptr;
  int (*set_poll)(void*, int (*)(void*)) = nullptr;
  int (*set_display_callback)(void*, DisplayCallback*) = nullptr;
  int (*init_with_args)(void*, int, char**) = nullptr;
  int (*run_string_begin)(void*, int, int*) = nullptr;
  int (*run_string_continue)(void*, const char*, unsigned int, int, int*) = nullptr;
  int (*run_string_end)(void*, int, int*) = nullptr;
  int (*run_string_with_length)(void*, const char*, unsigned int, int, int*) = nullptr;
  int (*run_string)(void*, const char*, int, int*) = nullptr;
  int (*run_file)(void*, const char*, int, int*) = nullptr;
  int (*exit)(void*) = nullptr;
};

namespace {

template <typename Function>
bool Bind(void* module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(module, name));
  return function != nullptr;
}

}  // namespace

CGhostscript::CGhostscript(CGhostscriptParams& params) {
  // This checks the flag early, before any loading. The compare-exchange further down is what
  // actually claims it.
  if (g_instanceExists.load()) return;
  void* module = GetHandle();
  if (module == nullptr) return;
  callback_ = {static_cast<int>(sizeof(DisplayCallback)), 1, 0, DisplayOpen, DisplayPreClose,
               DisplayClose, DisplayPreSize, DisplaySize, DisplaySync, DisplayPage,
               nullptr, nullptr, nullptr};
  auto api = std::make_unique<Api>();
  // Every function used later must bind, or api_ stays empty and CanRun is false.
  if (!Bind(module, "gsapi_new_instance", api->new_instance) ||
      !Bind(module, "gsapi_delete_instance", api->delete_instance) ||
      !Bind(module, "gsapi_set_stdio", api->set_stdio) ||
      !Bind(module, "gsapi_set_poll", api->set_poll) ||
      !Bind(module, "gsapi_set_display_callback", api->set_display_callback) ||
      !Bind(module, "gsapi_init_with_args", api->init_with_args) ||
      !Bind(module, "gsapi_run_string_begin", api->run_string_begin) ||
      !Bind(module, "gsapi_run_string_continue", api->run_string_continue) ||
      !Bind(module, "gsapi_run_string_end", api->run_string_end) ||
      !Bind(module, "gsapi_run_string_with_length", api->run_string_with_length) ||
      !Bind(module, "gsapi_run_string", api->run_string)) {
    return;
  }
  // run_file is optional: when it is missing, only RunFile refuses.
  Bind(module, "gsapi_run_file", api->run_file);
  if (!Bind(module, "gsapi_exit", api->exit)) return;
  api_ = std::move(api);

  bool expected = false;
  // Another instance may have claimed the flag since the early check. Only the winner sets
  // ownsFlag_, so a losing object never clears the flag when it is destroyed.
  if (!g_instanceExists.compare_exchange_strong(expected, true)) return;
  ownsFlag_ = true;
  lastStatus_ = api_->new_instance(&instance_, nullptr);
  if (lastStatus_ != 0 || instance_ == nullptr) {
    instance_ = nullptr;
    g_instanceExists = false;
    ownsFlag_ = false;
    return;
  }
  // The display callback and stdio are set before initialisation, since init_with_args is what
  // opens the device.
  if (params.GetDisplayDevice() != nullptr) {
    lastStatus_ = api_->set_display_callback(instance_, &callback_);
  }
  if (lastStatus_ == 0) lastStatus_ = api_->set_stdio(instance_, StdinCallback, OutputCallback, OutputCallback);
  if (lastStatus_ == 0) {
    const int count = params.GetArgumentCount();
    // The vector is built on params, which must outlive this call.
    lastStatus_ = api_->init_with_args(instance_, count, params.BuildArgv());
    initialised_ = lastStatus_ == 0;
  }
}

CGhostscript::~CGhostscript() {
  if (instance_ != nullptr) {
    // exit runs only after a successful initialisation. delete_instance always runs on a created
    // instance.
    if (initialised_) api_->exit(instance_);
    api_->delete_instance(instance_);
  }
  // Only the object that claimed the flag releases it.
  if (ownsFlag_) g_instanceExists = false;
}

bool CGhostscript::CanRun() const {
  // A status below -99 is a fatal interpreter error, except "needs more
  // input", which every piece of text but the last run in pieces answers.
  constexpr int kNeedInput = -106;
  // module_ is set through GetHandle in the constructor. A fatal status from any earlier run
  // blocks all later runs.
  return module_ != nullptr && api_ && instance_ != nullptr &&
         (lastStatus_ >= -99 || lastStatus_ == kNeedInput) && initialised_;
}

int CGhostscript::RunString(const std::string& text, uint32_t length) {
  if (!CanRun()) return -1;
  // With a length of 0, the text is passed NUL-terminated. Otherwise the length is clamped to the
  // text, so a length of 10 on 4 bytes sends 4.
  if (length == 0) {
    lastStatus_ = api_->run_string(instance_, text.c_str(), 0, &exitCode_);
  } else {
    const auto n = static_cast<unsigned int>(std::min<size_t>(length, text.size()));
    lastStatus_ = api_->run_string_with_length(instance_, text.data(), n, 0, &exitCode_);
  }
  return lastStatus_;
}

int CGhostscript::RunStringBegin() {
  if (!CanRun()) return -1;
  lastStatus_ = api_->run_string_begin(instance_, 0, &exitCode_);
  return lastStatus_;
}

int CGhostscript::RunStringContinue(const std::string& text, uint32_t length) {
  if (!CanRun()) return -1;
  // Here 0 means the whole text, unlike in RunString.
  const size_t n = length == 0 ? text.size() : std::min<size_t>(length, text.size());
  lastStatus_ = api_->run_string_continue(instance_, text.data(), static_cast<unsigned int>(n), 0,
                                          &exitCode_);
  return lastStatus_;
}

int CGhostscript::RunStringEnd() {
  if (!CanRun()) return -1;
  lastStatus_ = api_->run_string_end(instance_, 0, &exitCode_);
  return lastStatus_;
}

int CGhostscript::RunFile(const std::string& path) {
  // This refuses when the library lacks gsapi_run_file.
  if (!CanRun() || api_->run_file == nullptr) return -1;
  lastStatus_ = api_->run_file(instance_, path.c_str(), 0, &exitCode_);
  return lastStatus_;
}
