#include "core/profile_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tolvane {

ProfileFile::ProfileFile(QString path) : path_(std::move(path)) { reload(); }

bool ProfileFile::exists() const { return QFileInfo::exists(path_); }

void ProfileFile::reload()
{
    lines_.clear();
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString text = QString::fromUtf8(file.readAll());
    const QStringList raw_lines = text.split('\n');
    for (qsizetype n = 0; n < raw_lines.size(); ++n) {
        QString raw = raw_lines[n];
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (n == raw_lines.size() - 1 && raw.isEmpty())
            break;  // the text's final line break
        Line line;
        line.raw = raw;
        const QString t = raw.trimmed();
        if (t.startsWith('[') && t.contains(']')) {
            line.kind = Line::Section;
            line.name = t.mid(1, t.indexOf(']') - 1).trimmed();
        } else if (!t.startsWith(';') && t.contains('=')) {
            line.kind = Line::Key;
            const qsizetype eq = raw.indexOf('=');
            line.name = raw.left(eq).trimmed();
            line.value = raw.mid(eq + 1).trimmed();
        }
        lines_.push_back(std::move(line));
    }
}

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
        if (l.kind == Line::Section)
            names << l.name;
    return names;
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
    QByteArray data;
    for (const Line& l : lines_)
        data += l.raw.toUtf8() + "\r\n";
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        error_ = QStringLiteral("Cannot write %1: %2").arg(path_, file.errorString());
        return false;
    }
    error_.clear();
    return true;
}

bool ProfileFile::write_string(const QString& section, const QString& key, const QString& value)
{
    reload();
    Line line;
    line.kind = Line::Key;
    line.name = key;
    line.value = value.trimmed();
    line.raw = key + "=" + value;
    int header = find_section(section);
    if (header < 0) {
        Line head;
        head.kind = Line::Section;
        head.name = section;
        head.raw = "[" + section + "]";
        lines_.push_back(head);
        lines_.push_back(line);
    } else if (const int at = find_key(header, key); at >= 0) {
        line.name = lines_[size_t(at)].name;  // keep the spelling in the file
        line.raw = line.name + "=" + value;
        lines_[size_t(at)] = line;
    } else {
        // After the section's last key, so blank lines and comments between
        // sections stay where they are.
        int end = section_end(header);
        while (end > header + 1 && lines_[size_t(end - 1)].kind == Line::Other &&
               lines_[size_t(end - 1)].raw.trimmed().isEmpty())
            --end;
        lines_.insert(lines_.begin() + end, line);
    }
    const bool ok = save();
    if (!ok)
        reload();
    return ok;
}

bool ProfileFile::write_integer(const QString& section, const QString& key, int value)
{
    return write_string(section, key, QString::number(value));
}

bool ProfileFile::write_bool(const QString& section, const QString& key, bool value)
{
    return write_string(section, key, value ? "1" : "0");
}

bool ProfileFile::erase_section(const QString& section)
{
    reload();
    const int header = find_section(section);
    if (header < 0)
        return true;
    lines_.erase(lines_.begin() + header, lines_.begin() + section_end(header));
    const bool ok = save();
    if (!ok)
        reload();
    return ok;
}

bool ProfileFile::erase_key(const QString& section, const QString& key)
{
    reload();
    const int header = find_section(section);
    const int at = header < 0 ? -1 : find_key(header, key);
    if (at < 0)
        return true;
    lines_.erase(lines_.begin() + at);
    const bool ok = save();
    if (!ok)
        reload();
    return ok;
}

}  // namespace tolvane
