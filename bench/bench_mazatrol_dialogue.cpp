// The Mazatrol dialogue's timing, measured from the control's side of a
// pseudo-terminal against the whole headless system: a 200-block program
// received and sent back. Prints, for the 200 ms answer pauses and the
// 1100 ms gap before the last acknowledgement, how far each pause came out
// from its value (the time from the control's last byte to the end of the
// answer, minus the pause), and the server's own work per block without the
// pauses (checking, converting and writing a received block; reading and
// checking a block to send).

#include "actions/install_engines.h"
#include "actions/receive_action.h"
#include "actions/send_action.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/startup.h"
#include "headless/headless_app_view.h"
#include "mazatrol/mazatrol_file.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tolvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBlocks = 200;

QByteArray wire_block(const QByteArray& data)
{
    return '\x02' + data + '\x03' + mazatrol::block_checksum(data) + '\x04';
}

QByteArray program()
{
    QByteArray file = wire_block(QByteArray("3121").leftJustified(128, '0'));
    for (int k = 1; k < kBlocks; ++k)
        file += wire_block(("100" + QByteArray::number(k).rightJustified(6, '0')).leftJustified(128, 'A'));
    return file;
}

class BenchView : public HeadlessAppView {
public:
    QString save_file(const QString&, const QString&, const QString&, bool, const QString&) override
    {
        return save_answer;
    }
    QStringList selected_files() const override { return {selected}; }
    QString save_answer;
    QString selected;
};

// The control on the master side of the pseudo-terminal.
class Control {
public:
    Control()
    {
        fd_ = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(fd_);
        unlockpt(fd_);
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        tcsetattr(fd_, TCSANOW, &t);
        path = QString::fromLocal8Bit(ptsname(fd_));
    }
    ~Control() { ::close(fd_); }

    // Sends a text and returns the answer (up to its EOT) and how long after
    // the last byte went out it was complete, in ms; empty after 3 s.
    QByteArray ask(const QByteArray& text, double* ms)
    {
        write_all(text);
        return answer(ms);
    }
    QByteArray answer(double* ms)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        for (;;) {
            const qsizetype eot = pending_.indexOf('\x04');
            if (eot >= 0) {
                *ms = std::chrono::duration<double, std::milli>(Clock::now() - sent_).count();
                const QByteArray a = pending_.left(eot + 1);
                pending_.remove(0, eot + 1);
                return a;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return {};
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(left)) > 0) {
                char buf[4096];
                const ssize_t n = ::read(fd_, buf, sizeof buf);
                if (n > 0)
                    pending_.append(buf, n);
            }
        }
    }
    void write_all(const QByteArray& text)
    {
        qsizetype done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd_, text.constData() + done, size_t(text.size() - done));
            if (n > 0)
                done += n;
        }
        sent_ = Clock::now();
    }
    QString path;

private:
    int fd_ = -1;
    QByteArray pending_;
    Clock::time_point sent_;
};

struct Figures {
    std::vector<double> deviation;  // ms, answer pauses
    std::vector<double> gap;        // ms, the closing gap
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p / 100.0 * double(v.size())))];
}

void print(const char* what, const std::vector<double>& v)
{
    std::vector<double> a;
    for (double x : v)
        a.push_back(std::abs(x));
    std::printf("%-34s n=%3zu  median %6.2f ms  p99 %6.2f ms  max %6.2f ms\n", what, v.size(), percentile(v, 50),
                percentile(a, 99), *std::max_element(a.begin(), a.end()));
}

bool dialogue(Control& control, const QByteArray& file, bool receive, Figures* f)
{
    const QByteArray p08("p08\x04", 4);
    double ms = 0;
    if (control.ask("pA\x04", &ms) != p08)
        return false;
    f->deviation.push_back(ms - 200);
    if (receive) {
        for (qsizetype pos = 0; pos < file.size(); pos += 133) {
            if (control.ask(file.mid(pos, 133), &ms) != p08)
                return false;
            f->deviation.push_back(ms - 200);
        }
        if (control.ask("pA\x04", &ms) != p08)
            return false;
        f->deviation.push_back(ms - 200);
        const auto first = Clock::now();
        if (control.answer(&ms) != p08)
            return false;
        f->gap.push_back(std::chrono::duration<double, std::milli>(Clock::now() - first).count() - 1100);
        return true;
    }
    for (int k = 0; k < kBlocks; ++k) {
        const QByteArray block = control.ask("p4\x04", &ms);
        if (block != "p08" + file.mid(k * 133, 133))
            return false;
        f->deviation.push_back(ms - 200);
    }
    return control.ask("p4\x04", &ms).isEmpty();  // the end: no answer
}

// The server's own work per block: what a reception does with a data block
// (check, convert, append to the file) and what a send does (read the next
// block), without the pauses and the line.
void work_per_block(const QByteArray& file, const QString& folder)
{
    std::vector<double> rx, tx;
    for (int round = 0; round < 20; ++round) {
        QFile out(folder + "/work.maz");
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (qsizetype pos = 0; pos < file.size(); pos += 133) {
            const auto t0 = Clock::now();
            QByteArray block = QString::fromLatin1(file.mid(pos, 133)).toLatin1();
            const qsizetype stx = block.lastIndexOf('\x02');
            block.remove(0, stx);
            if (!mazatrol::check_wire_block(block, false).isEmpty())
                std::abort();
            out.write(round % 2 ? mazatrol::camware_record_from_block(block) : block);
            rx.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        out.close();
        const auto t0 = Clock::now();
        if (!mazatrol::check_program_file(file, mazatrol::Layout::Cnclink).isEmpty())
            std::abort();
        mazatrol::BlockSource source(file, mazatrol::Layout::Cnclink);
        QByteArray block;
        const double check_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        while (true) {
            const auto t1 = Clock::now();
            if (!source.next(&block))
                break;
            const QString text = QString::fromLatin1("p08" + block);
            tx.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t1).count() + check_us / kBlocks);
            (void)text;
        }
    }
    std::printf("server work per received block      median %6.1f us  p99 %6.1f us\n", percentile(rx, 50),
                percentile(rx, 99));
    std::printf("server work per sent block          median %6.1f us  p99 %6.1f us\n", percentile(tx, 50),
                percentile(tx, 99));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QTemporaryDir dir;
    Control control;
    const QByteArray file = program();
    {
        QFile ini(dir.path() + "/dnc.ini");
        ini.open(QIODevice::WriteOnly);
        ini.write("[Tolvane]\r\nComPort1=" + control.path.toUtf8()
                  + "\r\n[Lathe]\r\nCommPort=1\r\nFileType=2\r\nCommBaudRate=115200\r\nCommDataBits=8\r\n"
                    "CommParity=N\r\nCommStopBits=1\r\n");
        QFile src(dir.path() + "/SRC.maz");
        src.open(QIODevice::WriteOnly);
        src.write(file);
    }
    BenchView view;
    view.save_answer = dir.path() + "/IN.maz";
    view.selected = dir.path() + "/SRC.maz";
    install_engines();
    StartOptions options;
    options.data_dir = dir.path();
    if (!start_system(&view, options)) {
        std::fprintf(stderr, "the system did not start\n");
        return 1;
    }
    QThread::msleep(300);
    QCoreApplication::processEvents();

    Figures rx, tx;
    std::atomic<int> step{0};  // 1: reception armed, 2: reception done, 3: send armed, 4: done
    bool ok = true;
    std::thread player([&] {
        while (step != 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ok = dialogue(control, file, true, &rx);
        step = 2;
        while (ok && step != 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ok = ok && dialogue(control, file, false, &tx);
        step = 4;
    });
    ReceiveButtonClick(0);
    step = 1;
    while (step != 2)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (ok) {
        QThread::msleep(200);
        QCoreApplication::processEvents();
        SendButtonClick(0);
        // The Send sets the port up again after a short pause; the control
        // starts once the send waits for it.
        while (!machine_record(0).punching)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        step = 3;
    }
    while (step != 4)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    player.join();
    QFile in(dir.path() + "/IN.maz");
    in.open(QIODevice::ReadOnly);
    const bool same = in.readAll() == file;
    std::printf("Mazatrol dialogue, %d blocks over a pseudo-terminal (%s, received file %s)\n", kBlocks,
                ok ? "completed" : "FAILED", same ? "byte-exact" : "DIFFERENT");
    print("reception: 200 ms answer pauses", rx.deviation);
    print("reception: 1100 ms closing gap", rx.gap);
    print("send: 200 ms answer pauses", tx.deviation);
    work_per_block(file, dir.path());
    close_system(start_layout());
    destroy_machine_table();
    return ok && same ? 0 : 1;
}
