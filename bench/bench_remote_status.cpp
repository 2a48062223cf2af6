// The remote under load: 16 clients ask command=status over loopback as fast
// as they can (HTTP/1.1 keep-alive, one thread each) while two machines run
// Get request cycles on pseudo-terminals. Prints the requests per second, and
// the request-cycle latency (DC4 of a Get request to "Waiting For Remote
// Start") without and with the load; every program must arrive byte-exact.
//
//   bench_remote_status [CYCLES] [--clients N]   (default 100 cycles per phase, 16 clients)

#include "e2e/support_e2e.h"

// The helpers are compiled into this executable.
#include "e2e/support_e2e.cpp"
#include "support/pty_pair.cpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace tolvane::e2e;

namespace {

int free_port()
{
    // Listening on port 0 lets the kernel pick a free port. The probe is closed when it goes out
    // of scope, so the server can then bind that number. The result is 0 when listening fails.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// One keep-alive client: sends the request, reads the answer by its
// Content-Length, reconnects when the server closes. Counts good answers.
class StatusClient {
public:
    explicit StatusClient(int port) : port_(port) {}
    ~StatusClient() { disconnect(); }

    // At most two attempts are made. The first can fail because the server closed the kept-alive
    // connection, and the second then starts on a fresh connection. The result is false when
    // connecting fails, or when both attempts end without an answer.
    bool ask()
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (fd_ < 0 && !connect_once())
                return false;
            static const char request[] = "GET /?command=status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            // MSG_NOSIGNAL turns a write on a socket the server has closed into an error return
            // instead of SIGPIPE, so the retry path can handle it.
            if (::send(fd_, request, sizeof request - 1, MSG_NOSIGNAL) != ssize_t(sizeof request - 1)) {
                disconnect();
                continue;
            }
            std::string body;
            bool close = false;
            const int status = read_answer(&body, &close);
            if (status == 0) {
                disconnect();
                continue;
            }
            if (close)
                disconnect();
            // rfind from position 0 only matches at the start, so a good answer is a 200 whose
            // body begins with the section line.
            return status == 200 && body.rfind("[Tolvane]\r\n", 0) == 0;
        }
        return false;
    }

private:
    bool connect_once()
    {
        // A failed socket() leaves fd_ negative, and that case is caught by the same check as a
        // failed connect.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            disconnect();
            return false;
        }
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Bytes left over from the old connection belong to answers that will never complete, so
        // they are dropped.
        buffer_.clear();
        return true;
    }
    void disconnect()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    bool fill()
    {
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        // recv returns 0 when the peer closed the connection and a negative value on error; both
        // end the answer.
        if (n <= 0)
            return false;
        buffer_.append(chunk, size_t(n));
        return true;
    }
    // The status code (0 when the connection ended first).
    int read_answer(std::string* body, bool* close)
    {
        size_t head_end;
        while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos)
            if (!fill())
                return 0;
        const std::string head = buffer_.substr(0, head_end);
        size_t length = 0;
        // Header names are matched in a lower-case copy, so "Content-Length" and "content-length"
        // are both found. The 15 skipped characters are the length of "content-length:".
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        if (const size_t p = lower.find("content-length:"); p != std::string::npos)
            length = size_t(std::atol(lower.c_str() + p + 15));
        *close = lower.find("connection: close") != std::string::npos;
        // Without a Content-Length header the length stays 0, and the body is taken as empty.
        while (buffer_.size() < head_end + 4 + length)
            if (!fill())
                return 0;
        *body = buffer_.substr(head_end + 4, length);
        // Only this answer's bytes are removed, so bytes that already belong to the next answer
        // stay in the buffer.
        buffer_.erase(0, head_end + 4 + length);
        // In "HTTP/1.1 200 OK" the code starts at offset 9, after "HTTP/1.1 ". A head of 12
        // characters or fewer is too short to hold a code and gives 0.
        return head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
    }

    int port_;
    int fd_ = -1;
    std::string buffer_;
};

// ms holds the sorted latencies of the completed cycles, wrong counts the programs that did not
// match, and ok turns false when a cycle was abandoned.
struct Phase {
    std::vector<double> ms;
    int wrong = 0;
    bool ok = true;
};

// Request cycles alternating between the machines; the latency of each.
Phase run_cycles(Server& server, std::vector<Control*>& controls, int cycles,
                 const QByteArray& expected)
{
    Phase phase;
    const QByteArray request = crlf_lines({"%", "(G* O1234)", "%"}) + QByteArray(1, DC4);
    for (int k = 0; k < cycles; ++k) {
        // With two controls, even cycles use M1 and odd cycles use M2.
        const int m = k % int(controls.size());
        const QString name = QStringLiteral("M%1").arg(m + 1);
        const QString waiting = " " + name + ": Waiting For Remote Start";
        server.new_lines(0);
        controls[m]->punch_raw(request);
        // The clock starts once punch_raw has returned, so the latency runs from after the
        // request, with its DC4, has been written.
        QElapsedTimer clock;
        clock.start();
        bool seen = false;
        while (!seen && clock.elapsed() < 10000)
            for (const QString& line : server.new_lines(20))
                seen = seen || line.endsWith(waiting);
        if (!seen) {
            std::fprintf(stderr, "cycle %d on %s: no wait for the start signal\n", k, qPrintable(name));
            phase.ok = false;
            return phase;
        }
        phase.ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        controls[m]->start();
        // A program that differs is only counted; the cycle still goes on to the re-arm check.
        if (controls[m]->take_program(15000) != expected)
            ++phase.wrong;
        // Each cycle waits until the machine is armed again, so the next request on it is not
        // punched while it is still busy.
        if (!server.wait_status(name, "Waiting for Server Command")) {
            std::fprintf(stderr, "cycle %d on %s: not armed again\n", k, qPrintable(name));
            phase.ok = false;
            return phase;
        }
    }
    // Sorting lets at() read the percentiles by index.
    std::sort(phase.ms.begin(), phase.ms.end());
    return phase;
}

double at(const std::vector<double>& ms, double q)
{
    // The index is the fraction times the count, clamped to the last element. With 100 latencies,
    // q = 0.5 reads element 50 and q = 0.9 reads element 90.
    return ms.empty() ? 0 : ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int cycles = 100;
    int clients = 16;
    for (int k = 1; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--clients") && k + 1 < argc)
            clients = std::max(1, atoi(argv[++k]));
        else
            cycles = std::max(2, atoi(argv[k]));
    }

    Server server;
    Control c1, c2;
    std::vector<Control*> controls{&c1, &c2};
    const int port = free_port();
    QStringList program = {"%", "O1234 (REMOTE LOAD)"};
    for (int n = 1; n <= 50; ++n)
        program << QString("N%1 G1 X%2 Y%3 F500").arg(n * 10).arg(n * 1.5).arg(-n * 0.25);
    program << "M30" << "%";
    if (!server.start({{"M1", 1, c1.device(), {"CommDataBits=8", "CommParity=NONE"}},
                       {"M2", 2, c2.device(), {"CommDataBits=8", "CommParity=NONE"}}},
                      {"Remote=1", "IPAddress=127.0.0.1", QStringLiteral("IPPort=%1").arg(port), "TlsPort=0"})
        || !write_file(server.path("M1/read/O1234.nc"), crlf_lines(program))
        || !write_file(server.path("M2/read/O1234.nc"), crlf_lines(program))) {
        std::fprintf(stderr, "cannot start the server:\n%s\n", qPrintable(server.output()));
        return 1;
    }
    // The control is expected to receive the file's lines followed by a DC4.
    const QByteArray expected = crlf_lines(program) + QByteArray(1, DC4);

    // The quiet phase runs first, with no clients, to give the baseline latency.
    const Phase quiet = run_cycles(server, controls, cycles, expected);
    if (!quiet.ok)
        return 1;

    std::atomic<bool> stop{false};
    std::atomic<long> good{0}, bad{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < clients; ++k)
        threads.emplace_back([&] {
            StatusClient client(port);
            // Each thread has its own client and connection, and counts every answer as good or
            // bad until stop is set.
            while (!stop)
                (client.ask() ? good : bad)++;
        });
    QElapsedTimer clock;
    clock.start();
    const Phase loaded = run_cycles(server, controls, cycles, expected);
    // Only the loaded phase is timed, so requests per second covers the time the cycles ran under
    // load.
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    stop = true;
    for (std::thread& t : threads)
        t.join();
    server.stop();
    if (!loaded.ok)
        return 1;

    std::printf("remote status load: %d clients, command=status over loopback (keep-alive), "
                "real headless server, two machines in Get request cycles on pseudo-terminals\n",
                clients);
    std::printf("  %.0f requests/s (%ld answered in %.1f s, %ld failed)   (goal: >= 2000/s)\n",
                double(good) / seconds, long(good), seconds, long(bad));
    std::printf("  request latency without load: median %.2f ms   p90 %.2f ms   max %.2f ms\n",
                at(quiet.ms, 0.5), at(quiet.ms, 0.9), quiet.ms.empty() ? 0 : quiet.ms.back());
    std::printf("  request latency with load:    median %.2f ms   p90 %.2f ms   max %.2f ms\n",
                at(loaded.ms, 0.5), at(loaded.ms, 0.9), loaded.ms.empty() ? 0 : loaded.ms.back());
    std::printf("  added median latency: %.2f ms\n", at(loaded.ms, 0.5) - at(quiet.ms, 0.5));
    std::printf("  programs byte-exact: %d of %d without load, %d of %d with load\n",
                cycles - quiet.wrong, cycles, cycles - loaded.wrong, cycles);
    // The run passes only when every program arrived byte-exact in both phases and no status
    // request failed.
    return quiet.wrong == 0 && loaded.wrong == 0 && bad == 0 ? 0 : 1;
}
