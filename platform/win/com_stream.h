// The COM stream interface and the few COM types it needs: results, interface
// identifiers and the stream's status record. Only what a stream implemented
// in this system and its callers use; nothing here registers or marshals.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/win/file_time.h"

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009u);
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);

// Only the sign counts: S_FALSE (1) succeeds, and each error constant above, cast from an unsigned
// value with the top bit set, is negative and fails.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;

// Equal only when all sizeof(GUID) bytes match, so the fields are compared in their memory layout.
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// 00000000-0000-0000-C000-000000000046 and 0000000C-0000-0000-C000-000000000046.
constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// IID_IStream differs from IID_IUnknown only in Data1.
constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Seek origins.
constexpr uint32_t STREAM_SEEK_SET = 0;
// Seek's dwOrigin takes one of these; dlibMove is signed, so it may go backward from the current
// position or the end.
constexpr uint32_t STREAM_SEEK_CUR = 1;
constexpr uint32_t STREAM_SEEK_END = 2;

// Status record types and modes.
constexpr uint32_t STGTY_STORAGE = 1;
constexpr uint32_t STGTY_STREAM = 2;
constexpr uint32_t STGM_SIMPLE = 0x08000000;
constexpr uint32_t STATFLAG_DEFAULT = 0;
// With STATFLAG_NONAME, Stat does not fill pwcsName.
constexpr uint32_t STATFLAG_NONAME = 1;

struct STATSTG {
  char16_t* pwcsName;
  uint32_t type;
  // The stream's length in bytes, 64-bit like Seek's positions.
  uint64_t cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  uint32_t grfMode;
  uint32_t grfLocksSupported;
  CLSID clsid;
  uint32_t grfStateBits;
  uint32_t reserved;
};

struct IUnknown {
  virtual HRESULT QueryInterface(const IID& riid, void** ppvObject) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  // Protected, so code holding an IUnknown pointer cannot delete the object directly.
  virtual ~IUnknown() = default;  // objects are deleted by Release or their owner
};

struct IStream : IUnknown {
  // cb is 32-bit, so one Read or Write moves at most 4294967295 bytes; pcbRead and pcbWritten
  // report the count actually moved.
  virtual HRESULT Read(void* pv, uint32_t cb, uint32_t* pcbRead) = 0;
  virtual HRESULT Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) = 0;
  virtual HRESULT Seek(int64_t dlibMove, uint32_t dwOrigin, uint64_t* plibNewPosition) = 0;
  virtual HRESULT SetSize(uint64_t libNewSize) = 0;
  // Moves up to cb bytes from this stream's position to pstm and reports the bytes read and
  // written separately.
  virtual HRESULT CopyTo(IStream* pstm, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten) = 0;
  virtual HRESULT Commit(uint32_t grfCommitFlags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(uint64_t libOffset, uint64_t cb, uint32_t dwLockType) = 0;
  virtual HRESULT UnlockRegion(uint64_t libOffset, uint64_t cb, uint32_t dwLockType) = 0;
  // Fills the STATSTG record above; grfStatFlag takes one of the STATFLAG values.
  virtual HRESULT Stat(STATSTG* pstatstg, uint32_t grfStatFlag) = 0;
  virtual HRESULT Clone(IStream** ppstm) = 0;
};
