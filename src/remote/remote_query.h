#pragma once
// The parameters of a remote request, taken from the raw request target
// ("/any/path?command=folders&path=...") and, for a form post, from its body.
// Names match without regard to case; the first occurrence of a name wins;
// '+' stands for a blank and percent sequences are decoded once (as UTF-8).

#include <QString>

#include <string_view>
#include <utility>
#include <vector>

namespace tolvane::remote {

class RemoteParams {
public:
    // Adds the parameters of an "a=1&b=2" text.
    void add_query(std::string_view query);
    // The parameters of the target's query part (after the first '?').
    static RemoteParams from_target(std::string_view target);

    bool empty() const { return items_.empty(); }
    bool has(const QString& name) const;
    // The first value of the name; empty when missing.
    QString value(const QString& name) const;
    // Removes every parameter of that name (the access token before handling).
    void remove(const QString& name);

private:
    std::vector<std::pair<QString, QString>> items_;
};

// Decodes "%XX" sequences (and '+' as a blank when `plus_is_blank`); a '%'
// without two hexadecimal digits stays as it is. The bytes are read as UTF-8.
QString percent_decode(std::string_view text, bool plus_is_blank);

// The request target of a raw HTTP request ("GET /x?y HTTP/1.1\r\n...");
// false when the first line is not "<method> <target> HTTP/<version>".
bool request_target_of(std::string_view raw_request, std::string_view* method,
                       std::string_view* target);

}  // namespace tolvane::remote
