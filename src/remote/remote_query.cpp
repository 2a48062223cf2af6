/*
 * Parses the query of a remote request into an ordered list of name and value pairs, and takes the
 * method and target from the first line of a raw HTTP request. Names and values are
 * percent-decoded with '+' as a blank; lookups walk the list in insertion order and compare names
 * without regard to case, so the first occurrence of a name answers.
 */
#include "remote/remote_query.h"

#include <QByteArray>

namespace tolvane::remote {
namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 marks a character that is not a hexadecimal digit, so callers test with >= 0.
    return -1;
}

}  // namespace

QString percent_decode(std::string_view text, bool plus_is_blank)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plus_is_blank) {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            bytes += char(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    // Bytes that are not valid UTF-8 become replacement characters rather than failing the decode.
    return QString::fromUtf8(bytes);
}

void RemoteParams::add_query(std::string_view query)
{
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // A trailing '&' leaves an empty rest and ends the loop; "a=1&&b=2" yields an empty pair
        // that is skipped.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty())
            continue;
        const size_t eq = pair.find('=');
        const QString name = percent_decode(pair.substr(0, eq), true);
        // A name without '=' gets an empty value, so "flag" counts for has() while value() returns
        // "".
        const QString value =
            eq == std::string_view::npos ? QString() : percent_decode(pair.substr(eq + 1), true);
        // Pairs such as "=x", whose name decodes empty, are dropped.
        if (name.isEmpty())
            continue;
        items_.emplace_back(name, value);
    }
}

RemoteParams RemoteParams::from_target(std::string_view target)
{
    RemoteParams params;
    const size_t mark = target.find('?');
    if (mark != std::string_view::npos) {
        std::string_view query = target.substr(mark + 1);
        // A fragment after '#' is cut off before parsing.
        if (const size_t hash = query.find('#'); hash != std::string_view::npos)
            query = query.substr(0, hash);
        params.add_query(query);
    }
    return params;
}

bool RemoteParams::has(const QString& name) const
{
    for (const auto& [n, v] : items_)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString RemoteParams::value(const QString& name) const
{
    for (const auto& [n, v] : items_)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

void RemoteParams::remove(const QString& name)
{
    // Removes every occurrence, not only the first that value() would return.
    std::erase_if(items_, [&](const auto& item) {
        return item.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

bool request_target_of(std::string_view raw, std::string_view* method, std::string_view* target)
{
    // Only the first line is examined; without a CRLF the whole text is taken as that line.
    const size_t end = raw.find("\r\n");
    const std::string_view line = raw.substr(0, end);
    const size_t first = line.find(' ');
    if (first == std::string_view::npos || first == 0)
        return false;
    const size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos || second == first + 1)
        return false;
    // Example: "GET /x?y HTTP/1.1" gives method "GET" and target "/x?y"; two blanks after the
    // method fail the check above.
    if (line.substr(second + 1).substr(0, 5) != "HTTP/")
        return false;
    *method = line.substr(0, first);
    *target = line.substr(first + 1, second - first - 1);
    return true;
}

}  // namespace tolvane::remote
