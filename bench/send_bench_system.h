#pragma once
// The send benchmarks' system: one machine in a headless machine table on a
// pseudo-terminal, with a reader thread playing the control on the master
// side. Header-only: every benchmark is its own executable.

#include "actions/install_engines.h"
#include "port/posix_serial_port.h"
#include "comm/receive_engine.h"
#include "comm/send_engine.h"
#include "comm/send_start.h"
#include "comm/send_worker.h"
#include "core/app_state.h"
#include "core/engine_hooks.h"
#include "core/machine_table.h"
#include "headless/headless_app_view.h"
#include "headless/headless_machine_view.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace send_bench {

using namespace tolvane;

inline double cpu_seconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

inline double monotonic_seconds() { return cpu_seconds(CLOCK_MONOTONIC); }

// Peak resident memory of the process, in MB.
inline double peak_rss_mb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

inline double current_rss_mb()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The control's side of the line: reads everything the server sends and
// notes when each byte arrived (optionally) and when `expected` bytes are in.
class Control {
public:
    Control()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            std::perror("pty");
            std::exit(1);
        }
        termios t{};
        tcgetattr(master_, &t);
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
        slave_ = QString::fromLocal8Bit(ptsname(master_));
    }
    ~Control()
    {
        stop_ = true;
        if (reader_.joinable())
            reader_.join();
        ::close(master_);
    }
    QString slave_path() const { return slave_; }

    // Starts reading until `expected` bytes have arrived; with `stamps` the
    // arrival time of every byte is kept.
    void start_reading(long long expected, bool stamps)
    {
        expected_ = expected;
        stamps_on_ = stamps;
        reader_ = std::thread([this] { read_loop(); });
    }
    bool done() const { return done_.load(); }
    long long received() const { return received_.load(); }
    double first_byte_time() const { return first_; }
    double last_byte_time() const { return last_; }
    double reader_cpu() const { return reader_cpu_; }
    const std::vector<double>& stamps() const { return stamps_; }
    // The last bytes read (the end of the stream).
    const std::vector<unsigned char>& tail() const { return tail_; }

private:
    void read_loop()
    {
        // The control notes arrival times: it must not wait behind other work.
        sched_param fifo{};
        fifo.sched_priority = sched_get_priority_min(SCHED_FIFO) + 1;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo);
        std::vector<unsigned char> buf(1 << 16);
        while (!stop_ && received_ < expected_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                continue;
            const ssize_t n = ::read(master_, buf.data(), buf.size());
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EINTR || errno == EIO))
                    continue;
                break;
            }
            const double now = monotonic_seconds();
            if (received_ == 0)
                first_ = now;
            last_ = now;
            if (stamps_on_)
                for (ssize_t k = 0; k < n; ++k)
                    stamps_.push_back(now);
            tail_.insert(tail_.end(), buf.begin(), buf.begin() + n);
            if (tail_.size() > 4096)
                tail_.erase(tail_.begin(), tail_.end() - 4096);
            received_ += n;
        }
        reader_cpu_ = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        done_ = true;
    }

    int master_ = -1;
    QString slave_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::atomic<long long> received_{0};
    long long expected_ = 0;
    bool stamps_on_ = false;
    double first_ = 0;
    double last_ = 0;
    double reader_cpu_ = 0;
    std::vector<double> stamps_;
    std::vector<unsigned char> tail_;
};

// One machine (index 0) on the control's pseudo-terminal.
class System {
public:
    explicit System(const QString& slave_path)
    {
        install_engines();
        AppState& a = app();
        a.view = &view_;
        a.user_data_path = dir_.path() + QLatin1Char('/');
        a.multi_machine = false;
        a.machine_count = 1;
        a.machine_names = {QStringLiteral("Bench")};
        a.selected_machine = 0;
        a.settings_dialog_ready = true;
        create_all_machines();
        reset_all_run_states();
        MachineSettingsRecord& r = machine_record(0);
        r.punch_format = PunchAscii;
        r.EOB_type = 0;
        r.comm_handshake = HandshakeXonXoff;
        r.send_char_or_line = 0;
        auto port = std::make_shared<PosixSerialPort>();
        SerialSettings s = port->settings();
        s.device_name = slave_path;
        s.baud_rate = 115200;
        port->set_settings(s);
        port->set_tag(0);
        SerialPortEvents events;
        SerialPort* p = port.get();
        events.received = [p](const QByteArray& bytes) { ComPortRxChar(*p, bytes); };
        port->set_events(events);
        if (!port->open()) {
            std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(slave_path),
                         qPrintable(port->last_error()));
            std::exit(1);
        }
        machine(0).port = port;
    }
    ~System()
    {
        destroy_machine_table();
        app().view = nullptr;
    }
    MachineSettingsRecord& rec() { return machine_record(0); }
    HeadlessMachineView& view() { return *static_cast<HeadlessMachineView*>(machine_view(0)); }
    QString dir() const { return dir_.path() + QLatin1Char('/'); }

    // Starts the prepared send as the port set-up does (no start signal).
    void start_send()
    {
        rec().send_button_flag = true;
        start_send_after_port_setup(0);
    }

    // Runs the event loop until `done` holds or the timeout passes.
    // The loop sleeps between checks, so waiting costs no CPU.
    template <typename Done>
    bool run_until(Done done, int timeout_s)
    {
        QElapsedTimer t;
        t.start();
        QEventLoop loop;
        QTimer check;
        bool ok = true;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
            else if (t.elapsed() > timeout_s * 1000LL) {
                ok = false;
                loop.quit();
            }
        });
        check.start(10);
        if (!done())
            loop.exec();
        return ok;
    }
    bool finished()
    {
        QCoreApplication::processEvents();
        return view().status().startsWith(QLatin1String("Finished Sending"))
               && send_worker(0)->idle();
    }

private:
    QTemporaryDir dir_;
    HeadlessAppView view_;
};

}  // namespace send_bench
