/*
 * Registers host functions and properties that scripts call, in one shared table keyed by the
 * lower-cased name, and turns a function's parameter text into typed parameters. add_function
 * parses the description before it takes the lock, so a failed parse leaves the table untouched.
 * Registering a function removes any property with the same key, and registering a property
 * removes any function with it, so a name is at most one of the two. Look-ups return shared_ptr
 * copies under the mutex, so an entry that is later replaced or removed stays alive for a caller
 * that still holds it.
 */
#include "script/host_library.h"

namespace tolvane {

using script::Value;

bool parse_param_description(const QString& description, std::vector<HostParam>* out, QString* error)
{
    // The list is cleared first, and fail clears it again, so on failure the caller never sees a
    // partial parameter list.
    out->clear();
    const QString text = description.trimmed();
    // Empty text, "-" and an em dash all mean "no parameters" and leave the list empty.
    if (text.isEmpty() || text == QLatin1String("-") || text == QStringLiteral("\u2014"))
        return true;
    auto fail = [&](const QString& m) {
        if (error) *error = m;
        out->clear();
        return false;
    };
    // Each ";" part has the form "names: type". For example, "A: string; B, C: Integer" gives A as
    // String, then B and C as Integer, in that order. A trailing ";" makes an empty part, which
    // fails.
    for (const QString& part : text.split(QLatin1Char(';'))) {
        const QString p = part.trimmed();
        if (p.isEmpty())
            return fail(QStringLiteral("Empty parameter in '%1'").arg(description));
        const qsizetype colon = p.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return fail(QStringLiteral("Parameter without a type: '%1'").arg(p));
        // The type name is compared lower-cased, so "Integer", "INTEGER" and "longint" all map to
        // Integer.
        const QString type_name = p.mid(colon + 1).trimmed().toLower();
        HostParamType type;
        if (type_name == QLatin1String("string")) type = HostParamType::String;
        else if (type_name == QLatin1String("integer") || type_name == QLatin1String("longint"))
            type = HostParamType::Integer;
        else if (type_name == QLatin1String("double") || type_name == QLatin1String("real") ||
                 type_name == QLatin1String("extended"))
            type = HostParamType::Double;
        else if (type_name == QLatin1String("boolean")) type = HostParamType::Boolean;
        else if (type_name == QLatin1String("variant")) type = HostParamType::Variant;
        else return fail(QStringLiteral("Unknown parameter type '%1'").arg(p.mid(colon + 1).trimmed()));
        for (const QString& name : p.left(colon).split(QLatin1Char(','))) {
            const QString n = name.trimmed();
            if (n.isEmpty())
                return fail(QStringLiteral("Parameter without a name: '%1'").arg(p));
            out->push_back(HostParam{n, type});
        }
    }
    return true;
}

Value convert_host_argument(const Value& v, HostParamType type)
{
    switch (type) {
    case HostParamType::String: return Value(v.to_string());
    case HostParamType::Integer: return Value(v.to_int32());
    case HostParamType::Double: return Value(v.to_double());
    case HostParamType::Boolean: return Value(v.to_bool());
    case HostParamType::Variant: return v;
    }
    // Reached only when type holds a value outside the enumerators; the argument is then returned
    // unchanged.
    return v;
}

HostLibrary& HostLibrary::shared()
{
    static HostLibrary library;
    return library;
}

bool HostLibrary::add_function(const QString& name, const QString& description, HostResultKind result,
                               HostFunctionBody body, QString* error)
{
    auto f = std::make_shared<HostFunction>();
    if (!parse_param_description(description, &f->params, error))
        return false;
    f->name = name;
    f->description = description;
    f->result = result;
    f->body = std::move(body);
    std::lock_guard lock(mutex_);
    // The key is lower-cased, while f->name keeps the caller's spelling for names().
    const QString key = name.toLower();
    properties_.remove(key);
    functions_.insert(key, std::move(f));
    return true;
}

void HostLibrary::add_property(const QString& name, HostParamType type, HostGetter get, HostSetter set)
{
    auto p = std::make_shared<HostProperty>();
    p->name = name;
    p->type = type;
    p->get = std::move(get);
    p->set = std::move(set);
    std::lock_guard lock(mutex_);
    const QString key = name.toLower();
    functions_.remove(key);
    properties_.insert(key, std::move(p));
}

void HostLibrary::remove(const QString& name)
{
    std::lock_guard lock(mutex_);
    functions_.remove(name.toLower());
    properties_.remove(name.toLower());
}

std::shared_ptr<const HostFunction> HostLibrary::function(const QString& name) const
{
    std::lock_guard lock(mutex_);
    return functions_.value(name.toLower());
}

std::shared_ptr<const HostProperty> HostLibrary::property(const QString& name) const
{
    std::lock_guard lock(mutex_);
    return properties_.value(name.toLower());
}

QStringList HostLibrary::names() const
{
    std::lock_guard lock(mutex_);
    QStringList out;
    // Names come out in hash order, with all functions before all properties, and in the spelling
    // used at registration.
    for (const auto& f : functions_) out << f->name;
    for (const auto& p : properties_) out << p->name;
    return out;
}

}  // namespace tolvane
