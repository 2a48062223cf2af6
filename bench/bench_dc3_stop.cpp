// How promptly the wire stops on DC3, and how the end of a send reaches the
// control, through the UART-like test line at 9600 and 115200 baud (or the
// speeds named). The real server runs headless with one machine in auto
// serve; the benchmark plays the control on the pseudo-terminal's master.
//
// Characters after DC3: during the answer to a Get request for a long
// program, the control sends DC3 after a random 10 to 60 characters, counts
// what still arrives until the line has been quiet for 50 ms, and sends DC1;
// STOPS times per speed (a new request when the program ends).
//
// End of the program: ENDS Get requests for a 50-line program; the time from
// the last program byte to the DC4 as they arrive at the control, and how
// many answers lost their end.
//
//   bench_dc3_stop [--stops N] [--ends N] [BAUD...]   (1000, 20, 9600 115200)

#include "e2e/support_e2e.h"
#include "uart_line_option.h"

// The helpers are compiled into this executable.
#include "e2e/support_e2e.cpp"
#include "support/pty_pair.cpp"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace tolvane::e2e;
using tolvane::test::PtyPair;
using Clock = std::chrono::steady_clock;

namespace {

// The control's side of the line: bytes with the time they arrived.
class Far {
public:
    explicit Far(PtyPair& pty) : pty_(pty) {}

    // Reads what arrives within `wait_ms`; false when nothing came.
    bool take(int wait_ms)
    {
        pollfd p {pty_.master_fd(), POLLIN, 0};
        if (::poll(&p, 1, wait_ms) <= 0 || !(p.revents & POLLIN))
            return false;
        char buf[4096];
        const ssize_t n = ::read(pty_.master_fd(), buf, sizeof buf);
        if (n <= 0)
            return false;
        const auto now = Clock::now();
        bytes.append(buf, int(n));
        times.insert(times.end(), size_t(n), now);
        return true;
    }
    // Reads until `quiet_ms` pass without a byte.
    void take_until_quiet(int quiet_ms)
    {
        while (take(quiet_ms)) {
        }
    }
    void send(char c) { pty_.write(QByteArray(1, c)); }
    // Bytes that have arrived and wait to be read.
    int pending() const
    {
        int n = 0;
        return ::ioctl(pty_.master_fd(), FIONREAD, &n) == 0 ? n : 0;
    }
    void clear()
    {
        bytes.clear();
        times.clear();
    }

    QByteArray bytes;
    std::vector<Clock::time_point> times;

private:
    PtyPair& pty_;
};

double ms_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

template <typename T>
T quantile(std::vector<T> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

QStringList program_of(int lines, const QString& name)
{
    QStringList program = {"%", "O1234 (" + name + ")"};
    for (int n = 1; n <= lines; ++n)
        program << QString("N%1 G1 X%2 Y%3 F500").arg(n * 10).arg(n * 1.5).arg(-n * 0.25);
    program << "M30" << "%";
    return program;
}

const QByteArray kRequestLong = crlf_lines({"%", "(G* LONG)", "%"}) + QByteArray(1, DC4);
const QByteArray kRequestShort = crlf_lines({"%", "(G* SHORT)", "%"}) + QByteArray(1, DC4);

bool request(Server& server, PtyPair& pty, const QByteArray& req)
{
    pty.write(req);
    if (!server.wait_status("M1", "Waiting For Remote Start")) {
        std::fprintf(stderr, "no wait for the start signal\n%s\n", qPrintable(server.output()));
        return false;
    }
    return true;
}

int run(int baud, int stops, int ends)
{
    bench_line::use_uart_line(baud);
    Server server;
    PtyPair pty;
    if (!server.start({{"M1", 1, pty.slave_path(), {"CommDataBits=8", "CommParity=NONE"}}})
        || !write_file(server.path("M1/read/LONG.nc"), crlf_lines(program_of(6000, "LONG")))
        || !write_file(server.path("M1/read/SHORT.nc"), crlf_lines(program_of(50, "SHORT")))) {
        std::fprintf(stderr, "cannot start the server:\n%s\n", qPrintable(server.output()));
        return 1;
    }
    Far far(pty);
    QRandomGenerator random(1234);

    // Characters after DC3.
    std::vector<int> after;
    int disturbed = 0;
    while (int(after.size()) < stops) {
        if (!request(server, pty, kRequestLong))
            return 1;
        far.clear();
        far.send(DC1);
        bool ended = false;
        while (!ended && int(after.size()) < stops) {
            const int gap = random.bounded(10, 61);
            const qsizetype from = far.bytes.size();
            while (far.bytes.size() < from + gap && !far.bytes.contains(DC4))
                if (!far.take(2000))
                    break;
            ended = far.bytes.contains(DC4) || far.bytes.size() < from + gap;
            if (ended)
                break;
            // What is already here came before the DC3. Bytes that arrive
            // while the DC3 is being written cannot be placed: a sample where
            // more than one did (this process was held up there) is left out.
            far.take(0);
            const qsizetype at_stop = far.bytes.size();
            const int before = far.pending();
            far.send(DC3);
            const int meanwhile = far.pending() - before;
            far.take_until_quiet(50);
            if (meanwhile > 1)
                ++disturbed;
            else
                after.push_back(int(far.bytes.size() - at_stop) - before);
            ended = far.bytes.contains(DC4);
            far.send(DC1);
        }
        if (!ended) {
            // Enough stops: the rest of the program goes.
            while (!far.bytes.contains(DC4) && far.take(2000)) {
            }
        }
        if (!server.wait_status("M1", "Waiting for Server Command")) {
            std::fprintf(stderr, "not armed again\n");
            return 1;
        }
    }

    // The end of a program.
    const QByteArray expected = crlf_lines(program_of(50, "SHORT")) + QByteArray(1, DC4);
    std::vector<double> end_gap;
    int lost_end = 0;
    qsizetype most_lost = 0;
    for (int k = 0; k < ends; ++k) {
        if (!request(server, pty, kRequestShort))
            return 1;
        far.clear();
        far.send(DC1);
        while (!far.bytes.contains(DC4) && far.take(1000)) {
        }
        const qsizetype dc4 = far.bytes.indexOf(DC4);
        if (far.bytes != expected) {
            ++lost_end;
            most_lost = std::max(most_lost, expected.size() - (dc4 >= 0 ? dc4 + 1 : far.bytes.size()));
        }
        if (dc4 > 0)
            end_gap.push_back(ms_between(far.times[size_t(dc4 - 1)], far.times[size_t(dc4)]));
        if (!server.wait_status("M1", "Waiting for Server Command")) {
            std::fprintf(stderr, "not armed again\n");
            return 1;
        }
    }
    server.stop();

    std::printf("%s:\n", bench_line::line_name(baud).constData());
    std::printf("  characters after DC3 (%zu DC3s): max %d   p99 %d   median %d   (goal: max <= 10)\n",
                after.size(), *std::max_element(after.begin(), after.end()),
                quantile(after, 0.99), quantile(after, 0.5));
    std::printf("  DC3s left out because the benchmark was held up while writing them: %d\n", disturbed);
    if (end_gap.empty())
        std::printf("  last program byte to DC4: no DC4 arrived in %d answers\n", ends);
    else
        std::printf("  last program byte to DC4 (%zu answers with a DC4): median %.2f ms   max %.2f ms\n",
                    end_gap.size(), quantile(end_gap, 0.5), *std::max_element(end_gap.begin(), end_gap.end()));
    std::printf("  answers that lost their end: %d of %d (at most %lld of %lld bytes)\n", lost_end, ends,
                static_cast<long long>(most_lost), static_cast<long long>(expected.size()));
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int stops = 1000;
    int ends = 20;
    std::vector<int> bauds;
    for (int k = 1; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--stops") && k + 1 < argc)
            stops = std::max(1, atoi(argv[++k]));
        else if (!std::strcmp(argv[k], "--ends") && k + 1 < argc)
            ends = std::max(1, atoi(argv[++k]));
        else
            bauds.push_back(atoi(argv[k]));
    }
    if (bauds.empty())
        bauds = {9600, 115200};
    int rc = 0;
    for (int baud : bauds)
        rc |= run(baud, stops, ends);
    return rc;
}
