/*
 * Holds one bridge to an office and the sheet taken through it. attach() connects, builds a urp
 * bridge, reaches the office's component context and desktop, and keeps the active sheet of the
 * current spreadsheet document. A missing step releases everything and returns a result code. Cell
 * calls go through State::cell and office_call, so each UNO failure surfaces as an OfficeError.
 * attached() is true only while a sheet is held.
 */
#include "spreadsheet/office_session.h"

#include "spreadsheet/office_runtime.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/ConnectionSetupException.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/IndexOutOfBoundsException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <rtl/ustring.hxx>

namespace tolvane {

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

// The bridge is kept while a sheet is held so the office's objects stay reachable; the sheet is
// what attached() tests.
struct OfficeSession::State {
    Reference<css::bridge::XBridge> bridge;
    Reference<css::sheet::XSpreadsheet> sheet;

    Reference<css::table::XCell> cell(int column, int row);
};

OfficeSession::OfficeSession() : d_(std::make_unique<State>()) {}

OfficeSession::~OfficeSession()
{
    // Destroying a session disposes its bridge, so no office connection outlives it.
    release();
}

bool OfficeSession::attached() const
{
    return d_->sheet.is();
}

void OfficeSession::release()
{
    d_->sheet.clear();
    // Moving the bridge out first leaves the state empty even if dispose() throws or re-enters.
    Reference<css::bridge::XBridge> bridge = std::move(d_->bridge);
    d_->bridge.clear();
    // Disposing the bridge ends its threads and frees the office's objects
    // held through it; a bridge the office already dropped is disposed too.
    if (Reference<css::lang::XComponent> c{bridge, UNO_QUERY}; c.is()) {
        try {
            c->dispose();
        } catch (const css::uno::Exception&) {
        }
    }
}

OfficeAttach OfficeSession::attach(const QString& connection_text)
{
    if (attached())
        return OfficeAttach::Attached;
    // A bridge may be held without a sheet; it is dropped before a new connection is made.
    release();
    // Outside the try: its OfficeError passes to the caller unchanged.
    const Reference<css::uno::XComponentContext> local = office_local_context();
    try {
        Reference<css::connection::XConnection> connection;
        try {
            // Both a refused connection and a malformed or unusable description count as no
            // office.
            connection = css::connection::Connector::create(local)->connect(to_office(connection_text));
        } catch (const css::connection::NoConnectException&) {
            return OfficeAttach::NoOffice;
        } catch (const css::connection::ConnectionSetupException&) {
            return OfficeAttach::NoOffice;
        }
        Reference<css::bridge::XBridge> bridge =
            css::bridge::BridgeFactory::create(local)->createBridge(OUString(), rtl::OUString("urp"), connection, nullptr);
        // Stored at once so every later failure path can dispose it through release().
        d_->bridge = bridge;
        Reference<css::uno::XComponentContext> office{
            bridge->getInstance(rtl::OUString("StarOffice.ComponentContext")), UNO_QUERY};
        if (!office.is()) {
            release();
            return OfficeAttach::NoOffice;
        }
        Reference<css::frame::XDesktop2> desktop = css::frame::Desktop::create(office);
        // The query gives an empty reference when the current component is not a spreadsheet
        // document or there is none, which is NoDocument.
        Reference<css::sheet::XSpreadsheetDocument> document{desktop->getCurrentComponent(), UNO_QUERY};
        if (!document.is()) {
            release();
            return OfficeAttach::NoDocument;
        }
        Reference<css::frame::XModel> model{document, UNO_QUERY};
        Reference<css::frame::XController> controller = model.is() ? model->getCurrentController() : nullptr;
        Reference<css::sheet::XSpreadsheetView> view{controller, UNO_QUERY};
        // Any missing link among model, controller and view leaves the sheet empty and ends in
        // NoSheet.
        Reference<css::sheet::XSpreadsheet> sheet = view.is() ? view->getActiveSheet() : nullptr;
        if (!sheet.is()) {
            release();
            return OfficeAttach::NoSheet;
        }
        d_->sheet = sheet;
        return OfficeAttach::Attached;
    } catch (const css::uno::Exception& e) {
        release();
        throw OfficeError{OfficeError::ConnectionLost, from_office(e.Message)};
    }
}

Reference<css::table::XCell> OfficeSession::State::cell(int column, int row)
{
    if (!sheet.is())
        throw OfficeError{OfficeError::ConnectionLost, QStringLiteral("No Sheet")};
    try {
        return sheet->getCellByPosition(column, row);
    } catch (const css::lang::IndexOutOfBoundsException&) {
        // Reports 1-based row and column: column 0, row 4 reads "row 5, column 1".
        throw OfficeError{OfficeError::OutOfRange,
                          QStringLiteral("Cell Outside The Sheet: row %1, column %2").arg(row + 1).arg(column + 1)};
    }
}

// Every office failure of a cell call becomes an OfficeError: the cell's own
// range error as it is, anything else as a lost connection.
template <class F>
auto office_call(F&& fn) -> decltype(fn())
{
    try {
        return fn();
    } catch (const OfficeError&) {
        // Rethrown first so a cell's OutOfRange is not turned into ConnectionLost by the broader
        // catch below.
        throw;
    } catch (const css::uno::Exception& e) {
        throw OfficeError{OfficeError::ConnectionLost, from_office(e.Message)};
    }
}

void OfficeSession::set_cell_text(int column, int row, const QString& text)
{
    // setFormula reads the text as typed input, so "12" becomes a number and "=A1" a formula.
    office_call([&] { d_->cell(column, row)->setFormula(to_office(text)); });
}

QString OfficeSession::cell_value(int column, int row, double* number, bool* is_number)
{
    return office_call([&] {
        *is_number = false;
        const Reference<css::table::XCell> cell = d_->cell(column, row);
        switch (cell->getType()) {
        case css::table::CellContentType_EMPTY:
            return QString();
        case css::table::CellContentType_VALUE:
            *number = cell->getValue();
            *is_number = true;
            return QString();
        case css::table::CellContentType_FORMULA: {
            Reference<css::beans::XPropertySet> props{cell, UNO_QUERY};
            sal_Int32 result = 0;
            // A formula whose result is not a value, such as a string or an error, falls through
            // to its text below.
            if (props.is() && (props->getPropertyValue(rtl::OUString("FormulaResultType2")) >>= result)
                && result == css::sheet::FormulaResult::VALUE) {
                *number = cell->getValue();
                *is_number = true;
                return QString();
            }
            break;
        }
        default:
            break;
        }
        Reference<css::text::XText> text{cell, UNO_QUERY};
        // Text cells and non-numeric formulas both give their displayed string through XText.
        return text.is() ? from_office(text->getString()) : QString();
    });
}

void OfficeSession::set_cell_background(int column, int row, int rgb)
{
    office_call([&] {
        // A cell without a property set throws a UNO runtime exception, which office_call turns
        // into ConnectionLost.
        Reference<css::beans::XPropertySet> props{d_->cell(column, row), UNO_QUERY_THROW};
        // Every negative rgb is sent as -1, the office's transparent fill; colour_index_rgb's -1
        // and -2 both land here.
        props->setPropertyValue(rtl::OUString("CellBackColor"), css::uno::Any(sal_Int32(rgb < 0 ? -1 : rgb)));
    });
}

}  // namespace tolvane
