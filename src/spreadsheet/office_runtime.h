#pragma once
// What a process needs to speak to a running office over its UNO bridge:
// the local UNO environment, built once from the installed office's type and
// service registries (it starts no office), and the conversions between Qt's
// and the office's strings.

#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <rtl/ustring.hxx>

#include <QString>

namespace tolvane {

// Throws OfficeError (office_session.h) when the office's runtime cannot be
// set up, with the reason.
com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext> office_local_context();

rtl::OUString to_office(const QString& s);
QString from_office(const rtl::OUString& s);

}  // namespace tolvane
