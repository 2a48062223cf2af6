#pragma once
// A profile (INI) file with Windows profile semantics: section and key names
// match without regard to case, sections keep their order, comments and lines
// the reader does not know survive, values are trimmed, and a key written into
// a missing section appends that section. The file is read from disk for every
// operation, and every write replaces the file atomically (a temporary in the
// same folder, then a rename), so a crash or a full disk never leaves half a file.
//
// Encoding: each line is read as UTF-8 when it is valid UTF-8 and as Latin-1
// otherwise (files written by older tools use the ANSI code page). A write
// puts back every line it did not change byte for byte (line ends become
// CR LF); a changed or new line keeps the encoding of the line it replaces or,
// when new, of the file's other non-ASCII lines, and is UTF-8 when its text
// does not fit Latin-1.
//
// Sections whose names differ only in case are one section: the first one in
// the file. The later ones are ignored by every read and write and listed by
// duplicate_sections() so that a check can warn about them.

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
    // Every section once, in file order, spelled as in its first header.
    QStringList section_names() const;
    // Section headers that repeat an earlier section's name without regard to
    // case, in file order.
    struct DuplicateSection {
        QString name;   // as spelled in the ignored header
        QString first;  // the section that is used, as spelled in its header
        int line = 0;   // 1-based line of the ignored header
    };
    std::vector<DuplicateSection> duplicate_sections() const;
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
    // Removes the section together with every later header of the same name,
    // so that a removed section does not come back from a duplicate.
    bool erase_section(const QString& section);
    bool erase_key(const QString& section, const QString& key);
    // Renames a section by its header line; everything else stays as it is.
    // False when `from` is missing or `to` names another section.
    bool rename_section(const QString& from, const QString& to);
    // Puts the named sections, in the given order, where the first of them
    // stands now; lines before that and sections not named keep their places.
    bool reorder_sections(const QStringList& order);
    QString error() const { return error_; }

    // A batch: from begin_batch() on, writes change the snapshot only and
    // commit_batch() replaces the file once with all of them (a dialog's save
    // is one write). Reads answer from the changed snapshot, so the batch can
    // be checked before it is committed. discard_batch() forgets it.
    void begin_batch();
    bool commit_batch();
    void discard_batch();
    bool in_batch() const { return batch_; }

    // Parses an integer as the profile reader does: decimal, or hexadecimal
    // with a leading $ or 0x; ok is false for anything else.
    static int parse_integer(const QString& text, bool* ok);

private:
    struct Line {
        enum Kind { Section, Key, Other } kind = Other;
        QString raw;    // the line as it stands in the file
        QString name;   // section or key name
        QString value;  // trimmed value of a key line
        QByteArray bytes;     // the line as stored, without its line end
        bool latin1 = false;  // bytes are Latin-1 (not valid UTF-8)
    };
    static Line parse_line(const QString& text);
    QByteArray encode(const QString& text, bool latin1) const;
    bool file_is_latin1() const;
    Line make_line(const QString& text, const Line* replaced) const;

    int find_section(const QString& section) const;          // index of its header line, -1
    int section_end(int header) const;                        // first line after the section
    int find_key(int header, const QString& key) const;       // index of the key line, -1
    bool save();

    QString path_;
    std::vector<Line> lines_;
    bool bom_ = false;  // the file starts with a UTF-8 byte order mark
    bool batch_ = false;
    // Within a batch: keeps the snapshot; otherwise reads the file again.
    void refresh();
    // Within a batch: nothing to do yet; otherwise saves (reloading on failure).
    bool finish();
    QString error_;
};

}  // namespace tolvane
