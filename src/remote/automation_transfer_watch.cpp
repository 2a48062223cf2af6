/*
 * Chains onto the engines' send and reception end hooks, calling any hook installed before and
 * then emitting a Qt signal. It puts the earlier hooks back on destruction.
 */
#include "remote/automation_transfer_watch.h"

#include "comm/receive_engine.h"
#include "comm/send_engine.h"
#include "core/machine_table.h"

#include <QPointer>

namespace tolvane::automation {

TransferWatch::TransferWatch(QObject* parent) : QObject(parent)
{
    previous_send_ = send_hooks().send_finished;
    previous_receive_ = receive_hooks().reception_finished;
    // The hooks may outlive this object, so a QPointer guards the emit.
    QPointer<TransferWatch> self(this);
    send_hooks().send_finished = [self, previous = previous_send_](int i) {
        // The end of a send reads abort2 to tell a cancelled send.
        const bool cancelled = machine_exists(i) && machine_record(i).abort2;
        if (previous)
            previous(i);
        if (self)
            Q_EMIT self->send_finished(i, cancelled);
    };
    receive_hooks().reception_finished = [self, previous = previous_receive_](int i) {
        if (previous)
            previous(i);
        if (self)
            Q_EMIT self->reception_finished(i);
    };
}

TransferWatch::~TransferWatch()
{
    send_hooks().send_finished = previous_send_;
    receive_hooks().reception_finished = previous_receive_;
}

}  // namespace tolvane::automation
