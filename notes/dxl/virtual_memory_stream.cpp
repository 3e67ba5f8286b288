/*
 * Implements the stream over one reserved block. SetSize does every commit, decommit and move;
 * Write grows the stream through it; Read and Seek never go past m_size. m_committedBytes is
 * always a whole number of pages. m_reservedPages counts the pages the growth steps allow before a
 * move, and m_mappedBytes the address space actually held. FreeMemory releases the block but
 * leaves the counts to its callers.
 */
#include "notes/dxl/virtual_memory_stream.h"

#include <ctime>
#include <cstring>

#include "platform/win/virtual_memory.h"

namespace {

// Bytes of a reservation that holds `need` bytes plus one growth step
// beyond, in whole steps.
uint64_t ReservationFor(uint64_t need, uint32_t step) { return (need / step + 1) * step; }

}  // namespace

// growStep 0 falls back to the page size. A non-zero initialReserve reserves one step, or whole
// steps past it when it exceeds a step: 10000 with step 4096 gives (2+1)*4096 = 12288 bytes.
// Nothing is committed yet.
CVirtualMemoryStream::CVirtualMemoryStream(uint64_t initialReserve, uint32_t growStep, IUnknown* outer)
    : m_pageSize(static_cast<uint32_t>(pvl::win::PageSize())),
      m_growStep(growStep != 0 ? growStep : static_cast<uint32_t>(pvl::win::PageSize())),
      m_outer(outer) {
  if (initialReserve != 0) {
    uint64_t bytes = m_growStep < initialReserve ? ReservationFor(initialReserve, m_growStep) : m_growStep;
    // Bytes are cut to whole pages, so a step smaller than a page yields 0 pages and no
    // reservation. That case, like a failed reservation, leaves the first SetSize to reserve.
    uint32_t pages = static_cast<uint32_t>(bytes / m_pageSize);
    if (pages != 0) {
      if (void* block = pvl::win::ReserveMemory(uint64_t{pages} * m_pageSize)) {
        m_base = static_cast<uint8_t*>(block);
        m_reservedPages = pages;
        m_mappedBytes = uint64_t{pages} * m_pageSize;
      }
    }
  }
}

CVirtualMemoryStream::~CVirtualMemoryStream() { FreeMemory(); }

// Decommits what was committed and releases the whole mapping. The counts are left to the caller:
// Reset clears them, and SetSize overwrites them after moving to a new block.
void CVirtualMemoryStream::FreeMemory() {
  if (!m_base) return;
  if (m_committedBytes != 0) pvl::win::DecommitMemory(m_base, m_committedBytes);
  pvl::win::ReleaseMemory(m_base, m_mappedBytes);
  m_base = nullptr;
  m_mappedBytes = 0;
}

HRESULT CVirtualMemoryStream::Reset(uint64_t size, bool keep) {
  // With keep the committed pages stay and only grow, when size is at least the committed bytes; a
  // smaller size shrinks nothing.
  if (keep) {
    m_position = 0;
    m_size = 0;
    if (m_committedBytes <= size) return SetSize(size);
    return S_OK;
  }
  // Otherwise the block is released and every count cleared before SetSize reserves afresh.
  FreeMemory();
  m_committedBytes = 0;
  m_position = 0;
  m_size = 0;
  m_committedPages = 0;
  m_reservedPages = 0;
  return SetSize(size);
}

HRESULT CVirtualMemoryStream::WriteByte(uint8_t byte) { return Write(&byte, 1, nullptr); }

HRESULT CVirtualMemoryStream::WriteWord(uint16_t word) {
  uint8_t bytes[2] = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
  return Write(bytes, 2, nullptr);
}

HRESULT CVirtualMemoryStream::QueryInterface(const IID& riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  if (riid == IID_IStream) {
    AddRef();
    *ppvObject = static_cast<IStream*>(this);
    return S_OK;
  }
  if (m_outer) return m_outer->QueryInterface(riid, ppvObject);
  return E_NOINTERFACE;
}

uint32_t CVirtualMemoryStream::AddRef() { return static_cast<uint32_t>(++m_refCount); }

// The count starts at 0, and the object deletes itself when a Release brings it back to 0.
uint32_t CVirtualMemoryStream::Release() {
  int32_t count = --m_refCount;
  if (count == 0) {
    delete this;
    return 0;
  }
  return static_cast<uint32_t>(count);
}

HRESULT CVirtualMemoryStream::Read(void* pv, uint32_t cb, uint32_t* pcbRead) {
  if (pcbRead) *pcbRead = 0;
  if (!pv) return STG_E_INVALIDPOINTER;
  // A shrink leaves the position where it was, possibly beyond the data:
  // nothing lies there to read.
  uint64_t available = m_position < m_size ? m_size - m_position : 0;
  uint64_t count = cb < available ? cb : available;
  // S_FALSE with nothing read marks the end of the data; a cb of 0 also lands here.
  if (count == 0) return S_FALSE;
  std::memcpy(pv, m_base + m_position, count);
  m_position += count;
  if (pcbRead) *pcbRead = static_cast<uint32_t>(count);
  return S_OK;
}

HRESULT CVirtualMemoryStream::Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) {
  if (!pv) return STG_E_INVALIDPOINTER;
  // Growth goes through SetSize, which may move the block, so m_base is read only after it.
  if (m_position + cb > m_committedBytes) {
    HRESULT hr = SetSize(m_position + cb);
    if (FAILED(hr)) return hr;
  }
  if (cb != 0) std::memcpy(m_base + m_position, pv, cb);
  if (pcbWritten) *pcbWritten = cb;
  m_position += cb;
  // A write inside existing data overwrites without changing the size.
  if (m_position > m_size) m_size = m_position;
  return S_OK;
}

// Every origin clamps the result into 0..m_size. A negative move from STREAM_SEEK_SET becomes a
// huge unsigned value and lands at m_size.
HRESULT CVirtualMemoryStream::Seek(int64_t dlibMove, uint32_t dwOrigin, uint64_t* plibNewPosition) {
  uint64_t target;
  switch (dwOrigin) {
    case STREAM_SEEK_SET: {
      uint64_t move = static_cast<uint64_t>(dlibMove);
      target = move < m_size ? move : m_size;
      break;
    }
    case STREAM_SEEK_CUR:
    case STREAM_SEEK_END: {
      uint64_t from = dwOrigin == STREAM_SEEK_CUR ? m_position : m_size;
      if (dlibMove < 0) {
        // Written as -(dlibMove + 1) + 1 so INT64_MIN is never negated directly: -5 gives 4 + 1 =
        // 5 bytes back, and going back past 0 stops at 0.
        uint64_t back = static_cast<uint64_t>(-(dlibMove + 1)) + 1;
        target = back >= from ? 0 : from - back;
      } else {
        uint64_t forward = static_cast<uint64_t>(dlibMove);
        // Arranged so from + forward cannot overflow. With size 100 and position 30, a move of 80
        // gives 100 and a move of 50 gives 80.
        target = forward >= m_size || from >= m_size - forward ? m_size : from + forward;
      }
      if (target > m_size) target = m_size;
      break;
    }
    default:
      return STG_E_INVALIDFUNCTION;
  }
  m_position = target;
  if (plibNewPosition) *plibNewPosition = m_position;
  return S_OK;
}

HRESULT CVirtualMemoryStream::SetSize(uint64_t libNewSize) {
  // Pages round up: with 4096-byte pages, a size of 5000 needs 2 pages, 8192 bytes. A later size
  // of 6000 needs the same 2 and returns at once.
  uint64_t pages64 = (libNewSize + m_pageSize - 1) / m_pageSize;
  if (pages64 > UINT32_MAX) return STG_E_MEDIUMFULL;
  uint32_t pages = static_cast<uint32_t>(pages64);
  if (pages == m_committedPages) return S_OK;
  uint64_t need = uint64_t{pages} * m_pageSize;
  if (libNewSize > m_committedBytes) {
    // Pages beyond the reservation: a new reservation of whole steps covering need plus one step,
    // rounded up to pages.
    if (pages > m_reservedPages) {
      uint64_t reserve = ReservationFor(need, m_growStep);
      // A step that is not a whole number of pages still reserves whole pages.
      reserve = (reserve + m_pageSize - 1) / m_pageSize * m_pageSize;
      if (reserve > m_mappedBytes) {
        // The address space behind the reservation grows at least twofold,
        // so a stream that keeps growing copies its content only a few
        // times; the counts still follow the reservation steps.
        uint64_t mapped = reserve > 2 * m_mappedBytes ? reserve : 2 * m_mappedBytes;
        // On a move the new block is committed up to need, the m_size bytes of content are copied,
        // and the old block is decommitted and released before the pointers switch. A failed
        // reserve or commit leaves the old block intact.
        auto* block = static_cast<uint8_t*>(pvl::win::ReserveMemory(mapped));
        if (!block) return STG_E_MEDIUMFULL;
        if (!pvl::win::CommitMemory(block, need)) {
          pvl::win::ReleaseMemory(block, mapped);
          return STG_E_MEDIUMFULL;
        }
        if (m_base && m_size != 0) std::memcpy(block, m_base, m_size);
        FreeMemory();
        m_base = block;
        m_mappedBytes = mapped;
      } else if (!pvl::win::CommitMemory(m_base + m_committedBytes, need - m_committedBytes)) {
        return STG_E_MEDIUMFULL;
      }
      m_reservedPages = static_cast<uint32_t>(reserve / m_pageSize);
    } else if (!pvl::win::CommitMemory(m_base + m_committedBytes, need - m_committedBytes)) {
      return STG_E_MEDIUMFULL;
    }
    m_committedPages = pages;
    m_committedBytes = need;
    return S_OK;
  }
  // Shrinking: the pages above the new end go back.
  if (m_base && !pvl::win::DecommitMemory(m_base + need, m_committedBytes - need)) return E_FAIL;
  m_committedPages = pages;
  m_committedBytes = need;
  // The size is cut to the new end; the position stays where it was.
  if (m_size > libNewSize) m_size = libNewSize;
  return S_OK;
}

HRESULT CVirtualMemoryStream::CopyTo(IStream*, uint64_t, uint64_t*, uint64_t*) { return E_NOTIMPL; }
HRESULT CVirtualMemoryStream::Commit(uint32_t) { return E_NOTIMPL; }
HRESULT CVirtualMemoryStream::Revert() { return E_NOTIMPL; }
HRESULT CVirtualMemoryStream::LockRegion(uint64_t, uint64_t, uint32_t) { return E_NOTIMPL; }
HRESULT CVirtualMemoryStream::UnlockRegion(uint64_t, uint64_t, uint32_t) { return E_NOTIMPL; }
HRESULT CVirtualMemoryStream::Clone(IStream**) { return E_NOTIMPL; }

// Reports the content size, and the current time for all three times, since the stream holds no
// times of its own.
HRESULT CVirtualMemoryStream::Stat(STATSTG* pstatstg, uint32_t) {
  if (!pstatstg) return STG_E_INVALIDPOINTER;
  *pstatstg = STATSTG{};
  pstatstg->type = STGTY_STREAM;
  pstatstg->cbSize = m_size;
  pstatstg->grfMode = STGM_SIMPLE;
  pstatstg->clsid = IID_IStream;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  FILETIME t = pvl::win::FileTimeFromUnix(now.tv_sec, static_cast<uint32_t>(now.tv_nsec));
  pstatstg->mtime = t;
  pstatstg->ctime = t;
  pstatstg->atime = t;
  return S_OK;
}
