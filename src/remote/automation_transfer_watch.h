#pragma once
// Tells when a machine's send or reception has ended: it wraps the ends of
// transfers that the engines reach through their hooks (send_finished,
// reception_finished) and restores them when it goes. Main thread.

#include <QObject>
#include <functional>

namespace tolvane::automation {

class TransferWatch : public QObject {
    Q_OBJECT
public:
    explicit TransferWatch(QObject* parent = nullptr);
    ~TransferWatch() override;

Q_SIGNALS:
    // After the end of a send; `cancelled` when it was aborted.
    void send_finished(int current_machine, bool cancelled);
    // After the finishing step of a reception.
    void reception_finished(int current_machine);

private:
    std::function<void(int)> previous_send_;
    std::function<void(int)> previous_receive_;
};

}  // namespace tolvane::automation
