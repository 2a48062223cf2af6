/*
 * Reads an INI file into a vector of Line records, each holding its stored bytes plus its parsed
 * kind, name and value, and rebuilds the file from those bytes on save. Lookups scan the vector:
 * find_section takes the first matching header, section_end the next header, and find_key a key
 * between the two, so the keys of a later duplicate header are never reached. Each write runs
 * refresh (reload unless a batch is open), edits lines_, then finish (save, or reload on failure).
 * Changed and new lines are built by make_line, which chooses Latin-1 or UTF-8 bytes.
 */
#include "core/profile_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>

namespace tolvane {

namespace {

bool is_utf8(const QByteArray& bytes)
{
    // Stateless makes the decoder raise an error on an incomplete sequence, so a line that ends in
    // the middle of a multi-byte character counts as not UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(bytes);  // the decoder works when converted
    return !utf8.hasError();
}

bool is_ascii(const QByteArray& bytes)
{
    // Every byte must be below 0x80; an empty array counts as ASCII.
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

}  // namespace

ProfileFile::ProfileFile(QString path) : path_(std::move(path)) { reload(); }

bool ProfileFile::exists() const { return QFileInfo::exists(path_); }

// A trimmed line that starts with '[' and holds ']' is a section named by the text between them. A
// line that is not a ';' comment and holds '=' is a key. Anything else, including blank lines and
// comments, is Other and only keeps its raw text.
ProfileFile::Line ProfileFile::parse_line(const QString& raw)
{
    Line line;
    line.raw = raw;
    const QString t = raw.trimmed();
    if (t.startsWith('[') && t.contains(']')) {
        line.kind = Line::Section;
        line.name = t.mid(1, t.indexOf(']') - 1).trimmed();
    } else if (!t.startsWith(';') && t.contains('=')) {
        line.kind = Line::Key;
        // The split is at the first '=': "Dir = a=b" gives the name "Dir" and the value "a=b".
        const qsizetype eq = raw.indexOf('=');
        line.name = raw.left(eq).trimmed();
        line.value = raw.mid(eq + 1).trimmed();
    }
    return line;
}

void ProfileFile::reload()
{
    // Cleared first, so a file that cannot be opened leaves an empty snapshot with no BOM, and
    // every read returns its default.
    lines_.clear();
    bom_ = false;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray data = file.readAll();
    // The UTF-8 byte order mark is removed from the first line and remembered, so that save writes
    // it back.
    if (data.startsWith("\xEF\xBB\xBF")) {
        bom_ = true;
        data.remove(0, 3);
    }
    // A file that ends in '\n' splits into one empty last piece; the check below drops it so that
    // save adds no blank line. Chopping '\r' treats LF and CR LF endings the same.
    const QList<QByteArray> raw_lines = data.split('\n');
    for (qsizetype n = 0; n < raw_lines.size(); ++n) {
        QByteArray bytes = raw_lines[n];
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        if (n == raw_lines.size() - 1 && bytes.isEmpty())
            break;  // the text's final line break
        // Each line on its own: one Latin-1 comment does not turn the rest of
        // the file into Latin-1.
        const bool latin1 = !is_utf8(bytes);
        const QString text = latin1 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
        Line line = parse_line(text);
        // The bytes are kept exactly as read, minus the CR, so save writes an unchanged line back
        // byte for byte.
        line.bytes = std::move(bytes);
        line.latin1 = latin1;
        lines_.push_back(std::move(line));
    }
}

// True only when at least one line was read as Latin-1 and no UTF-8 line holds non-ASCII text;
// ASCII-only lines decide nothing, so a pure ASCII file gives false.
bool ProfileFile::file_is_latin1() const
{
    bool any = false;
    for (const Line& l : lines_) {
        if (l.latin1)
            any = true;
        else if (l.raw.toUtf8().size() != l.raw.size())
            return false;  // a non-ASCII UTF-8 line
    }
    return any;
}

// Latin-1 is used only when every character is at most U+00FF and the bytes are either ASCII or
// invalid as UTF-8. Example: "é" becomes the single byte 0xE9, which is not valid UTF-8, so it is
// kept as Latin-1. Any other text falls through to UTF-8.
QByteArray ProfileFile::encode(const QString& text, bool latin1) const
{
    if (latin1) {
        const bool fits = std::all_of(text.begin(), text.end(),
                                      [](QChar c) { return c.unicode() <= 0xFF; });
        const QByteArray bytes = fits ? text.toLatin1() : QByteArray();
        // Latin-1 bytes that also form valid UTF-8 ("Ã©") would read back as
        // other text; such a line is written as UTF-8.
        if (fits && (is_ascii(bytes) || !is_utf8(bytes)))
            return bytes;
    }
    return text.toUtf8();
}

// Replacing a Latin-1 line keeps Latin-1, and replacing a non-ASCII UTF-8 line keeps UTF-8. An
// ASCII line or a new line follows file_is_latin1. The flag is then taken from the resulting
// bytes, so ASCII output or a UTF-8 fallback is marked UTF-8.
ProfileFile::Line ProfileFile::make_line(const QString& text, const Line* replaced) const
{
    Line line = parse_line(text);
    bool latin1 = false;
    if (replaced && replaced->latin1)
        latin1 = true;
    else if (replaced && !is_ascii(replaced->bytes))
        latin1 = false;  // a UTF-8 line stays UTF-8
    else
        latin1 = file_is_latin1();
    line.bytes = encode(text, latin1);
    line.latin1 = !is_utf8(line.bytes);
    return line;
}

// Returns the first match only, so a header that repeats a name in another case is never found by
// name.
int ProfileFile::find_section(const QString& section) const
{
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section &&
            lines_[i].name.compare(section, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int ProfileFile::section_end(int header) const
{
    // For the last section this is lines_.size(). Blank and comment lines before the next header
    // count as part of the section.
    size_t i = size_t(header) + 1;
    while (i < lines_.size() && lines_[i].kind != Line::Section)
        ++i;
    return int(i);
}

int ProfileFile::find_key(int header, const QString& key) const
{
    const int end = section_end(header);
    for (int i = header + 1; i < end; ++i)
        if (lines_[size_t(i)].kind == Line::Key &&
            lines_[size_t(i)].name.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QStringList ProfileFile::section_names() const
{
    QStringList names;
    for (const Line& l : lines_)
        if (l.kind == Line::Section && !names.contains(l.name, Qt::CaseInsensitive))
            names << l.name;
    return names;
}

std::vector<ProfileFile::DuplicateSection> ProfileFile::duplicate_sections() const
{
    std::vector<DuplicateSection> found;
    QStringList seen;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        if (l.kind != Line::Section)
            continue;
        auto same = [&](const QString& s) { return s.compare(l.name, Qt::CaseInsensitive) == 0; };
        // Each header is compared case-insensitively with the spellings seen so far. A match
        // records the first spelling and the 1-based index in lines_.
        const auto first = std::find_if(seen.cbegin(), seen.cend(), same);
        if (first != seen.cend())
            found.push_back({l.name, *first, int(i) + 1});
        else
            seen << l.name;
    }
    return found;
}

QStringList ProfileFile::key_names(const QString& section) const
{
    QStringList names;
    const int header = find_section(section);
    if (header < 0)
        return names;
    const int end = section_end(header);
    for (int i = header + 1; i < end; ++i)
        if (lines_[size_t(i)].kind == Line::Key)
            names << lines_[size_t(i)].name;
    return names;
}

bool ProfileFile::has_key(const QString& section, const QString& key) const
{
    const int header = find_section(section);
    return header >= 0 && find_key(header, key) >= 0;
}

QString ProfileFile::read_string(const QString& section, const QString& key,
                                 const QString& def) const
{
    const int header = find_section(section);
    if (header < 0)
        return def;
    const int at = find_key(header, key);
    return at < 0 ? def : lines_[size_t(at)].value;
}

// A sign comes first, then "$" or "0x" selects base 16, so "-$10" gives -16. A second sign after
// these ("--5", "$-1") is rejected. The limit is INT_MAX, plus one for negatives: "-2147483648"
// parses, while "2147483648" fails and returns 0 with ok false.
int ProfileFile::parse_integer(const QString& text, bool* ok)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith('-') || t.startsWith('+')) {
        negative = t.startsWith('-');
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith('$')) {
        base = 16;
        t.remove(0, 1);
    } else if (t.startsWith("0x", Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    }
    bool good = !t.isEmpty() && !t.startsWith('-') && !t.startsWith('+');
    const qlonglong v = good ? t.toLongLong(&good, base) : 0;
    good = good && v <= qlonglong(INT_MAX) + (negative ? 1 : 0);
    if (ok)
        *ok = good;
    if (!good)
        return 0;
    return int(negative ? -v : v);
}

int ProfileFile::read_integer(const QString& section, const QString& key, int def) const
{
    bool ok = false;
    const int v = parse_integer(read_string(section, key), &ok);
    return ok ? v : def;
}

// Any nonzero integer is true. A value that does not parse, such as "true", returns def, because
// def is passed down as 1 or 0.
bool ProfileFile::read_bool(const QString& section, const QString& key, bool def) const
{
    return read_integer(section, key, def ? 1 : 0) != 0;
}

bool ProfileFile::save()
{
    // A read-only file stays as it is (also for a user who could write it):
    // the rename below would replace it anyway.
    const QFileInfo info(path_);
    const auto write_bits = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (info.exists() && (!info.isWritable() || !(info.permissions() & write_bits))) {
        error_ = QStringLiteral("Cannot write %1: the file is read-only").arg(path_);
        return false;
    }
    // Every line, the last included, gets CR LF, and the BOM is written first only when the file
    // had one.
    QByteArray data = bom_ ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    for (const Line& l : lines_)
        data += l.bytes + "\r\n";
    QSaveFile file(path_);
    // QSaveFile writes a temporary file and renames it on commit. A short write or a failed commit
    // means commit is never completed, so the old file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        error_ = QStringLiteral("Cannot write %1: %2").arg(path_, file.errorString());
        return false;
    }
    error_.clear();
    return true;
}

void ProfileFile::refresh()
{
    if (!batch_)
        reload();
}

// Inside a batch this reports success without touching the disk. Outside a batch, a failed save
// reloads, so the snapshot drops the rejected edit and matches the unchanged file again.
bool ProfileFile::finish()
{
    if (batch_)
        return true;
    const bool ok = save();
    if (!ok)
        reload();
    return ok;
}

// The reload comes before batch_ is set, so the batch starts from the file's current contents;
// after that, refresh keeps the snapshot.
void ProfileFile::begin_batch()
{
    reload();
    batch_ = true;
}

bool ProfileFile::commit_batch()
{
    // Cleared before finish; otherwise finish would return true without saving.
    batch_ = false;
    return finish();
}

void ProfileFile::discard_batch()
{
    batch_ = false;
    reload();
}

bool ProfileFile::write_string(const QString& section, const QString& key, const QString& value)
{
    refresh();
    int header = find_section(section);
    // A missing section is appended at the end of the file, header and key together.
    if (header < 0) {
        const Line head = make_line("[" + section + "]", nullptr);
        const Line line = make_line(key + "=" + value, nullptr);
        lines_.push_back(head);
        lines_.push_back(line);
    } else if (const int at = find_key(header, key); at >= 0) {
        // Keep the key's spelling in the file.
        const Line& old = lines_[size_t(at)];
        // Passing `old` lets make_line keep that line's encoding. The new line is built before the
        // assignment replaces `old`.
        lines_[size_t(at)] = make_line(old.name + "=" + value, &old);
    } else {
        // After the section's last key, so blank lines and comments between
        // sections stay where they are.
        int end = section_end(header);
        // Steps back over trailing blank Other lines; a comment line stops it. Example: [A] at 0,
        // k=1 at 1, a blank at 2, [B] at 3. section_end gives 3, the blank moves it to 2, and the
        // new key lands at 2, before the blank.
        while (end > header + 1 && lines_[size_t(end - 1)].kind == Line::Other &&
               lines_[size_t(end - 1)].raw.trimmed().isEmpty())
            --end;
        lines_.insert(lines_.begin() + end, make_line(key + "=" + value, nullptr));
    }
    return finish();
}

bool ProfileFile::write_integer(const QString& section, const QString& key, int value)
{
    return write_string(section, key, QString::number(value));
}

bool ProfileFile::write_bool(const QString& section, const QString& key, bool value)
{
    return write_string(section, key, value ? "1" : "0");
}

// A missing section returns true without saving. Otherwise the loop removes the first match and
// searches again until no header of that name is left.
bool ProfileFile::erase_section(const QString& section)
{
    refresh();
    int header = find_section(section);
    if (header < 0)
        return true;
    while (header >= 0) {
        lines_.erase(lines_.begin() + header, lines_.begin() + section_end(header));
        header = find_section(section);
    }
    return finish();
}

bool ProfileFile::erase_key(const QString& section, const QString& key)
{
    refresh();
    const int header = find_section(section);
    const int at = header < 0 ? -1 : find_key(header, key);
    // Only the first section of that name is searched. A missing key returns true without writing.
    if (at < 0)
        return true;
    lines_.erase(lines_.begin() + at);
    return finish();
}

bool ProfileFile::rename_section(const QString& from, const QString& to)
{
    refresh();
    const int header = find_section(from);
    if (header < 0) {
        error_ = QStringLiteral("There is no section [%1]").arg(from);
        return false;
    }
    const int other = find_section(to);
    // Comparing `other` with `header` allows a change of case only, such as "default" to
    // "Default", since both names find the same header.
    if (other >= 0 && other != header) {
        error_ = QStringLiteral("The section [%1] exists already").arg(to);
        return false;
    }
    lines_[size_t(header)] = make_line("[" + to + "]", &lines_[size_t(header)]);
    return finish();
}

// Every range is collected before anything is erased, so all indices refer to the unchanged
// lines_. Ranges are erased from the highest start down, which keeps the lower indices valid. The
// blocks are then inserted in the given order at the lowest start. Example: A at 0..2 and B at
// 2..4 with order {B, A} puts B's lines at 0..1 and A's at 2..3.
bool ProfileFile::reorder_sections(const QStringList& order)
{
    refresh();
    // Each named section's lines, from its header to the next header.
    std::vector<std::vector<Line>> blocks;
    std::vector<std::pair<int, int>> ranges;
    for (const QString& name : order) {
        const int header = find_section(name);
        if (header < 0) {
            error_ = QStringLiteral("There is no section [%1]").arg(name);
            return false;
        }
        ranges.push_back({header, section_end(header)});
    }
    // An empty order moves nothing but still goes through finish.
    if (ranges.empty())
        return finish();
    for (const auto& [from, to] : ranges)
        blocks.emplace_back(lines_.begin() + from, lines_.begin() + to);
    int insert_at = std::min_element(ranges.begin(), ranges.end())->first;
    std::vector<std::pair<int, int>> by_place = ranges;
    std::sort(by_place.begin(), by_place.end());
    for (auto it = by_place.rbegin(); it != by_place.rend(); ++it)
        lines_.erase(lines_.begin() + it->first, lines_.begin() + it->second);
    for (const std::vector<Line>& block : blocks) {
        lines_.insert(lines_.begin() + insert_at, block.begin(), block.end());
        insert_at += int(block.size());
    }
    return finish();
}

}  // namespace tolvane
