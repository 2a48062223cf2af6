#pragma once
// Host functions and properties that scripts call by name. Each function is
// registered with its parameter description as the function tables write it
// ("Address: string; Value: Double") and a result kind; the interpreter
// converts every argument to its declared type before the call. Names match
// without regard to case.
//
// HostLibrary::shared() is present in every engine; an engine may add its own
// names on top (ScriptEngine::library()), which take precedence. Register
// before loading the scripts that use the names: names are resolved at load.

#include "core/value.h"

#include <QHash>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvane {

class ScriptEngine;

enum class HostParamType : unsigned char { String, Integer, Double, Boolean, Variant };
enum class HostResultKind : unsigned char { None, Variant, Integer };

struct HostParam {
    QString name;
    HostParamType type = HostParamType::Variant;
};

// The engine that runs the script (its tag names the machine) and the
// arguments, already converted to the declared parameter types. A body
// reports a fault by throwing script::ScriptFault (see script::fault); the
// script then ends with that message at the calling line.
using HostFunctionBody = std::function<script::Value(ScriptEngine& engine, const script::ValueList& args)>;
using HostGetter = std::function<script::Value(ScriptEngine& engine)>;
using HostSetter = std::function<void(ScriptEngine& engine, const script::Value& value)>;

struct HostFunction {
    QString name;
    QString description;
    std::vector<HostParam> params;
    HostResultKind result = HostResultKind::None;
    HostFunctionBody body;
};

struct HostProperty {
    QString name;
    HostParamType type = HostParamType::Variant;
    HostGetter get;
    HostSetter set;  // empty: read-only
};

// Parses "A: string; B, C: Integer" into parameters; "" or "-" is none.
// Returns false (with a message) for an unknown type or a malformed part.
bool parse_param_description(const QString& description, std::vector<HostParam>* out, QString* error = nullptr);

script::Value convert_host_argument(const script::Value& v, HostParamType type);

class HostLibrary {
public:
    static HostLibrary& shared();

    // False when the description does not parse; nothing is registered then.
    bool add_function(const QString& name, const QString& description, HostResultKind result,
                      HostFunctionBody body, QString* error = nullptr);
    void add_property(const QString& name, HostParamType type, HostGetter get, HostSetter set = {});
    void remove(const QString& name);

    std::shared_ptr<const HostFunction> function(const QString& name) const;
    std::shared_ptr<const HostProperty> property(const QString& name) const;
    QStringList names() const;

private:
    mutable std::mutex mutex_;
    QHash<QString, std::shared_ptr<const HostFunction>> functions_;
    QHash<QString, std::shared_ptr<const HostProperty>> properties_;
};

}  // namespace tolvane
