#include "plugin/Automation.h"

#include <array>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/Error.h"
#include "plugin/Velmora.h"

namespace velmora::plugin {

const Text& Variant::text() const {
  if (const auto* p = std::get_if<Text>(&m_value)) return *p;
  throw Error(ErrorNumber::TypeMismatch);
}

std::int32_t Variant::integer() const {
  if (const auto* p = std::get_if<std::int32_t>(&m_value)) return *p;
  throw Error(ErrorNumber::TypeMismatch);
}

bool Variant::boolean() const {
  if (const auto* p = std::get_if<bool>(&m_value)) return *p;
  throw Error(ErrorNumber::TypeMismatch);
}

ObjectRef Variant::object() const {
  if (const auto* p = std::get_if<ObjectRef>(&m_value)) return *p;
  throw Error(ErrorNumber::TypeMismatch);
}

namespace {

enum class ParamKind { Text, Integer, Object };
enum class Passing { ByValue, ByReference };

struct Param {
  ParamKind kind;
  Passing passing;
};

// The arguments of one call, coerced to their parameters' kinds the way automation coerces
// them: empty becomes "" or 0, a Boolean an integer -1 or 0, an integer its decimal text.
class Arguments {
 public:
  Arguments(const std::vector<Param>& params, const std::vector<Variant>& args) {
    for (std::size_t i = 0; i < params.size(); ++i) m_values.push_back(coerce(params[i], args[i]));
  }
  Text& text(std::size_t i) { return std::get<Text>(m_values[i]); }
  std::int32_t& integer(std::size_t i) { return std::get<std::int32_t>(m_values[i]); }
  ObjectRef object(std::size_t i) { return std::get<ObjectRef>(m_values[i]); }

  // Writes back the by-reference arguments that the operation changed; an argument it left
  // alone keeps the host's own value and kind.
  void writeBack(const std::vector<Param>& params, const Arguments& before,
                 std::vector<Variant>& args) const {
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (params[i].passing != Passing::ByReference || m_values[i] == before.m_values[i]) continue;
      std::visit([&](const auto& value) { args[i] = Variant(value); }, m_values[i]);
    }
  }

 private:
  using Value = std::variant<Text, std::int32_t, ObjectRef>;

  static Value coerce(const Param& param, const Variant& arg) {
    using Kind = Variant::Kind;
    switch (param.kind) {
      case ParamKind::Text:
        if (arg.kind() == Kind::Empty) return Text();
        if (arg.kind() == Kind::Integer) return decimal(arg.integer());
        return arg.text();
      case ParamKind::Integer:
        if (arg.kind() == Kind::Empty) return std::int32_t{0};
        if (arg.kind() == Kind::Boolean) return std::int32_t{arg.boolean() ? -1 : 0};
        return arg.integer();
      case ParamKind::Object:
        if (arg.kind() == Kind::Empty) return ObjectRef{};
        return arg.object();
    }
    throw Error(ErrorNumber::TypeMismatch);
  }

  std::vector<Value> m_values;
};

struct Operation {
  TextView sName;
  std::vector<Param> params;
  std::function<Variant(Velmora&, Arguments&)> call;
};

// A parameter of an operation, by its C++ type in plugin::Velmora: how it is passed, and how
// its argument is taken.
template <typename T>
struct ParameterOf;
template <>
struct ParameterOf<std::int32_t> {
  static constexpr Param kParam{ParamKind::Integer, Passing::ByValue};
  static std::int32_t get(Arguments& a, std::size_t i) { return a.integer(i); }
};
template <>
struct ParameterOf<std::int32_t&> {
  static constexpr Param kParam{ParamKind::Integer, Passing::ByReference};
  static std::int32_t& get(Arguments& a, std::size_t i) { return a.integer(i); }
};
template <>
struct ParameterOf<const Text&> {
  static constexpr Param kParam{ParamKind::Text, Passing::ByValue};
  static const Text& get(Arguments& a, std::size_t i) { return a.text(i); }
};
template <>
struct ParameterOf<Text&> {
  static constexpr Param kParam{ParamKind::Text, Passing::ByReference};
  static Text& get(Arguments& a, std::size_t i) { return a.text(i); }
};
template <>
struct ParameterOf<const ObjectRef&> {
  static constexpr Param kParam{ParamKind::Object, Passing::ByValue};
  static ObjectRef get(Arguments& a, std::size_t i) { return a.object(i); }
};

template <typename R, typename... P, std::size_t... I>
Variant callWith(Velmora& v, R (Velmora::*member)(P...), Arguments& a, std::index_sequence<I...>) {
  if constexpr (std::is_void_v<R>) {
    (v.*member)(ParameterOf<P>::get(a, I)...);
    return Variant();
  } else {
    return Variant((v.*member)(ParameterOf<P>::get(a, I)...));
  }
}

// An operation's parameters and call, worked out from the member that carries it out.
template <typename R, typename... P>
Operation operationOf(TextView sName, R (Velmora::*member)(P...)) {
  return Operation{sName, {ParameterOf<P>::kParam...}, [member](Velmora& v, Arguments& a) {
                     return callWith(v, member, a, std::index_sequence_for<P...>{});
                   }};
}

// The table's kinds are the members' C++ types: the COM object spells the interface from the
// kinds, so a member that disagrees with its line fails here, on every platform.
using InInteger = std::int32_t;
using RefInteger = std::int32_t&;
using InText = const Text&;
using RefText = Text&;
using InObject = const ObjectRef&;
using Boolean = bool;
using Nothing = void;
using Value = Text;  // a general value that always holds text
#define VELMORA_OPERATION(Name, Result, ...)                                                \
  static_assert(std::is_same_v<decltype(&Velmora::Name), Result (Velmora::*)(__VA_ARGS__)>, \
                #Name " disagrees with plugin/Operations.def");
#include "plugin/Operations.def"

// The fourteen operations in interface order.
const std::vector<Operation>& operations() {
  static const std::vector<Operation> kOperations{
#define VELMORA_OPERATION(Name, ...) operationOf(u"" #Name, &Velmora::Name),
#include "plugin/Operations.def"
  };
  return kOperations;
}

const Operation* findOperation(TextView sName) {
  for (const Operation& operation : operations()) {
    if (equalsIgnoringAsciiCase(operation.sName, sName)) return &operation;
  }
  return nullptr;
}

CallResult failure(std::int32_t nNumber, Text sDescription) {
  return CallResult{false, Variant(), nNumber, std::move(sDescription)};
}

CallResult failure(const Error& error) {
  return failure(error.code(), error.description());
}

}  // namespace

PortableVelmora::PortableVelmora(std::shared_ptr<platform::Services> services)
    : m_plugin(std::make_unique<Velmora>(std::move(services))) {}

PortableVelmora::~PortableVelmora() = default;

CallResult PortableVelmora::invoke(TextView sName, std::vector<Variant>& args) {
  const Operation* operation = findOperation(sName);
  if (!operation) return failure(Error(ErrorNumber::NotSupported, sName));
  if (args.size() != operation->params.size()) {
    return failure(Error(ErrorNumber::WrongArgumentCount, operation->sName));
  }
  // Nothing may escape into the host: every failure becomes a failed call.
  try {
    Arguments arguments(operation->params, args);
    const Arguments before = arguments;
    CallResult result;
    try {
      result.result = operation->call(*m_plugin, arguments);
    } catch (...) {
      arguments.writeBack(operation->params, before, args);
      throw;
    }
    arguments.writeBack(operation->params, before, args);
    return result;
  } catch (const Error& error) {
    return failure(error);
  } catch (const std::bad_alloc&) {
    return failure(Error(ErrorNumber::OutOfMemory));
  } catch (const std::exception& error) {
    return failure(Error(ErrorNumber::InternalError, fromUtf8(error.what())));
  }
}

std::unique_ptr<AutomationObject> createObject(TextView sProgId,
                                               std::shared_ptr<platform::Services> services) {
  if (!equalsIgnoringAsciiCase(sProgId, kProgId)) return nullptr;
  return std::make_unique<PortableVelmora>(std::move(services));
}

}  // namespace velmora::plugin
