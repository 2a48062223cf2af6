/*
 * Builds the process's local UNO component context once, from the office install's registries
 * named by TOLVANE_OFFICE_PROGRAM_DIR, and converts strings both ways. office_session.cpp uses the
 * context to create its connector and bridge factory.
 */
#include "spreadsheet/office_runtime.h"

#include "spreadsheet/office_session.h"

#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

#include <exception>
#include <mutex>

namespace tolvane {

namespace css = com::sun::star;
using rtl::OUString;

OUString to_office(const QString& s)
{
    // Both sides hold UTF-16 code units, so the buffer is reused as is and the length is given in
    // units.
    return OUString(reinterpret_cast<const sal_Unicode*>(s.utf16()), sal_Int32(s.size()));
}

QString from_office(const OUString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getStr()), s.getLength());
}

css::uno::Reference<css::uno::XComponentContext> office_local_context()
{
    static std::once_flag once;
    static css::uno::Reference<css::uno::XComponentContext> context;
    static QString failure;
    // call_once runs the setup a single time per process. A failure is kept and not retried, so
    // every later call throws with the same reason.
    std::call_once(once, [] {
        try {
            // Both type libraries (the runtime's and the office's): the bridge
            // needs the office interfaces' descriptions to call them.
            rtl::Bootstrap::set(OUString("UNO_TYPES"),
                                OUString("file://" TOLVANE_OFFICE_PROGRAM_DIR "/types.rdb file://"
                                         TOLVANE_OFFICE_PROGRAM_DIR "/types/offapi.rdb"));
            // The services registry lets the local context create the connector and bridge factory
            // that attach() uses.
            rtl::Bootstrap::set(OUString("UNO_SERVICES"),
                                OUString("file://" TOLVANE_OFFICE_PROGRAM_DIR "/services.rdb"));
            context = cppu::defaultBootstrap_InitialComponentContext(
                OUString("file://" TOLVANE_OFFICE_PROGRAM_DIR "/unorc"));
        } catch (const css::uno::Exception& e) {
            failure = from_office(e.Message);
        } catch (const std::exception& e) {
            failure = QString::fromLocal8Bit(e.what());
        }
    });
    // An empty context without a caught exception still throws, with an empty reason.
    if (!context.is())
        throw OfficeError{OfficeError::ConnectionLost,
                          QStringLiteral("Office Runtime Not Available: ") + failure};
    return context;
}

}  // namespace tolvane
