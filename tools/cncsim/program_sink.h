#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <memory>

// Stores a received program in the save folder as it arrives, byte for byte. The
// file is named after the program number found in the first lines (O1234 or
// :1234 gives O1234.nc; a later program with the same number replaces it, as in
// the control's memory), otherwise received-NNN.nc with the next free counter.
// The file appears only when the reception is complete (written under a
// temporary name, then renamed), so an interrupted transfer leaves nothing half-written.
namespace tolvane::cncsim {

class ProgramSink {
public:
    // An empty folder keeps nothing; the bytes are only counted.
    explicit ProgramSink(const QString &save_dir);
    ~ProgramSink();

    // Adds received program bytes; false (with error()) when the file cannot be written.
    bool append(const QByteArray &bytes);
    // Completes the file; false (with error()) on a write error. The saved path is
    // then path(), empty when nothing is saved.
    bool finish();
    // Drops what was written so far.
    void discard();

    const QString &path() const { return path_; }
    const QString &error() const { return error_; }

    // The program number of a program's first lines ("O1234" for a line O1234 or
    // :1234), empty when there is none. Only letters and digits ever come out.
    static QString program_number(const QByteArray &head);

private:
    bool open_file();
    QString choose_name() const;

    static constexpr qsizetype kHeadSize = 4096;
    static constexpr int kHeadLines = 10;

    QString save_dir_;
    QByteArray head_;
    std::unique_ptr<QSaveFile> file_;
    QString path_;
    QString error_;
};

}  // namespace tolvane::cncsim
