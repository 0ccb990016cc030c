// The portable automation boundary: any of Velmora's fourteen operations called by name, with
// arguments as small variants, by-reference arguments written back and a result. An Error from
// the core becomes a failed call with its number and description, as a COM server would report
// it; so do a wrong name, a wrong argument count and an argument of the wrong kind. Stand-in
// hosts and tests drive the plug-in only through this, the way the real host drives the COM
// server.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "platform/Services.h"
#include "plugin/Identity.h"
#include "plugin/ObjectRef.h"

namespace velmora::plugin {

class Variant {
 public:
  enum class Kind { Empty, Text, Integer, Boolean, Object };

  Variant() = default;
  Variant(Text sValue) : m_value(std::move(sValue)) {}
  Variant(const char16_t* sValue) : m_value(Text(sValue)) {}
  Variant(std::int32_t nValue) : m_value(nValue) {}
  Variant(bool bValue) : m_value(bValue) {}
  Variant(ObjectRef oValue) : m_value(oValue) {}

  Kind kind() const { return static_cast<Kind>(m_value.index()); }
  bool isEmpty() const { return kind() == Kind::Empty; }
  /// The value of a kind; raise TypeMismatch for another kind.
  const Text& text() const;
  std::int32_t integer() const;
  bool boolean() const;
  ObjectRef object() const;

  friend bool operator==(const Variant&, const Variant&) = default;

 private:
  std::variant<std::monostate, Text, std::int32_t, bool, ObjectRef> m_value;
};

struct CallResult {
  bool bSucceeded = true;
  Variant result;
  std::int32_t nErrorNumber = 0;
  Text sErrorDescription;
};

/// An automation object that can be called by name.
class AutomationObject {
 public:
  virtual ~AutomationObject() = default;
  /// Calls an operation, matched by name without regard to case. By-reference arguments are
  /// written back into args; arguments passed by value are never changed.
  virtual CallResult invoke(TextView sName, std::vector<Variant>& args) = 0;
};

/// A new plug-in object by its programmatic identifier (kProgId, without regard to
/// case) on the given services; null for any other identifier.
std::unique_ptr<AutomationObject> createObject(TextView sProgId,
                                               std::shared_ptr<platform::Services> services);

}  // namespace velmora::plugin

namespace velmora::plugin {

class Velmora;

/// The portable server's object: a Velmora behind the by-name boundary.
class PortableVelmora final : public AutomationObject {
 public:
  explicit PortableVelmora(std::shared_ptr<platform::Services> services);
  ~PortableVelmora() override;
  CallResult invoke(TextView sName, std::vector<Variant>& args) override;
  Velmora& plugin() { return *m_plugin; }

 private:
  std::unique_ptr<Velmora> m_plugin;
};

}  // namespace velmora::plugin
