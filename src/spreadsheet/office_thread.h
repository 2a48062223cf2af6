#pragma once
// A thread of its own that owns one OfficeSession and makes its calls for
// callers on other threads, one call at a time. A call blocked in the
// office's bridge cannot be freed from another thread, so a caller that
// stops waiting for it (the office does not answer, the script was halted)
// abandons the thread instead: the thread ends, releasing its session, when
// that call returns or with the process. What the thread touches lives as
// long as the thread, however soon its OfficeThread is destroyed. While it
// is stuck it is counted in OfficeWait::stuck_threads.

#include "spreadsheet/office_session.h"
#include "spreadsheet/office_wait.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tolvane {

// What one call handed to the office thread gives back.
struct OfficeReply {
    OfficeAttach attach = OfficeAttach::NoOffice;
    bool connected = false;  // this call made the connection
    QString text;            // a cell's text
    double number = 0;       // a cell's number, when is_number
    bool is_number = false;
    std::optional<OfficeError> error;
};

class OfficeThread {
public:
    // Fills in the reply; an OfficeError it throws becomes the reply's error
    // (the fields filled in so far stay).
    using Work = std::function<void(OfficeSession&, OfficeReply&)>;

    // Starts the thread. `wait`'s mutex guards the calls handed over and
    // their replies; the thread notifies `wait` when a reply is in.
    explicit OfficeThread(std::shared_ptr<OfficeWait> wait);
    // Under the wait's mutex: abandons the thread (see above); it never
    // waits for the office.
    ~OfficeThread();
    OfficeThread(const OfficeThread&) = delete;
    OfficeThread& operator=(const OfficeThread&) = delete;

    // Under the wait's mutex. hand(): one call, when none is in progress.
    // answered(): its reply is in; take_reply() then takes it.
    void hand(Work work);
    bool answered() const;
    OfficeReply take_reply();

private:
    struct State;
    std::shared_ptr<State> d_;
};

}  // namespace tolvane
