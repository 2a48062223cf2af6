#pragma once
// A profile (INI) file with Windows profile semantics: section and key names
// match without regard to case, sections keep their order, comments and lines
// the reader does not know survive, values are trimmed, and a key written into
// a missing section appends that section. The file is read from disk for every
// operation, and every write replaces the file atomically (a temporary in the
// same folder, then a rename), so a crash or a full disk never leaves half a file.

#include <QString>
#include <QStringList>
#include <vector>

namespace tolvane {

class ProfileFile {
public:
    explicit ProfileFile(QString path);

    const QString& path() const { return path_; }
    bool exists() const;

    // Reads the file again; the read functions below answer from this snapshot.
    void reload();
    QStringList section_names() const;
    QStringList key_names(const QString& section) const;
    bool has_key(const QString& section, const QString& key) const;
    QString read_string(const QString& section, const QString& key, const QString& def = {}) const;
    int read_integer(const QString& section, const QString& key, int def) const;
    bool read_bool(const QString& section, const QString& key, bool def) const;

    // Each write reads the file, changes it and replaces it before returning.
    // On failure the file on disk is unchanged and error() tells why.
    bool write_string(const QString& section, const QString& key, const QString& value);
    bool write_integer(const QString& section, const QString& key, int value);
    bool write_bool(const QString& section, const QString& key, bool value);
    bool erase_section(const QString& section);
    bool erase_key(const QString& section, const QString& key);
    QString error() const { return error_; }

    // Parses an integer as the profile reader does: decimal, or hexadecimal
    // with a leading $ or 0x; ok is false for anything else.
    static int parse_integer(const QString& text, bool* ok);

private:
    struct Line {
        enum Kind { Section, Key, Other } kind = Other;
        QString raw;    // the line as it stands in the file
        QString name;   // section or key name
        QString value;  // trimmed value of a key line
    };

    int find_section(const QString& section) const;          // index of its header line, -1
    int section_end(int header) const;                        // first line after the section
    int find_key(int header, const QString& key) const;       // index of the key line, -1
    bool save();

    QString path_;
    std::vector<Line> lines_;
    QString error_;
};

}  // namespace tolvane
