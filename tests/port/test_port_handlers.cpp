// A closing machine's teardown and its port's running event handlers: the
// teardown can wait for a handler that is itself waiting for the main thread,
// because the handler's hand-overs give up once its machine is closing.

#include "port/port_handlers.h"
#include "core/main_thread.h"

#include <QtTest>
#include <atomic>
#include <thread>

using namespace tolvane;

class TestPortHandlers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        set_machine_closing(3, false);
        QCoreApplication::processEvents();
    }

    void teardown_waits_for_a_handler_blocked_on_the_main_thread_data()
    {
        QTest::addColumn<int>("named");  // the machine the handler's hand-over names
        QTest::newRow("its own machine") << 3;
        QTest::newRow("no machine (a message)") << -1;
    }
    void teardown_waits_for_a_handler_blocked_on_the_main_thread()
    {
        QFETCH(int, named);
        std::atomic<bool> waiting{false};
        std::atomic<bool> ran{false};
        std::atomic<int> handed_over{-1};
        std::thread handler([&] {
            PortHandlerScope running(3);
            waiting = true;
            handed_over = run_on_main_blocking(named, [&] { ran = true; }) ? 1 : 0;
        });
        // The main thread serves no events meanwhile, as during a teardown.
        while (!waiting)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool still_running = !wait_port_handlers(3, 50);  // in its hand-over
        set_machine_closing(3, true);
        const bool finished = wait_port_handlers(3, 5000);
        if (!finished)
            QCoreApplication::processEvents();  // serves the hand-over, so the join ends
        handler.join();
        QVERIFY(still_running);
        QVERIFY(finished);
        QCOMPARE(handed_over.load(), 0);
        QVERIFY(!ran);
        QCOMPARE(thread_machine(), -1);
    }

    void other_machines_hand_over_as_usual()
    {
        std::atomic<int> handed_over{-1};
        std::thread handler([&] {
            PortHandlerScope running(4);
            handed_over = run_on_main_blocking(-1, [] {}) ? 1 : 0;
        });
        set_machine_closing(3, true);  // another machine closes
        QTRY_COMPARE_WITH_TIMEOUT(handed_over.load(), 1, 5000);
        handler.join();
        QVERIFY(wait_port_handlers(4, 0));
    }
};

QTEST_GUILESS_MAIN(TestPortHandlers)
#include "test_port_handlers.moc"
