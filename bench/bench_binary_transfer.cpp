// Binary transfers of a large file over a pseudo-terminal, both ways, with
// the headless system on one end: throughput and CPU time of the send (on
// the machine's send worker, through the shallow output queue) and of the
// reception (on the port's event thread, into the temporary file).
//
//   bench_binary_transfer [megabytes]     (default 8)

#include "actions/binary_actions.h"
#include "actions/receive_action.h"
#include "actions/send_action.h"
#include "comm/binary_receive.h"
#include "core/machine_table.h"
#include "port/serial_port.h"
#include "support/headless_system.h"
#include "support/pty_pair.h"

// The test support sources, built into this benchmark.
#include "support/headless_system.cpp"
#include "support/pty_pair.cpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Process CPU time, summed over all threads: the reader and writer threads, the port's event
// thread and the send worker all count.
double cpu_seconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void report(const char* what, qint64 bytes, qint64 elapsed_ms, double cpu, bool exact)
{
    // Clamped to at least 1 ms so the rate never divides by zero; an elapsed 0 ms is reported as
    // 0.001 s.
    const double seconds = std::max<qint64>(elapsed_ms, 1) / 1000.0;
    std::printf("%-10s %9lld bytes in %7.3f s: %8.2f MB/s, CPU %.3f s (%.1f%% of the time), %s\n", what,
                static_cast<long long>(bytes), seconds, double(bytes) / 1e6 / seconds, cpu,
                100.0 * cpu / seconds, exact ? "byte-exact" : "NOT byte-exact");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Fractions are accepted: "0.5" gives 524288 bytes.
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 8.0;
    QByteArray data(qsizetype(megabytes * 1024 * 1024), 0);
    // A fixed seed gives the same random bytes on every run.
    QRandomGenerator random(42);
    for (char& c : data)
        c = char(random.bounded(256));

    HeadlessSystem sys;
    PtyPair pty;
    if (!sys.ok() || !pty.ok()) {
        std::fprintf(stderr, "bench_binary_transfer: no temporary folder or pseudo-terminal\n");
        return 1;
    }
    // The Mill machine's port 1 is the pseudo-terminal's slave; the benchmark reads and writes the
    // master end as the control.
    sys.write_ini({{"MultiServer", "1"}, {"ComPort1", pty.slave_path()}, {"SaveLastMachine", "0"}},
                  {{"Mill",
                    {{"CommPort", "1"}, {"CommBaudRate", "115200"}, {"FileType", "1"},
                     {"PunchType", "1"}, {"AutoServe", "0"}, {"AutoReceiveSeconds", "2"},
                     {"DefaultSaveDir", sys.data_dir()}, {"DefaultDir", sys.data_dir()}}}});
    // Machine 0's port must be open before either transfer, or the benchmark exits with 1.
    if (!sys.start() || !machine(0).port || !machine(0).port->is_open()) {
        std::fprintf(stderr, "bench_binary_transfer: the system or its port did not start\n");
        return 1;
    }
    RecordingMachineView* view = sys.view(0);
    std::printf("binary transfer of %.1f MiB of random bytes over a bare pseudo-terminal\n", megabytes);

    // Send: the file selected in the file list goes to the control's end.
    const QString source = sys.path("source.bin");
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            return 1;
    }
    // The headless view answers the file selection with the source path, so binary_send takes it
    // without a dialog.
    sys.app_view().selected_files_answer = {source};
    QByteArray got;
    std::atomic<bool> reading{true};
    QElapsedTimer clock;
    // The reader drains the master while the send runs, so the bytes keep flowing; it stops once
    // every byte has arrived or reading is cleared.
    std::thread reader([&] {
        while (reading && got.size() < data.size())
            got += pty.read_available(20, 200);
    });
    double cpu0 = cpu_seconds();
    clock.start();
    binary_send(0);
    // The main thread runs the event loop so the send path's queued events are handled; 600000 ms
    // caps the wait at ten minutes.
    while (got.size() < data.size() && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    qint64 elapsed = clock.elapsed();
    double cpu = cpu_seconds() - cpu0;
    reading = false;
    reader.join();
    // Reports the bytes that actually arrived; byte-exact needs equal length and content.
    report("send", got.size(), elapsed, cpu, got == data);
    // Waits until the machine leaves its binary mode, so the reception starts on a machine that is
    // no longer sending.
    while (machine_record(0).is_doing_binary && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);

    // Reception: the control's bytes go into the file the dialog names.
    const QString target = sys.path("received.bin");
    sys.app_view().save_file_answer = target;
    ReceiveButtonClick(0);
    // Lets the click's queued work run before timing starts, so the reception is armed when the
    // writer begins.
    for (int k = 0; k < 20; ++k)
        QCoreApplication::processEvents();
    cpu0 = cpu_seconds();
    clock.restart();
    std::thread writer([&] { pty.write(data, 600000); });
    // Timing ends when the reception count reaches the data size, before the file is finished.
    while (binary_reception_count(0) < data.size() && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    elapsed = clock.elapsed();
    cpu = cpu_seconds() - cpu0;
    writer.join();
    const QString finished = QStringLiteral("Binary-Finished Receiving %1 Bytes").arg(data.size());
    // For 8 MiB the status is "Binary-Finished Receiving 8388608 Bytes"; waiting for it lets the
    // file be complete before it is read back.
    while (!view->statuses.contains(finished) && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QFile in(target);
    // A file that cannot be opened counts as not byte-exact.
    const bool exact = in.open(QIODevice::ReadOnly) && in.readAll() == data;
    report("reception", data.size(), elapsed, cpu, exact);
    return 0;
}
