/*
 * Keeps one optional list of paths for the whole process behind a mutex, and each function holds
 * the lock for its whole body. An absent list is distinct from an empty one: append creates it,
 * replace sets it, discard removes it.
 */
#include "script/library/multi_file_list.h"

#include <mutex>

namespace tolvane::multi_file_list {

namespace {

struct List {
    std::mutex mutex;
    std::optional<QStringList> files;
};

List& list()
{
    // A function-local static, built on the first call from any thread and shared by all callers.
    static List l;
    return l;
}

}  // namespace

void append(const QString& path)
{
    List& l = list();
    std::lock_guard lock(l.mutex);
    if (!l.files)
        l.files.emplace();
    l.files->append(path);
}

void replace(const QStringList& paths)
{
    List& l = list();
    std::lock_guard lock(l.mutex);
    l.files = paths;
}

bool exists()
{
    List& l = list();
    std::lock_guard lock(l.mutex);
    return l.files.has_value();
}

int size()
{
    List& l = list();
    std::lock_guard lock(l.mutex);
    return l.files ? int(l.files->size()) : 0;
}

std::optional<QString> entry(int index)
{
    List& l = list();
    std::lock_guard lock(l.mutex);
    if (!l.files || index < 0 || index >= l.files->size())
        return std::nullopt;
    return l.files->at(index);
}

void discard()
{
    List& l = list();
    std::lock_guard lock(l.mutex);
    l.files.reset();
}

}  // namespace tolvane::multi_file_list
