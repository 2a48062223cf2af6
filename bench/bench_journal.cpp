// The transfer journal's cost: what a serial thread pays per line to count
// it in the machine's transfer counter (the progress figures, the line count
// and the running SHA-256 of the bytes, as the send worker does), what the end of a transfer pays to hand
// its record over, and how long the writer thread takes per transfer (file
// hash and row, WAL mode) on this disk.
//
//   bench_journal [TRANSFERS]   (default 2000)

#include "core/transfer_meter.h"
#include "core/transfer_tally.h"
#include "journal/journal_store.h"
#include "journal/journal_writer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace tolvane;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int transfers = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    QTemporaryDir dir;

    // A 50-line program, as a Get request sends it.
    QByteArray program = "%\r\nO1234\r\n";
    for (int n = 1; n <= 50; ++n)
        program += QStringLiteral("N%1 G1 X%2 Y%3 F500\r\n").arg(n * 10).arg(n * 1.5).arg(-n * 0.25).toLatin1();
    program += "M30\r\n%\r\n";
    const QString file = dir.filePath("O1234.nc");
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(program) != program.size())
            return 1;
    }
    const QList<QByteArray> lines = program.split('\n');

    // The serial thread's part: per line written, its bytes and the line
    // counted, with the progress display and the journal both counting.
    QElapsedTimer clock;
    const int line_rounds = 20000;
    transfer_tally::begin(1, "M1", TransferDirection::Send, "program", file, TransferOrigin::Request);
    transfer_begin(1, TransferDirection::Send, "O1234.nc", line_rounds * lines.size());
    clock.start();
    for (int k = 0; k < line_rounds; ++k)
        for (const QByteArray& l : lines) {
            count_bytes(1, TransferDirection::Send, l.constData(), l.size());
            count_line(1, TransferDirection::Send, l.size());
        }
    const double per_line_ns = double(clock.nsecsElapsed()) / (double(line_rounds) * lines.size());
    transfer_end(1, true);
    transfer_tally::drop(1);

    // The end of a transfer on the main thread, and the writer behind it.
    const QString path = dir.filePath("journal.sqlite");
    double hand_over_us = 0;
    double total_ms = 0;
    {
        journal::Writer writer(path, 365, {});
        clock.restart();
        qint64 handing = 0;
        for (int k = 0; k < transfers; ++k) {
            transfer_tally::begin(1, "M1", TransferDirection::Send, "program", file, TransferOrigin::Request);
            for (const QByteArray& l : lines)
                count_bytes(1, TransferDirection::Send, l.constData(), l.size());
            QElapsedTimer hand;
            hand.start();
            const auto rec = transfer_tally::end(1, transfer_tally::Outcome::Finished);
            writer.push(*rec);
            handing += hand.nsecsElapsed();
        }
        writer.flush();
        total_ms = double(clock.nsecsElapsed()) / 1e6;
        hand_over_us = double(handing) / transfers / 1e3;
    }
    journal::Store store(path);
    QString error;
    store.open(true, &error);
    const qsizetype rows = store.query({}, &error).size();

    std::printf("transfer journal (%d transfers of a %lld-byte, %lld-line program):\n", transfers,
                static_cast<long long>(program.size()), static_cast<long long>(lines.size()));
    std::printf("  serial thread per line written (bytes, hash, progress and journal line count): %.0f ns\n",
                per_line_ns);
    std::printf("  end of a transfer (tally end + hand-over to the writer): %.1f us\n", hand_over_us);
    std::printf("  writer thread per transfer (file SHA-256 + row, WAL): %.3f ms   (%lld rows stored)\n",
                total_ms / transfers, static_cast<long long>(rows));
    return rows == transfers ? 0 : 1;
}
