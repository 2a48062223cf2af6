#include "core/named_transfer.h"

#include <map>

namespace tolvane {
namespace {

std::map<int, QString>& named_files()
{
    static std::map<int, QString> files;
    return files;
}

}  // namespace

void set_named_transfer_file(int current_machine, const QString& path)
{
    named_files()[current_machine] = path;
}

QString take_named_transfer_file(int current_machine)
{
    auto& files = named_files();
    const auto found = files.find(current_machine);
    if (found == files.end())
        return {};
    QString path = found->second;
    files.erase(found);
    return path;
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
