#pragma once
// The link to the plotting and editing program Vexaro, a D-Bus client of
// its object /Vexarox (service org.quenby.Vexaro, interface
// org.quenby.Vexaro.IVexarox) on the session bus. The members used, by
// role:
//   ProgramText   property s, read and written: the whole program
//   FileName      property s, read and written: the program's file name
//   CurrentLine   property s, read; written once with "" when a feed starts
//   LinePosition  property i, written: 0 when a feed starts
//   ControlKind   property i, read: 2 for CALL/RTS subprogram words
//   EndOfProgram  property b, read: true when no line is left
//   NextLine      method, no arguments: advances the current line
// Every call waits at most a few seconds, so a hung Vexaro never holds the
// caller for long. Usable from any thread, one thread at a time.

#include <QDBusConnection>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace tolvane::vexaro {

inline constexpr char kService[] = "org.quenby.Vexaro";
inline constexpr char kPath[] = "/Vexarox";
inline constexpr char kInterface[] = "org.quenby.Vexaro.IVexarox";

class VexaroLink {
public:
    enum class Open {
        Linked,        // the object answers
        NotInstalled,  // no such service on the bus, and none to start
        NoObject,      // the service is there but offers no Vexaro object
    };
    // Reaches Vexaro on `bus` (the session bus by default), starting it
    // through D-Bus activation when it is installed that way.
    static Open open(std::unique_ptr<VexaroLink>* link,
                     QDBusConnection bus = QDBusConnection::sessionBus());

    std::optional<QString> text(const char* property);
    std::optional<int> integer(const char* property);
    std::optional<bool> flag(const char* property);
    bool set(const char* property, const QVariant& value);
    bool next_line();
    // Why the last call failed.
    QString error() const { return error_; }

private:
    explicit VexaroLink(QDBusConnection bus) : bus_(std::move(bus)) {}
    std::optional<QVariant> get(const char* property);

    QDBusConnection bus_;
    QString error_;
};

// The call timeout, in milliseconds.
inline constexpr int kCallTimeoutMs = 5000;

}  // namespace tolvane::vexaro
