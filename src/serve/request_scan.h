#pragma once
// Finding request strings in received lines.

#include <QString>

namespace tolvane {

// A request string is found anywhere in a line, with case; an empty request
// string never matches (it would match every line).
bool holds_request(const QString& line, const QString& command);

}  // namespace tolvane
