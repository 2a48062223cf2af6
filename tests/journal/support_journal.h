#pragma once
// A journal file that cannot be written: read-only for an ordinary user, and
// immutable for root, whom file modes do not stop.

#include <QString>

namespace tolvane::test {

class ReadOnlyFile {
public:
    // Makes the existing file read-only; ok() tells whether that worked.
    explicit ReadOnlyFile(const QString& path);
    // Makes it writable again, so its folder can be removed.
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool ok() const { return ok_; }
    // Why it did not work.
    const QString& error() const { return error_; }

private:
    QString path_;
    bool ok_ = false;
    bool immutable_ = false;
    QString error_;
};

}  // namespace tolvane::test
