/*
 * Buffers the first bytes of a program in head_ until 4096 bytes or 10 newlines have arrived,
 * reads the program number from them, then opens a QSaveFile under the chosen name and writes
 * head_ and all later bytes straight through. finish commits, opening the file first for a program
 * too short to trigger that. discard cancels the file, and the destructor discards, so an
 * uncommitted sink leaves no file. Once error_ is set, append and finish return false without
 * writing.
 */
#include "program_sink.h"

#include <QDir>
#include <QFileInfo>

#include <cctype>

namespace tolvane::cncsim {

ProgramSink::ProgramSink(const QString &save_dir)
    : save_dir_(save_dir)
{
}

ProgramSink::~ProgramSink()
{
    discard();
}

QString ProgramSink::program_number(const QByteArray &head)
{
    int lines = 0;
    for (const QByteArray &raw_line : head.split('\n')) {
        if (++lines > kHeadLines)
            break;
        const QByteArray line = raw_line.trimmed();
        if (line.isEmpty() || line.front() == '%')
            continue;
        if (line.front() != 'O' && line.front() != ':')
            continue;
        qsizetype digits = 1;
        while (digits < line.size() && digits <= 9 && std::isdigit(static_cast<unsigned char>(line[digits])))
            ++digits;
        // "O1234" stops with digits at 5 and gives "O1234". Only 1 to 8 digits give a number: nine
        // digits push digits to 10. Text after the digits is dropped, so "O12X" gives "O12".
        if (digits > 1 && digits <= 9)
            return QStringLiteral("O") + QString::fromLatin1(line.mid(1, digits - 1));
    }
    return {};
}

QString ProgramSink::choose_name() const
{
    const QDir dir(save_dir_);
    const QString number = program_number(head_);
    if (!number.isEmpty())
        return dir.filePath(number + QStringLiteral(".nc"));
    // Takes the first unused name from received-001.nc upward. It is checked when the file opens,
    // not at commit.
    for (int counter = 1;; ++counter) {
        const QString candidate =
            dir.filePath(QStringLiteral("received-%1.nc").arg(counter, 3, 10, QLatin1Char('0')));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

bool ProgramSink::open_file()
{
    path_ = choose_name();
    file_ = std::make_unique<QSaveFile>(path_);
    if (!file_->open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write %1: %2").arg(path_, file_->errorString());
        file_.reset();
        return false;
    }
    // On a short write of the head, file_ stays set, so a later discard cancels the partial file.
    if (file_->write(head_) != head_.size()) {
        error_ = QStringLiteral("cannot write %1: %2").arg(path_, file_->errorString());
        return false;
    }
    head_.clear();
    return true;
}

bool ProgramSink::append(const QByteArray &bytes)
{
    if (save_dir_.isEmpty() || bytes.isEmpty() || !error_.isEmpty())
        return error_.isEmpty();
    if (file_) {
        if (file_->write(bytes) != bytes.size()) {
            error_ = QStringLiteral("cannot write %1: %2").arg(path_, file_->errorString());
            return false;
        }
        return true;
    }
    head_.append(bytes);
    if (head_.size() >= kHeadSize || head_.count('\n') >= kHeadLines)
        return open_file();
    return true;
}

bool ProgramSink::finish()
{
    if (save_dir_.isEmpty() || !error_.isEmpty())
        return error_.isEmpty();
    if (!file_ && !open_file())
        return false;
    if (!file_->commit()) {
        error_ = QStringLiteral("cannot write %1: %2").arg(path_, file_->errorString());
        file_.reset();
        return false;
    }
    file_.reset();
    return true;
}

void ProgramSink::discard()
{
    if (file_)
        file_->cancelWriting();
    file_.reset();
    head_.clear();
}

}  // namespace tolvane::cncsim
