#pragma once
// File names that automation callers hand over: a relative name is taken
// from the machine's folder for the request (the read folder for a load,
// the save folder for a save). When the callers are other users
// (AutomationOptions::confine_paths) the name must then lie inside the
// machine's request folders. Main thread.

#include <QString>

namespace tolvane::automation {

enum class NameUse { Read, Save };

struct CallerFile {
    QString path;   // absolute; empty when refused
    QString error;  // why it was refused
    const char* error_name = nullptr;
};

CallerFile caller_file(int current_machine, const QString& name, NameUse use, bool confine);

}  // namespace tolvane::automation
