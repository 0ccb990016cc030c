#include "plugin/Automation.h"

#include <array>
#include <functional>
#include <new>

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

constexpr Param kTextIn{ParamKind::Text, Passing::ByValue};
constexpr Param kTextRef{ParamKind::Text, Passing::ByReference};
constexpr Param kIntIn{ParamKind::Integer, Passing::ByValue};
constexpr Param kIntRef{ParamKind::Integer, Passing::ByReference};
constexpr Param kObjectIn{ParamKind::Object, Passing::ByValue};

// The fourteen operations in interface order: the host's eight, then the plug-in's own six.
const std::vector<Operation>& operations() {
  static const std::vector<Operation> kOperations{
      {u"Initialize",
       {kIntIn, kTextIn, kObjectIn},
       [](Velmora& v, Arguments& a) {
         return Variant(v.Initialize(a.integer(0), a.text(1), a.object(2)));
       }},
      {u"Uninitialize",
       {},
       [](Velmora& v, Arguments&) {
         v.Uninitialize();
         return Variant();
       }},
      {u"GetPublishInfo",
       {kTextRef, kIntRef, kIntRef},
       [](Velmora& v, Arguments& a) {
         return Variant(v.GetPublishInfo(a.text(0), a.integer(1), a.integer(2)));
       }},
      {u"GetPublishCommandInfo",
       {kIntIn, kTextRef, kTextRef, kTextRef},
       [](Velmora& v, Arguments& a) {
         v.GetPublishCommandInfo(a.integer(0), a.text(1), a.text(2), a.text(3));
         return Variant();
       }},
      {u"GetPublishTagInfo",
       {kIntIn, kTextRef, kTextRef},
       [](Velmora& v, Arguments& a) {
         v.GetPublishTagInfo(a.integer(0), a.text(1), a.text(2));
         return Variant();
       }},
      {u"ParseCommand",
       {kTextIn, kTextIn, kObjectIn, kTextRef},
       [](Velmora& v, Arguments& a) {
         return Variant(v.ParseCommand(a.text(0), a.text(1), a.object(2), a.text(3)));
       }},
      {u"ParseTag",
       {kTextIn, kObjectIn, kTextRef},
       [](Velmora& v, Arguments& a) {
         return Variant(v.ParseTag(a.text(0), a.object(1), a.text(2)));
       }},
      {u"ReceiveNotify",
       {kTextIn, kTextIn, kTextIn, kObjectIn, kTextRef},
       [](Velmora& v, Arguments& a) {
         return Variant(v.ReceiveNotify(a.text(0), a.text(1), a.text(2), a.object(3), a.text(4)));
       }},
      {u"GetFile",
       {kTextRef},
       [](Velmora& v, Arguments& a) { return Variant(v.GetFile(a.text(0))); }},
      {u"ChangeDir",
       {kTextRef},
       [](Velmora& v, Arguments& a) { return Variant(v.ChangeDir(a.text(0))); }},
      {u"DirList",
       {kTextRef},
       [](Velmora& v, Arguments& a) { return Variant(v.DirList(a.text(0))); }},
      {u"TurnOn",
       {},
       [](Velmora& v, Arguments&) {
         v.TurnOn();
         return Variant();
       }},
      {u"ShowHelp",
       {},
       [](Velmora& v, Arguments&) {
         v.ShowHelp();
         return Variant();
       }},
      {u"SendList", {}, [](Velmora& v, Arguments&) { return Variant(v.SendList()); }},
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
