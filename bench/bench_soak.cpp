// Soak: request cycles on eight machines at once against the real server,
// checking that no byte is lost or changed. Each machine's control runs on
// its own thread and alternates a Get request (the answer is compared byte
// for byte with the file) and a Save request followed by a program (the
// saved file is compared with what was punched). Half the machines use ISO
// code with even parity.
//
//   bench_soak [CYCLES_PER_MACHINE] [MACHINES]   (defaults 1000 and 8)

#include "e2e/support_e2e.h"

// The helpers are compiled into this executable.
#include "e2e/support_e2e.cpp"
#include "support/pty_pair.cpp"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

using namespace tolvane::e2e;

namespace {

// Status lines of one machine, handed from the main thread to its control.
class Mailbox {
public:
    // Notifies after the lock is released, so a woken waiter does not block on the mutex.
    void put(const QString& text)
    {
        {
            std::lock_guard lock(mutex_);
            texts_.push_back(text);
        }
        changed_.notify_all();
    }
    // Waits for `text`, dropping the lines before it.
    bool wait(const QString& text, int timeout_ms)
    {
        std::unique_lock lock(mutex_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            while (!texts_.empty()) {
                const QString t = texts_.front();
                texts_.pop_front();
                if (t == text)
                    return true;
            }
            // Lines that came in just as the deadline passed are still checked before giving up.
            if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && texts_.empty())
                return false;
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QString> texts_;
};

// Each Result is written only by its machine's thread and read by main after the join.
struct Result {
    int gets = 0, saves = 0, wrong = 0;
    QString failure;
};

// The program number is machine × 1000 + cycle % 1000; for example, machine 2, cycle 1005 gives
// O2005. Each line's comment is six symbols taken from the string starting at n % 10. Cycle 0 with
// 40 lines is the content main writes to the Get file.
QStringList machine_program(int machine, int cycle, int lines)
{
    QStringList p = {"%", QString("O%1 (SOAK M%2 CYCLE %3)").arg(machine * 1000 + cycle % 1000).arg(machine).arg(cycle)};
    for (int n = 1; n <= lines; ++n)
        p << QString("N%1 G1 X%2 Y%3 Z-%4 F%5 (%6)")
                 .arg(n * 5)
                 .arg(n * 1.125 + machine)
                 .arg(-n * 0.5 - cycle)
                 .arg(n % 7)
                 .arg(100 + n)
                 .arg(QString("#$&*+-./:;<=>?@[]^_").mid(n % 10, 6));
    p << "M30" << "%";
    return p;
}

void run_control(int m, Control& control, Mailbox& mail, const QString& read_file, const QString& save_dir,
                 int cycles, Result& result)
{
    // The Get answer is the file's CRLF lines followed by one DC4.
    const QByteArray get_answer = crlf_lines(machine_program(m, 0, 40)) + QByteArray(1, DC4);
    // The loop stops at the first failure; counts gathered so far are kept.
    for (int k = 0; k < cycles && result.failure.isEmpty(); ++k) {
        // Even cycles are Get and odd cycles are Save. Because cycles is at least 2, each machine
        // does at least one of each.
        if (k % 2 == 0) {
            // completeBaseName strips ".nc", so machine 1 requests "(G* O1000)".
            control.request(QString("(G* %1)").arg(QFileInfo(read_file).completeBaseName()));
            if (!mail.wait("Waiting For Remote Start", 20000)) {
                result.failure = QString("cycle %1: no wait for the start signal").arg(k);
                break;
            }
            // The start signal is sent only once the server reports that it is waiting for it.
            control.start();
            const QByteArray got = control.take_program(20000);
            ++result.gets;
            if (got != get_answer)
                ++result.wrong;
        } else {
            // Only odd k reach here, so each machine reuses five names (S1_1, S1_3, … S1_9) and
            // overwrites earlier saves. The check compares against this cycle's program.
            const QString name = QString("S%1_%2").arg(m).arg(k % 10);
            const QStringList program = machine_program(m, k, 25);
            control.request("(S* " + name + ")");
            if (!mail.wait("Waiting to Receive File", 20000)) {
                result.failure = QString("cycle %1: no wait for the file").arg(k);
                break;
            }
            control.punch(program);
            // The server being armed again means the reception has been saved, so the file can be
            // compared.
            if (!mail.wait("Waiting for Server Command", 20000)) {
                result.failure = QString("cycle %1: not armed after the save").arg(k);
                break;
            }
            ++result.saves;
            if (file_bytes(save_dir + name + ".nc") != crlf_lines(program))
                ++result.wrong;
            // This skips the wait below, which the Save branch has already done.
            continue;
        }
        if (!mail.wait("Waiting for Server Command", 20000))
            result.failure = QString("cycle %1: not armed after the send").arg(k);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int cycles = argc > 1 ? std::max(2, atoi(argv[1])) : 1000;
    // Machine counts are limited to 1–32.
    const int machines = argc > 2 ? std::clamp(atoi(argv[2]), 1, 32) : 8;

    Server server;
    std::vector<std::unique_ptr<Control>> controls;
    std::vector<Server::Machine> sections;
    for (int m = 0; m < machines; ++m) {
        // Odd indexes (M2, M4, …) use ISO with PunchType=3; the others use PunchType=1.
        const bool iso = m % 2 == 1;
        controls.push_back(std::make_unique<Control>(iso));
        sections.push_back({QString("M%1").arg(m + 1), m + 1, controls.back()->device(),
                            {"CommDataBits=8", "CommParity=NONE", iso ? "PunchType=3" : "PunchType=1",
                             "MaxLog=20"}});
    }
    if (!server.start(sections)) {
        std::fprintf(stderr, "cannot start the server:\n%s\n", qPrintable(server.output()));
        return 1;
    }
    // Both vectors are sized before the threads start, because the threads hold references into
    // them.
    std::vector<Mailbox> mail(static_cast<size_t>(machines));
    std::vector<Result> results(static_cast<size_t>(machines));
    std::vector<std::thread> threads;
    // Each thread decrements this when it finishes; the dispatch loop ends at zero or when the
    // server exits.
    std::atomic<int> running{machines};
    QElapsedTimer clock;
    clock.start();
    for (int m = 0; m < machines; ++m) {
        const QString dir = server.path(sections[size_t(m)].name);
        const QString read = dir + QString("/read/O%1.nc").arg((m + 1) * 1000);
        write_file(read, crlf_lines(machine_program(m + 1, 0, 40)));
        // Capturing by reference is valid because main joins every thread before these locals go
        // away.
        threads.emplace_back([&, m, dir, read] {
            run_control(m + 1, *controls[size_t(m)], mail[size_t(m)], read, dir + "/save/", cycles,
                        results[size_t(m)]);
            --running;
        });
    }
    // The main thread hands the server's status lines to the controls.
    while (running > 0 && server.running())
        for (const QString& line : server.new_lines(50)) {
            // The machine name is the word between the first blank and the first ": ". For
            // example, "x M3: Waiting to Receive File" sends "Waiting to Receive File" to M3's
            // mailbox.
            const qsizetype colon = line.indexOf(": ");
            const qsizetype blank = line.indexOf(' ');
            if (colon < 0 || blank < 0 || blank > colon)
                continue;
            const QString who = line.mid(blank + 1, colon - blank - 1);
            if (who.startsWith('M')) {
                // toInt returns 0 for a non-number, which the range check drops.
                const int m = who.mid(1).toInt();
                if (m >= 1 && m <= machines)
                    mail[size_t(m - 1)].put(line.mid(colon + 2));
            }
        }
    for (std::thread& t : threads)
        t.join();
    const double seconds = double(clock.elapsed()) / 1000.0;
    server.stop();

    int gets = 0, saves = 0, wrong = 0, failed = 0;
    for (int m = 0; m < machines; ++m) {
        const Result& r = results[size_t(m)];
        gets += r.gets;
        saves += r.saves;
        wrong += r.wrong;
        if (!r.failure.isEmpty()) {
            ++failed;
            std::fprintf(stderr, "M%d: %s\n", m + 1, qPrintable(r.failure));
        }
    }
    std::printf("soak: %d machines x %d request cycles at once (%d Get, %d Save) in %.1f s\n",
                machines, cycles, gets, saves, seconds);
    std::printf("  %.1f cycles/s in all; programs lost or changed: %d; machines that stopped: %d\n",
                double(gets + saves) / seconds, wrong, failed);
    // Exits 0 only when no program was lost or changed and no machine stopped early.
    return wrong == 0 && failed == 0 ? 0 : 1;
}
