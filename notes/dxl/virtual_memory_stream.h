// CVirtualMemoryStream: a growable in-memory byte stream with the COM stream
// interface. Its bytes live in one block of reserved address space that is
// committed page by page, so a large export grows without a heap allocation
// per write; when the data outgrow the reservation the block moves to a new,
// larger one. The reservation is counted in growth steps, while the address
// space behind it grows at least twofold, so that a growing stream moves its
// content only a logarithmic number of times.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/win/com_stream.h"

class CVirtualMemoryStream final : public IStream {
 public:
  // initialReserve bytes are reserved at once when not 0; growStep is the
  // granularity of every reservation (bytes); outer receives the interface
  // requests the stream does not answer itself.
  CVirtualMemoryStream(uint64_t initialReserve, uint32_t growStep, IUnknown* outer);
  ~CVirtualMemoryStream() override;
  CVirtualMemoryStream(const CVirtualMemoryStream&) = delete;
  CVirtualMemoryStream& operator=(const CVirtualMemoryStream&) = delete;

  // Gives the block back (decommit, then release); the counts stay as they are.
  void FreeMemory();
  // keep: position and size 0, memory kept (grown to size when it holds no
  // more than that); otherwise everything is freed and SetSize(size) follows.
  HRESULT Reset(uint64_t size, bool keep);
  HRESULT WriteByte(uint8_t byte);
  HRESULT WriteWord(uint16_t word);  // low byte first
  uint8_t* GetBuffer() const { return m_base; }

  uint64_t GetPosition() const { return m_position; }
  uint64_t GetSize() const { return m_size; }
  uint64_t GetCommittedBytes() const { return m_committedBytes; }
  uint32_t GetCommittedPages() const { return m_committedPages; }
  uint32_t GetReservedPages() const { return m_reservedPages; }
  uint32_t GetPageSize() const { return m_pageSize; }
  int32_t GetRefCount() const { return m_refCount.load(); }

  // IUnknown
  HRESULT QueryInterface(const IID& riid, void** ppvObject) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  // IStream
  HRESULT Read(void* pv, uint32_t cb, uint32_t* pcbRead) override;
  HRESULT Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) override;
  HRESULT Seek(int64_t dlibMove, uint32_t dwOrigin, uint64_t* plibNewPosition) override;
  HRESULT SetSize(uint64_t libNewSize) override;
  HRESULT CopyTo(IStream* pstm, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten) override;
  HRESULT Commit(uint32_t grfCommitFlags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(uint64_t libOffset, uint64_t cb, uint32_t dwLockType) override;
  HRESULT UnlockRegion(uint64_t libOffset, uint64_t cb, uint32_t dwLockType) override;
  HRESULT Stat(STATSTG* pstatstg, uint32_t grfStatFlag) override;
  HRESULT Clone(IStream** ppstm) override;

 private:

  std::atomic<int32_t> m_refCount{0};
  uint8_t* m_base = nullptr;
  uint64_t m_position = 0;
  uint64_t m_size = 0;
  uint64_t m_committedBytes = 0;
  uint32_t m_pageSize = 0;
  uint32_t m_growStep = 0;
  uint32_t m_committedPages = 0;
  IUnknown* m_outer = nullptr;
  uint32_t m_reservedPages = 0;
  uint64_t m_mappedBytes = 0;  // address space actually held behind the reservation
};
