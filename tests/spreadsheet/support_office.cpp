/*
 * Runs a headless office process for the tests and talks to it over a UNO bridge on a named pipe.
 * start launches soffice in a process group of its own with a throwaway profile, then retries the
 * connection until the office answers and keeps the bridge and desktop in a Link. The other
 * methods go through that Link, so they need a successful start first. pause sends signals to the
 * whole group. stop resumes the group, asks the desktop to terminate, drops the Link and kills the
 * group if the process does not end.
 */
#include "support_office.h"

#include "spreadsheet/office_runtime.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XFramesSupplier.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>
#include <signal.h>
#include <unistd.h>

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

using tolvane::from_office;
using tolvane::to_office;

// Holds the bridge to the office and the office's desktop. link_ gets one only after both are set
// up.
struct TestOffice::Link {
    Reference<css::bridge::XBridge> bridge;
    Reference<css::frame::XDesktop2> desktop;

    // The desktop reference is released first, because it is a proxy over the bridge. Disposing
    // the bridge then closes the connection, and an error while doing so is swallowed because the
    // Link is going away anyway.
    ~Link()
    {
        desktop.clear();
        if (Reference<css::lang::XComponent> c{bridge, UNO_QUERY}; c.is()) {
            try {
                c->dispose();
            } catch (const css::uno::Exception&) {
            }
        }
    }

    // Rows and columns come in 1-based and the API takes column then row 0-based, so (row 2,
    // column 1) becomes getCellByPosition(0, 1). The sheet is always the active sheet of the
    // desktop's current document.
    Reference<css::table::XCell> cell(int row, int column)
    {
        Reference<css::frame::XModel> model{desktop->getCurrentComponent(), UNO_QUERY};
        Reference<css::sheet::XSpreadsheetView> view{model->getCurrentController(), UNO_QUERY};
        return view->getActiveSheet()->getCellByPosition(column - 1, row - 1);
    }
};

TestOffice::TestOffice() = default;

TestOffice::~TestOffice()
{
    stop();
}

QString TestOffice::program()
{
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

bool TestOffice::start(const QString& pipe, QString* error)
{
    pipe_ = pipe;
    process_.setProgram(program());
    // The profile lives in the QTemporaryDir, so every run starts with a fresh user profile that
    // goes away with the object. The accept string makes the office listen on the test's own pipe.
    process_.setArguments({QStringLiteral("--headless"), QStringLiteral("--invisible"), QStringLiteral("--norestore"),
                           QStringLiteral("--nologo"), QStringLiteral("--calc"),
                           QStringLiteral("--accept=pipe,name=%1;urp;").arg(pipe),
                           QStringLiteral("-env:UserInstallation=file://%1/profile").arg(profile_.path())});
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A group of its own: the launcher starts the office as a child, and
    // pause and kill reach both.
    process_.setChildProcessModifier([] { ::setsid(); });
    process_.start();
    // This only waits for the launcher process to start. The office is not listening yet.
    if (!process_.waitForStarted(30000)) {
        *error = QStringLiteral("soffice did not start: ") + process_.errorString();
        return false;
    }
    // The first start builds the profile; the office listens once it is ready.
    QDeadlineTimer deadline(120000);
    QString last;
    // Polls every 200 ms for up to 120 s. Each attempt either gets a working bridge and returns,
    // or keeps the office's last error message for the final report.
    while (!deadline.hasExpired()) {
        // A process that has exited will never listen, so the wait stops at once instead of
        // running out the deadline.
        if (process_.state() != QProcess::Running) {
            *error = QStringLiteral("soffice ended before it listened");
            return false;
        }
        try {
            Reference<css::connection::XConnection> c =
                css::connection::Connector::create(tolvane::office_local_context())->connect(to_office(connection()));
            auto link = std::make_unique<Link>();
            link->bridge = css::bridge::BridgeFactory::create(tolvane::office_local_context())
                               ->createBridge(OUString(), OUString("urp"), c, nullptr);
            Reference<css::uno::XComponentContext> office{
                link->bridge->getInstance(OUString("StarOffice.ComponentContext")), UNO_QUERY};
            // The bridge can come up before the office hands out its component context. In that
            // case the loop tries again, and link_ stays empty until a desktop exists.
            if (office.is()) {
                link->desktop = css::frame::Desktop::create(office);
                link_ = std::move(link);
                return true;
            }
        } catch (const css::uno::Exception& e) {
            last = from_office(e.Message);
        }
        QThread::msleep(200);  // the office gives no sign when it starts listening
    }
    *error = QStringLiteral("soffice did not listen on %1: %2").arg(connection(), last);
    return false;
}

bool TestOffice::new_spreadsheet(QString* error)
{
    try {
        Reference<css::frame::XComponentLoader> loader{link_->desktop, UNO_QUERY_THROW};
        // A headless office shows nothing; the document is opened hidden
        // (it still has its frame, view and active sheet).
        css::uno::Sequence<css::beans::PropertyValue> args(1);
        args.getArray()[0].Name = OUString("Hidden");
        args.getArray()[0].Value <<= true;
        // "_blank" opens the new spreadsheet in a new frame.
        Reference<css::lang::XComponent> doc = loader->loadComponentFromURL(
            OUString("private:factory/scalc"), OUString("_blank"), 0, args);
        // A hidden document does not become the current one by itself.
        Reference<css::frame::XModel> model{doc, UNO_QUERY};
        if (model.is()) {
            Reference<css::frame::XFrame> frame = model->getCurrentController()->getFrame();
            frame->activate();
            // Activating the frame and making it the desktop's active frame is what makes
            // getCurrentComponent, and so Link::cell, find this document.
            Reference<css::frame::XFramesSupplier>{link_->desktop, UNO_QUERY_THROW}->setActiveFrame(frame);
            return true;
        }
        *error = QStringLiteral("no document");
    } catch (const css::uno::Exception& e) {
        *error = from_office(e.Message);
    }
    return false;
}

void TestOffice::close_documents()
{
    Reference<css::container::XEnumeration> docs = link_->desktop->getComponents()->createEnumeration();
    // Each component the desktop knows is closed if it can be closed. Components that do not
    // support XCloseable are passed over.
    while (docs->hasMoreElements()) {
        Reference<css::util::XCloseable> doc{docs->nextElement(), UNO_QUERY};
        if (doc.is())
            doc->close(true);
    }
}

QString TestOffice::cell_text(int row, int column)
{
    Reference<css::text::XText> text{link_->cell(row, column), UNO_QUERY_THROW};
    return from_office(text->getString());
}

QString TestOffice::cell_formula(int row, int column)
{
    return from_office(link_->cell(row, column)->getFormula());
}

double TestOffice::cell_number(int row, int column)
{
    return link_->cell(row, column)->getValue();
}

int TestOffice::cell_background(int row, int column)
{
    // colour starts at 0, so 0 is returned if the property value cannot be extracted as an
    // integer. The test reads -1 for a cell with no background.
    Reference<css::beans::XPropertySet> props{link_->cell(row, column), UNO_QUERY_THROW};
    sal_Int32 colour = 0;
    props->getPropertyValue(OUString("CellBackColor")) >>= colour;
    return colour;
}

void TestOffice::pause(bool paused)
{
    // The negative pid signals the whole process group that setsid created, so the office started
    // by the launcher is stopped or resumed too.
    if (process_.state() == QProcess::Running)
        ::kill(-pid_t(process_.processId()), paused ? SIGSTOP : SIGCONT);
}

void TestOffice::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // A stopped office could not answer terminate, so it is resumed first.
    pause(false);
    if (link_) {
        try {
            link_->desktop->terminate();
        } catch (const css::uno::Exception&) {
            // The office ends while it answers: the bridge reports it gone.
        }
        link_.reset();
    }
    // If the office has not ended within 30 s, the whole group is killed and given 10 s more to go
    // away.
    if (!process_.waitForFinished(30000)) {
        ::kill(-pid_t(process_.processId()), SIGKILL);
        process_.waitForFinished(10000);
    }
}
