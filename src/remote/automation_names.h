#pragma once
// The names other programs use to reach Tolvane on D-Bus: the service, its
// objects and interfaces, and the error names its replies carry.

namespace tolvane::automation {

inline constexpr char kService[] = "org.quenby.Tolvane";

// The automation object: acts on the current machine.
inline constexpr char kTolvanexPath[] = "/Tolvanex";
inline constexpr char kTolvanexInterface[] = "org.quenby.Tolvane.ITolvanex";

// The event-source object: its methods and the events they raise.
inline constexpr char kEventsPath[] = "/TolvaneE";
inline constexpr char kEventsMethodsInterface[] = "org.quenby.Tolvane.ITolvaneE";
inline constexpr char kEventsInterface[] = "org.quenby.Tolvane.ITolvaneEEvents";

// The control of named machines (tolvane ctl): listing, transfers, auto
// serve, and the signals that follow the machines' status.
inline constexpr char kControlPath[] = "/Control";
inline constexpr char kControlInterface[] = "org.quenby.Tolvane.Control";

// Error names of failed calls; the message says what went wrong.
inline constexpr char kErrorFailed[] = "org.quenby.Tolvane.Error.Failed";
inline constexpr char kErrorNoMachine[] = "org.quenby.Tolvane.Error.NoSuchMachine";
inline constexpr char kErrorBusy[] = "org.quenby.Tolvane.Error.Busy";
inline constexpr char kErrorInvalidArgs[] = "org.quenby.Tolvane.Error.InvalidArgs";
inline constexpr char kErrorNotFound[] = "org.quenby.Tolvane.Error.FileNotFound";
inline constexpr char kErrorOutside[] = "org.quenby.Tolvane.Error.OutsideRequestFolders";

}  // namespace tolvane::automation
