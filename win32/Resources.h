// RAII holders for the Windows resources win32/ uses: kernel handles, find handles, registry
// keys, BSTRs, COM interface pointers and critical sections. Each closes its resource exactly
// once and can be moved, never copied.
#pragma once

#include <utility>

#include "win32/WinApi.h"

namespace velmora::win32 {

/// A handle closed by its traits' close(), with the traits' own invalid value.
template <typename Traits>
class UniqueResource {
 public:
  using T = typename Traits::Type;

  UniqueResource() = default;
  explicit UniqueResource(T value) : m_value(value) {}
  ~UniqueResource() { reset(); }
  UniqueResource(UniqueResource&& other) noexcept : m_value(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;

  T get() const { return m_value; }
  T* put() {
    reset();
    return &m_value;
  }
  explicit operator bool() const { return m_value != Traits::invalid(); }
  T release() { return std::exchange(m_value, Traits::invalid()); }
  void reset(T value = Traits::invalid()) {
    if (m_value != Traits::invalid()) Traits::close(m_value);
    m_value = value;
  }

 private:
  T m_value = Traits::invalid();
};

namespace detail {
// CreateFileW and FindFirstFileW fail with INVALID_HANDLE_VALUE, most other calls with null.
struct FileTraits {
  using Type = HANDLE;
  static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) { ::CloseHandle(h); }
};
struct KernelTraits {
  using Type = HANDLE;
  static HANDLE invalid() { return nullptr; }
  static void close(HANDLE h) { ::CloseHandle(h); }
};
struct FindTraits {
  using Type = HANDLE;
  static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) { ::FindClose(h); }
};
struct KeyTraits {
  using Type = HKEY;
  static HKEY invalid() { return nullptr; }
  static void close(HKEY h) { ::RegCloseKey(h); }
};
}  // namespace detail

using FileHandle = UniqueResource<detail::FileTraits>;
/// Event, thread and process handles.
using KernelHandle = UniqueResource<detail::KernelTraits>;
using FindHandle = UniqueResource<detail::FindTraits>;
using RegistryKey = UniqueResource<detail::KeyTraits>;

/// An owned BSTR.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(BSTR value) : m_value(value) {}
  Bstr(const wchar_t* sText, UINT nLength) : m_value(::SysAllocStringLen(sText, nLength)) {}
  ~Bstr() { ::SysFreeString(m_value); }
  Bstr(Bstr&& other) noexcept : m_value(other.release()) {}
  Bstr& operator=(Bstr&& other) noexcept {
    if (this != &other) {
      ::SysFreeString(m_value);
      m_value = other.release();
    }
    return *this;
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;

  BSTR get() const { return m_value; }
  BSTR* put() {
    ::SysFreeString(m_value);
    m_value = nullptr;
    return &m_value;
  }
  BSTR release() { return std::exchange(m_value, nullptr); }
  UINT length() const { return ::SysStringLen(m_value); }

 private:
  BSTR m_value = nullptr;
};

/// An owned reference to a COM interface.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  /// Takes over a reference the caller already holds.
  static ComPtr adopt(T* p) {
    ComPtr ptr;
    ptr.m_p = p;
    return ptr;
  }
  /// Adds a reference of its own.
  static ComPtr share(T* p) {
    if (p) p->AddRef();
    return adopt(p);
  }
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr& other) : m_p(other.m_p) {
    if (m_p) m_p->AddRef();
  }
  ComPtr& operator=(const ComPtr& other) {
    if (this != &other) {
      if (other.m_p) other.m_p->AddRef();
      reset();
      m_p = other.m_p;
    }
    return *this;
  }
  ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      m_p = std::exchange(other.m_p, nullptr);
    }
    return *this;
  }

  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  /// For out-parameters: releases what is held and hands out the slot.
  T** put() {
    reset();
    return &m_p;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }
  /// Hands the reference held over to the caller.
  T* detach() { return std::exchange(m_p, nullptr); }
  void reset() {
    if (m_p) std::exchange(m_p, nullptr)->Release();
  }

 private:
  T* m_p = nullptr;
};

/// A critical section and its scoped lock.
class CriticalSection {
 public:
  CriticalSection() { ::InitializeCriticalSection(&m_section); }
  ~CriticalSection() { ::DeleteCriticalSection(&m_section); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void lock() { ::EnterCriticalSection(&m_section); }
  void unlock() { ::LeaveCriticalSection(&m_section); }

 private:
  CRITICAL_SECTION m_section;
};

class ScopedLock {
 public:
  explicit ScopedLock(CriticalSection& section) : m_section(section) { m_section.lock(); }
  ~ScopedLock() { m_section.unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  CriticalSection& m_section;
};

}  // namespace velmora::win32
