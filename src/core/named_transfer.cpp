/*
 * Keeps at most one named file per machine in a process-wide map. set_named_transfer_file stores a
 * path without an epoch, and hold_named_transfer_file stamps it with the machine's current
 * transfer_epoch. take_named_transfer_file removes the entry and returns the path only when no
 * stamp was set or the stamp still matches the machine. The end hook is a single function slot
 * that report_transfer_end calls only when one is installed.
 */
#include "core/named_transfer.h"

#include "core/machine_table.h"

#include <map>
#include <optional>

namespace tolvane {
namespace {

struct NamedFile {
    QString path;
    std::optional<unsigned> epoch;  // held for this transfer only
};

std::map<int, NamedFile>& named_files()
{
    static std::map<int, NamedFile> files;
    return files;
}

}  // namespace

void set_named_transfer_file(int current_machine, const QString& path)
{
    named_files()[current_machine] = NamedFile{path, std::nullopt};
}

QString take_named_transfer_file(int current_machine)
{
    auto& files = named_files();
    const auto found = files.find(current_machine);
    if (found == files.end())
        return {};
    // Copied out before erase, because erasing invalidates `found`; the entry is dropped even when
    // the epoch check below then returns empty.
    const NamedFile named = found->second;
    files.erase(found);
    if (named.epoch && (!machine_exists(current_machine)
                        || *named.epoch != machine_record(current_machine).transfer_epoch))
        return {};
    return named.path;
}

void hold_named_transfer_file(int current_machine)
{
    auto& files = named_files();
    const auto found = files.find(current_machine);
    if (found != files.end() && machine_exists(current_machine))
        found->second.epoch = machine_record(current_machine).transfer_epoch.load();
}

TransferEndHook& transfer_end_hook()
{
    static TransferEndHook hook;
    return hook;
}

void report_transfer_end(int current_machine, const TransferEnd& end)
{
    if (const TransferEndHook& hook = transfer_end_hook())
        hook(current_machine, end);
}

}  // namespace tolvane
