#pragma once
// A pseudo-terminal pair for tests: the test plays the machine's control on
// the master side, the system under test opens slave_path() as its serial
// device. Reads and writes on the master take timeouts, so a test never hangs.

#include <QByteArray>
#include <QString>

namespace tolvane::test {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0; }
    QString error() const { return error_; }
    QString slave_path() const { return slave_path_; }
    int master_fd() const { return master_; }

    // Writes all bytes to the master; false on timeout or error.
    bool write(const QByteArray& bytes, int timeout_ms = 5000);
    // Reads until `count` bytes have arrived or the timeout passes; returns
    // what arrived.
    QByteArray read(int count, int timeout_ms = 5000);
    // Reads what arrives within `quiet_ms` of silence (at most timeout_ms in all).
    QByteArray read_available(int quiet_ms = 50, int timeout_ms = 2000);

    // Closes the master: the slave side hangs up, as an unplugged adapter does.
    void close_master();

private:
    int master_ = -1;
    QString slave_path_;
    QString error_;
};

}  // namespace tolvane::test
