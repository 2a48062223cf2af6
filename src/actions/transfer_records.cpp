/*
 * Records the start and end of each transfer in transfer_tally, adding the machine's name and
 * where the transfer came from. begin_transfer opens a record, end_transfer closes it only when
 * the direction matches, and cancel_transfer closes the open record whatever its direction.
 */
#include "actions/transfer_records.h"

#include "core/app_state.h"
#include "core/machine_table.h"

namespace tolvane {

// The first match wins: an origin scope that is in force, then a multi-file script send, then an
// active remote request, then auto serve (Request), and Button otherwise.
TransferOrigin transfer_origin(int current_machine)
{
    if (const auto scoped = transfer_tally::scoped_origin())
        return *scoped;
    const MachineSettingsRecord& r = machine_record(current_machine);
    if (r.global_script_file_flag)
        return TransferOrigin::Script;
    if (app().remote_request_active)
        return TransferOrigin::Remote;
    if (r.auto_dnc_flag)
        return TransferOrigin::Request;
    return TransferOrigin::Button;
}

void begin_transfer(int current_machine, TransferDirection direction, const QString& kind,
                    const QString& file)
{
    if (!machine_exists(current_machine))
        return;
    transfer_tally::begin(current_machine, machine_record(current_machine).global_machinename,
                          direction, kind, file, transfer_origin(current_machine));
}

void end_transfer(int current_machine, TransferDirection direction,
                  transfer_tally::Outcome outcome, const QString& file, const QString& error)
{
    // The record is closed only for the direction it was opened with, so a send's end does not
    // close a reception's record. An empty file name keeps the name given at the start.
    if (transfer_tally::direction(current_machine) != direction)
        return;
    if (!file.isEmpty())
        transfer_tally::set_file(current_machine, file);
    transfer_tally::end(current_machine, outcome, error);
}

void cancel_transfer(int current_machine)
{
    // Ends the open record as Cancelled, whether it is a send or a reception.
    transfer_tally::end(current_machine, transfer_tally::Outcome::Cancelled);
}

}  // namespace tolvane
